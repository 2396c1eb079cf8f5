/*
 * Tests the preset text format against the preset reader and writer. Instrument rows from real
 * songs and a spread of values from 0 to 1 must come back bit for bit after writing and reading.
 * The writer must show each setting in its own units, names or table form, and the reader must
 * fill keys it is not given with a new instrument's settings. Malformed text, single settings and
 * files on disk must each be refused with one error line. Bits and RoundTrip are shared by most of
 * the tests.
 */
#include "preset/preset.h"

#include "compose/instrument_rows.h"
#include "instrument/instrument_parameters.h"
#include "song/song_stream.h"
#include "tests/golden/golden_songs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<uint32_t> Bits(const std::vector<float>& values)
{
    std::vector<uint32_t> bits(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(&bits[i], &values[i], 4);
    return bits;
}

// Writes row as preset text and reads it back under the name "written"; a failed read is recorded
// along with the whole text, and whatever values it gave are still returned.
std::vector<float> RoundTrip(const std::vector<float>& row)
{
    const std::string text = WritePreset(row.data(), static_cast<int32_t>(row.size()));
    const PresetRead back = ReadPreset(text, "written");
    EXPECT_TRUE(back.ok()) << back.error << "\n" << text;
    return back.values;
}

TEST(Preset, EverySongsInstrumentsReadBackBitForBit)
{
    // The embedded song and then every golden song, each with its instruments' rows.
    std::vector<std::pair<std::string, std::vector<std::vector<float>>>> songs = {
        {"embedded song", InstrumentRows(SongStream())}};
    for (const GoldenSong& song : GoldenSongs())
        songs.emplace_back(song.name, InstrumentRows(song.stream.data()));
    for (const auto& [name, rows] : songs) {
        // An empty list would let the bit-for-bit loop below pass without checking anything.
        ASSERT_FALSE(rows.empty()) << name;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(Bits(RoundTrip(rows[i])), Bits(rows[i])) << name << ", instrument " << i;
    }
}

// Every value from 0 to 1 a preset may hold, for each parameter: the ends,
// code boundaries and the floats either side of them, a negative zero, the
// smallest subnormal and a spread of floats between.
TEST(Preset, AnyValueFromZeroToOneReadsBackBitForBit)
{
    // 1e-45f rounds to the smallest subnormal float and 1e-38f lies just below the smallest normal
    // one; -0.0f must keep its sign.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, 1e-45f, 1e-38f, 0.1f, 0.2f, 0.5f, 2.0f / 3.0f, 0.7f};
    // For each edge, the neighbouring float toward 0 and the one toward 1.
    for (float edge : {1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.2f, 0.9f, 1.0f}) {
        values.push_back(std::nextafter(edge, 0.0f));
        values.push_back(std::nextafter(edge, 1.0f));
    }
    // For the edge 1.0f the step toward 1 gives 1.0f itself, so the last entry is replaced with
    // the float just below 1.
    values.back() = std::nextafter(1.0f, 0.0f);
    uint32_t seed = 12345;
    for (int k = 0; k < 3000; ++k) {
        // A linear congruential step with a fixed seed, so every run checks the same 3000 values;
        // the arithmetic wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a float in [0, 1) that is exact in a float's 24-bit
        // significand; for example, 8388608 gives 0.5.
        values.push_back(static_cast<float>(seed >> 8) / 16777216.0f);
    }
    for (float x : values) {
        // Every parameter holds x at once, so each parameter's conversion to text is checked on
        // the same value.
        std::vector<float> row(ParamCount, x);
        EXPECT_EQ(Bits(RoundTrip(row)), Bits(row)) << x;
    }
}

TEST(Preset, WritesSettingsInTheirUnitsAndExactValuesBesideThem)
{
    std::vector<float> row(ParamCount, 0.0f);
    row[ParamOsc1Octave] = 0.55f;
    row[ParamOsc2Octave] = 1.0f;
    row[ParamOsc1Waveform] = 1.0f;
    row[ParamOsc2Waveform] = 0.5f;   // triangle, but not the value "triangle" reads as
    row[ParamNoiseMode] = 0.75f;
    row[ParamFilterType] = 0.75f;
    // Normalised so that 10 + x × 22030 gives 750 Hz, matching the "Hz, 10 to 22040" unit line
    // checked below.
    row[ParamCutoff] = static_cast<float>((750.0 - 10.0) / 22030.0);
    row[ParamAmpPeakLevel] = 0.6f;
    row[ParamResonance] = 0.05801135f;   // a quality factor of 1.5: its damping needs more digits
    row[ParamPitchPeakLevel] = 0.625f;
    row[ParamEqEnabled] = 1.0f;
    // The comment's line break must come out as a single "# a test" line.
    const std::string text = WritePreset(row.data(), ParamCount, "a\ntest");
    EXPECT_TRUE(ReadPreset(text, "x").ok());
    // Worked mappings from the row above: octave 0.55 gives 4 and 1.0 gives 9; amp_peak 0.6 × 1.5
    // gives 0.9; pitch_peak -48 + 0.625 × 96 gives 12; osc1_phase, left at 0, gives -0.6366197.
    for (const char* line : {"# a test\n", "osc1_octave = 4 ", "osc2_octave = 9 ", "osc1_wave = \"saw\" ",
                             "osc2_wave = { value = \"triangle\", normalised = 0.5 }", "noise_mode = \"blend\" ",
                             "filter = \"lowpass\" ", "cutoff = 750.0 ", "pitch_peak = 12.0 ", "eq = true ",
                             "amp_peak = 0.9 ", "osc1_phase = -0.6366197 ",
                             "resonance = { value = 0.6666667, normalised = 0.05801135 }"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("# Hz, 10 to 22040\n"), std::string::npos) << text;
    // A row longer than the table: the values no parameter takes are left out.
    std::vector<float> longer(ParamCount + 3, 0.25f);
    // Only the first ParamCount of the ParamCount + 3 values come back.
    EXPECT_EQ(ReadPreset(WritePreset(longer.data(), ParamCount + 3), "x").values.size(), size_t(ParamCount));
}

TEST(Preset, ReadsSettingsAndFillsWhatItLeavesOutAsAnInstrumentIsBuilt)
{
    const PresetRead read = ReadPreset("osc2_level = 0.25\n"
                                       "mix = \"divide\"\n"
                                       "osc1_octave = -1\n"
                                       "amp_peak = 1.5\n"
                                       "pitch_start = -48\n"
                                       "cutoff = { normalised = 0.5 }\n"
                                       "eq_low_gain = 1\n"
                                       "resonance = 0.01\n",
                                       "p.toml");
    ASSERT_TRUE(read.ok()) << read.error;
    // The row runs only up to the highest parameter a key names, eq_low_gain here.
    ASSERT_EQ(read.values.size(), size_t(ParamEqLowGain + 1));
    const std::vector<float>& v = read.values;
    EXPECT_EQ(v[ParamOsc2Level], 0.25f);
    // "divide" is mix code 3 of 0 to 3, the top of the range, 1.0.
    EXPECT_EQ(v[ParamMixMode], 1.0f);
    // The ends of each range: octave -1, amp_peak 1.5, pitch_start -48 and resonance 0.01 become
    // 0, 1, 0 and 1 in the row.
    EXPECT_EQ(v[ParamOsc1Octave], 0.0f);
    EXPECT_EQ(v[ParamAmpPeakLevel], 1.0f);
    EXPECT_EQ(v[ParamPitchStartLevel], 0.0f);
    EXPECT_EQ(v[ParamCutoff], 0.5f);
    EXPECT_EQ(v[ParamResonance], 1.0f);
    EXPECT_EQ(InstrumentParameters[ParamEqLowGain].value(v[ParamEqLowGain]), 1.0f);

    // What the keys left out become: the settings a new instrument has.
    struct Constructed { InstrumentParam index; float setting; };
    // Each check reads the same one-key preset and converts the row value back to its setting.
    for (const Constructed c : {Constructed{ParamOsc1Level, 0.5f}, {ParamOsc1Phase, -0.6366197f},
                                {ParamAmpTimeScale, 1.0f}, {ParamAmpSustain, 0.8f}, {ParamPitchSustain, 0.5f},
                                {ParamCutoff, 10.0f}, {ParamResonance, 0.70710677f}, {ParamEqLowSplit, 800.0f},
                                {ParamEqHighSplit, 5000.0f}, {ParamEqMidGain, 1.0f}}) {
        // Setting eq_high_gain makes the row run to the end of the table, so every left-out
        // parameter gets a value.
        const PresetRead only = ReadPreset("eq_high_gain = 2.0", "p.toml");
        ASSERT_EQ(only.values.size(), size_t(ParamCount));
        EXPECT_EQ(InstrumentParameters[c.index].value(only.values[c.index]), c.setting) << c.index;
    }
    const PresetRead only = ReadPreset("eq_high_gain = 2.0", "p.toml");
    // Octaves are checked by code: the constructed oscillators sit at octaves 4 and 3.
    EXPECT_EQ(InstrumentParameters[ParamOsc1Octave].code(only.values[ParamOsc1Octave]), 4);
    EXPECT_EQ(InstrumentParameters[ParamOsc2Octave].code(only.values[ParamOsc2Octave]), 3);
    // Start and peak levels: the envelopes' constructed values, 0 gain and no pitch offset.
    EXPECT_EQ(only.values[ParamAmpStartLevel], 0.0f);
    EXPECT_EQ(only.values[ParamAmpPeakLevel], 0.0f);
    EXPECT_EQ(only.values[ParamPitchStartLevel], 0.5f);
    EXPECT_EQ(only.values[ParamPitchPeakLevel], 0.5f);

    // A preset with only a comment names no key and so gives an empty row.
    EXPECT_TRUE(ReadPreset("# nothing\n", "p.toml").values.empty());
    // Every octave and name reads as a value that gives its code.
    for (int32_t octave = -1; octave <= 9; ++octave) {
        // Octaves -1 through 9 are read one by one and mapped back to their codes.
        const PresetRead o = ReadPreset("osc1_octave = " + std::to_string(octave), "p.toml");
        EXPECT_EQ(InstrumentParameters[ParamOsc1Octave].code(o.values[ParamOsc1Octave]), octave);
    }
    const struct { const char* line; InstrumentParam index; int32_t code; } names[] = {
        {"osc1_wave = \"sine\"", ParamOsc1Waveform, 0}, {"osc1_wave = \"triangle\"", ParamOsc1Waveform, 1},
        {"osc1_wave = \"square\"", ParamOsc1Waveform, 2}, {"osc1_wave = \"saw\"", ParamOsc1Waveform, 3},
        {"mix = \"add\"", ParamMixMode, 0}, {"mix = \"subtract\"", ParamMixMode, 1},
        {"mix = \"multiply\"", ParamMixMode, 2}, {"mix = \"divide\"", ParamMixMode, 3},
        {"noise_mode = \"add\"", ParamNoiseMode, 0}, {"noise_mode = \"blend\"", ParamNoiseMode, 1},
        {"noise_mode = \"multiply\"", ParamNoiseMode, 2}, {"filter = \"off\"", ParamFilterType, 0},
        {"filter = \"lowpass\"", ParamFilterType, 1}, {"filter = \"highpass\"", ParamFilterType, 2},
        {"eq = false", ParamEqEnabled, 0}, {"eq = true", ParamEqEnabled, 1},
    };
    for (const auto& n : names) {
        const PresetRead r = ReadPreset(n.line, "p.toml");
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(InstrumentParameters[n.index].code(r.values[n.index]), n.code) << n.line;
    }
}

TEST(Preset, MalformedPresetsGetOneLineNamingFileAndLine)
{
    // Each expected error is a prefix. Entries that give only "p.toml:N: " check that the file and
    // line number are right and leave the rest of the message open.
    const struct { const char* text; const char* error; } cases[] = {
        {"cutoff = 100.0\ncutof = 3.0\n", "p.toml:2: unknown key 'cutof'"},
        {"[filter]\nkind = 1\n", "p.toml:2: filter: unknown key 'kind' (value or normalised)"},
        {"\n\ncutoff = 30000.0\n", "p.toml:3: cutoff: 30000.0 is out of range (Hz, 10 to 22040)"},
        {"cutoff = 9.99\n", "p.toml:1: cutoff: 9.99 is out of range (Hz, 10 to 22040)"},
        {"osc1_level = -0.1\n", "p.toml:1: osc1_level: -0.1 is out of range (gain, 0 to 1)"},
        {"amp_peak = 1.6\n", "p.toml:1: amp_peak: 1.6 is out of range (gain, 0 to 1.5)"},
        {"pitch_peak = nan\n", "p.toml:1: pitch_peak: nan is out of range (semitones, -48 to 48)"},
        {"amp_decay = inf\n", "p.toml:1: amp_decay: inf is out of range (s, 0 to 1)"},
        {"osc1_octave = 10\n", "p.toml:1: osc1_octave: 10 is out of range (octave, -1 to 9; 4 as written)"},
        {"osc1_octave = 4.0\n", "p.toml:1: osc1_octave: expected octave, -1 to 9; 4 as written, found a number"},
        {"cutoff = \"loud\"\n", "p.toml:1: cutoff: expected Hz, 10 to 22040, found a string"},
        {"osc1_wave = 2\n", "p.toml:1: osc1_wave: expected sine, triangle, square or saw, found an integer"},
        {"eq = 1\n", "p.toml:1: eq: expected true or false, found an integer"},
        {"cutoff = [1.0]\n", "p.toml:1: cutoff: expected Hz, 10 to 22040, found an array"},
        {"filter = \"bandpass\"\n",
         "p.toml:1: filter: unknown name 'bandpass' (off, lowpass or highpass)"},
        {"osc1_wave = \"Saw\"\n", "p.toml:1: osc1_wave: unknown name 'Saw' (sine, triangle, square or saw)"},
        {"cutoff = { value = 750.0 }\n", "p.toml:1: cutoff: a table needs normalised, the row's value"},
        {"cutoff = { normalised = 1.5 }\n", "p.toml:1: cutoff: normalised 1.5 is out of range (0 to 1)"},
        {"cutoff = { normalised = -1e-30 }\n", "p.toml:1: cutoff: normalised -1e-30 is out of range (0 to 1)"},
        {"cutoff = { normalised = \"0.5\" }\n",
         "p.toml:1: cutoff: normalised: expected a number from 0 to 1, found a string"},
        {"cutoff = { value = 700.0, normalised = 0.0335906 }\n",
         "p.toml:1: cutoff: value 700.0 is not what normalised 0.0335906 gives (750.0009); change or drop one of "
         "them"},
        {"osc1_wave = { value = \"saw\", normalised = 0.5 }\n",
         "p.toml:1: osc1_wave: value \"saw\" is not what normalised 0.5 gives (\"triangle\"); change or drop one "
         "of them"},
        {"cutoff = 100.0\ncutoff = 200.0\n", "p.toml:2: "},
        {"cutoff = \n", "p.toml:1: "},
        {"cutoff = 1.0 2.0\n", "p.toml:1: "},
        {"\"unterminated\n", "p.toml:1: "},
        {"a\nb\n\n\nosc1_level = 0.5 = 4\n", "p.toml:1: "},
        // Characters beyond ASCII where whitespace may stand: in and around
        // the blocks of non-ASCII spaces.
        {"cutoff = 1\xcd\xaf\n", "p.toml:1: "},
        {"cutoff\xc2\xa0= 100.0\n", "p.toml:1: "},
        {"cutoff =\xe3\x80\x81 1.0\n", "p.toml:1: "},
        {"cutoff = 1.0\xef\xbb\xbe\n", "p.toml:1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PresetRead r = ReadPreset(c.text, "p.toml");
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.values.empty());
        // rfind from 0 checks that the error starts with the expected text; the next check
        // requires a single line.
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// One setting, as an instrument panel reads and shows it: its line in a
// preset, read by the preset reader, and the value the writer writes.
TEST(Preset, ASettingAloneIsItsLineInAPreset)
{
    // Every parameter, at both ends, between them and at the smallest subnormal.
    for (const ParameterInfo& info : InstrumentParameters) {
        for (const float x : {0.0f, 1.0f, 0.3f, 2.0f / 3.0f, 1e-45f}) {
            const std::string text = PresetSettingText(info.index, x);
            const SettingRead read = ReadPresetSetting(info.index, text);
            ASSERT_TRUE(read.ok()) << info.name << " = " << text << ": " << read.error;
            EXPECT_EQ(Bits({read.value}), Bits({x})) << info.name << " = " << text;
            // The same text as a preset line: values.back() is this parameter's value because the
            // row ends at the highest parameter named.
            const PresetRead line = ReadPreset(std::string(info.name) + " = " + text + "\n", "p.toml");
            EXPECT_EQ(Bits({line.values.back()}), Bits({x}));
        }
    }
    // ParamCount and -1 fall outside the table, whose indices run from 0 to 34.
    const struct { int32_t parameter; const char* text; const char* error; } refused[] = {
        {ParamCutoff, "30000.0", "cutoff: 30000.0 is out of range (Hz, 10 to 22040)"},
        {ParamOsc1Waveform, "\"Saw\"", "osc1_wave: unknown name 'Saw' (sine, triangle, square or saw)"},
        {ParamCutoff, "2500.0\nosc1_level = 0.5", "cutoff: a setting is one line"},
        {ParamCount, "1.0", "no parameter 35 (0 to 34)"},
        {-1, "1.0", "no parameter -1 (0 to 34)"},
    };
    for (const auto& r : refused) {
        const SettingRead read = ReadPresetSetting(r.parameter, r.text);
        EXPECT_EQ(read.error, r.error) << r.text;
    }
    const SettingRead malformed = ReadPresetSetting(ParamCutoff, "");
    EXPECT_FALSE(malformed.ok());
    // Without a file and line in front, the first colon in the error is the one that follows the
    // key.
    EXPECT_EQ(malformed.error.find(':'), malformed.error.find(": ")) << "no file or line ahead: " << malformed.error;
    // A parameter outside the table gets empty text.
    EXPECT_EQ(PresetSettingText(ParamCount, 0.5f), "");
    // The filter has three names, so index 3 has none; cutoff is a number and has no names at all.
    EXPECT_EQ(PresetNameCount(ParamFilterType), 3);
    EXPECT_STREQ(PresetName(ParamFilterType, 2), "highpass");
    EXPECT_EQ(PresetName(ParamFilterType, 3), nullptr);
    EXPECT_EQ(PresetNameCount(ParamCutoff), 0);
}

TEST(Preset, LoadsOnlyARegularFileOfAPresetsSize)
{
    // The process id keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("preset_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ok.toml") << "osc1_level = 0.5\n";
    std::ofstream(dir / "bad.toml") << "osc1_level = 0.5\nwave = 1\n";
    // One byte more than MaxPresetBytes, which the expected message gives as 1048576.
    std::ofstream(dir / "huge.toml") << std::string(MaxPresetBytes + 1, '#');
    // A named pipe, which the loader must refuse as not a regular file.
    ASSERT_EQ(::mkfifo((dir / "fifo.toml").c_str(), 0600), 0);

    const PresetRead ok = LoadPreset((dir / "ok.toml").string());
    EXPECT_TRUE(ok.ok()) << ok.error;
    // osc1_level is parameter 0, so the row is just its value.
    EXPECT_EQ(ok.values, std::vector<float>{0.5f});
    const struct { const char* name; std::string error; } cases[] = {
        {"bad.toml", "bad.toml:2: unknown key 'wave'"},
        {"missing.toml", "missing.toml:0: cannot open: No such file or directory"},
        {"", ":0: is a directory, not a preset file"},
        {"fifo.toml", "fifo.toml:0: is not a regular file"},
        {"huge.toml", "huge.toml:0: longer than the 1048576 bytes a preset may have"},
    };
    for (const auto& c : cases) {
        const PresetRead r = LoadPreset((dir / c.name).string());
        // The expected error has its bare file name swapped for the full path that LoadPreset was
        // given.
        EXPECT_EQ(r.error, (dir / c.name).string() + c.error.substr(std::strlen(c.name)));
    }
    // Removes the scratch files and the pipe together.
    fs::remove_all(dir);
}

} // namespace
