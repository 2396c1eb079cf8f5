// The golden renders: SHA-256 of the s16 and f32 renders of each golden song
// (golden_songs.h), rendered as `songtool render` renders them, compared with
// goldens.txt beside this file. A render that moves by one bit fails here, on
// every platform the tests run on. golden_render.cpp prints the same hashes
// where GoogleTest is not built (the Windows builds, under Wine).
//
// A golden changes only deliberately, in a commit that says why. To rewrite
// goldens.txt from what this build renders, run the program itself (not
// through ctest, whose parallel runs would race on the file):
//
//     TARVELUNE_UPDATE_GOLDENS=1 build/release/tests/golden/golden_tests
//
// then look at the diff of goldens.txt before committing it.

#include "tests/golden/golden_songs.h"
#include "tests/golden/render_hash.h"
#include "tests/golden/sha256.h"

#include "base/engine_constants.h"
#include "instrument/instrument.h"
#include "parallel/voice_threads.h"
#include "sequencer/song_player.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/stream_validator.h"
#include "song/track_routing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const GoldenFile = TARVELUNE_GOLDEN_FILE;

// goldens.txt: comment lines starting with #, then "name format hex" lines.
struct GoldenFileContents {
    std::vector<std::string> comments;
    std::map<std::string, std::string> hashes;   // "name format" -> hex
};

GoldenFileContents ReadGoldens()
{
    GoldenFileContents contents;
    std::ifstream in(GoldenFile);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            contents.comments.push_back(line);
            continue;
        }
        std::istringstream fields(line);
        std::string name, format, hex;
        fields >> name >> format >> hex;
        contents.hashes[name + " " + format] = hex;
    }
    return contents;
}

// Rewrites the file with this song's hashes, keeping every other line; the
// songs come in the order GoldenSongs gives them. The new file replaces the
// old one only once it is complete.
void UpdateGoldens(const std::string& name, const RenderedHashes& r)
{
    GoldenFileContents contents = ReadGoldens();
    contents.hashes[name + " s16"] = r.s16;
    contents.hashes[name + " f32"] = r.f32;
    const std::string temporary = std::string(GoldenFile) + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const std::string& comment : contents.comments)
            out << comment << "\n";
        for (const GoldenSong& song : GoldenSongs())
            for (const char* format : {"s16", "f32"}) {
                const auto found = contents.hashes.find(song.name + " " + format);
                if (found != contents.hashes.end())
                    out << song.name << " " << format << " " << found->second << "\n";
            }
        ASSERT_TRUE(out.good()) << "cannot write " << temporary;
    }
    ASSERT_EQ(std::rename(temporary.c_str(), GoldenFile), 0) << "cannot replace " << GoldenFile;
}

bool Updating()
{
    const char* value = std::getenv("TARVELUNE_UPDATE_GOLDENS");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

std::vector<std::string> SongNames()
{
    std::vector<std::string> names;
    for (const GoldenSong& song : GoldenSongs())
        names.push_back(song.name);
    return names;
}

GoldenSong FindSong(const std::string& name)
{
    for (GoldenSong& song : GoldenSongs())
        if (song.name == name)
            return song;
    return {};
}

class GoldenRender : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRender, MatchesTheStoredHashes)
{
    const GoldenSong song = FindSong(GetParam());
    StreamValidator validator;
    ASSERT_TRUE(validator.validate(song.stream.data(), static_cast<uint32_t>(song.stream.size())))
        << validator.message();

    const RenderedHashes r = RenderAndHash(song.stream);
    // A golden of silence would pin nothing: each song sounds through most of
    // its length and somewhere loudly.
    EXPECT_GT(r.frames, SampleRate);
    EXPECT_GT(r.nonzero, r.frames) << "fewer than half the samples sound";
    EXPECT_GT(r.peak, 8000);

    if (Updating()) {
        UpdateGoldens(song.name, r);
        std::printf("%s: s16 %s, f32 %s written to %s\n", song.name.c_str(), r.s16.c_str(), r.f32.c_str(),
                    GoldenFile);
        return;
    }
    const GoldenFileContents goldens = ReadGoldens();
    for (const auto& [format, hex] : {std::pair<std::string, std::string>{"s16", r.s16}, {"f32", r.f32}}) {
        const auto stored = goldens.hashes.find(song.name + " " + format);
        ASSERT_NE(stored, goldens.hashes.end())
            << "no " << format << " golden for " << song.name << " in " << GoldenFile
            << "; TARVELUNE_UPDATE_GOLDENS=1 writes it";
        EXPECT_EQ(hex, stored->second) << song.name << " " << format << " render moved";
    }
}

// The same renders with the voices on two and on three threads: the same
// goldens, bit for bit.
TEST_P(GoldenRender, OnSeveralThreadsMatchesTheStoredHashes)
{
    if (Updating())
        GTEST_SKIP() << "the goldens are written from the render on one thread";
    const GoldenSong song = FindSong(GetParam());
    const GoldenFileContents goldens = ReadGoldens();
    for (const int32_t threads : {2, 3}) {
        VoiceThreads voices(threads);
        const RenderedHashes r = RenderAndHash(song.stream, &voices);
        EXPECT_GT(voices.sharedPieces(), voices.declinedPieces()) << threads << " threads";
        for (const auto& [format, hex] : {std::pair<std::string, std::string>{"s16", r.s16}, {"f32", r.f32}}) {
            const auto stored = goldens.hashes.find(song.name + " " + format);
            ASSERT_NE(stored, goldens.hashes.end()) << "no " << format << " golden for " << song.name;
            EXPECT_EQ(hex, stored->second) << song.name << " " << format << " render on " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, GoldenRender, ::testing::ValuesIn(SongNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The test songs must keep covering what the goldens stand for: read back from
// the loaded songs (the instruments as loaded, the routed curves), not from
// the comments that say so.
TEST(GoldenSongs, BetweenThemCoverEveryUnitAndMode)
{
    std::set<int32_t> waveforms, mixModes, noiseModes, filterTypes, linearSlots, stepSlots;
    bool equaliser = false;
    bool shaperThroughPole = false;
    bool divideByZero = false;
    for (const GoldenSong& song : GoldenSongs()) {
        if (song.name == "tarvelune")
            continue;
        SongPlayer player(SampleRateHz, MixSamples);
        player.load(song.stream.data());
        for (int32_t i = 0; i < player.song().instrumentCount(); ++i) {
            const Instrument& v = player.song().instruments()[i];
            if (v.osc1Level() > 0.0f)
                waveforms.insert(v.osc1Waveform());
            if (v.osc2Level() > 0.0f)
                waveforms.insert(v.osc2Waveform());
            mixModes.insert(v.mixMode());
            if (v.noiseLevel() > 0.0f)
                noiseModes.insert(v.noiseMode());
            filterTypes.insert(v.filterLeft().type());
            equaliser = equaliser || v.eqLeft().enabled() != 0;
            divideByZero = divideByZero || (v.mixMode() == MixMode::Divide && v.osc2Level() <= 0.0f);
            // A bare square with the filter off: the shaper's input is the
            // amplitude envelope itself, which must climb past the pole.
            const float d = v.distortionThreshold();
            const bool bareSquare = v.osc1Waveform() == Waveform::Square && v.osc2Level() <= 0.0f &&
                                    v.noiseLevel() <= 0.0f && v.filterLeft().type() == FilterType::Off;
            const double pole = d + (1.0 - d) * (std::acos(-1.0) / 2);
            shaperThroughPole = shaperThroughPole || (d > 0.01f && bareSquare &&
                                                      v.osc1Level() * v.ampEnvelope().peakValue() > pole);
        }
        for (int32_t p = 0; p < player.song().patternCount(); ++p) {
            const Pattern& pattern = player.song().patterns()[p];
            for (int32_t t = 0; t < pattern.trackCount(); ++t) {
                if (player.song().routing()[t].enabled() == 0)
                    continue;
                for (int32_t c = 0; c < pattern.curveCount(t); ++c) {
                    const AutomationCurve& curve = *pattern.curves(t)[c];
                    (curve.interpolate() != 0 ? linearSlots : stepSlots).insert(curve.slot());
                }
            }
        }
    }
    const std::set<int32_t> fourCodes = {0, 1, 2, 3}, threeCodes = {0, 1, 2};
    std::set<int32_t> everySlot;
    for (int32_t slot = 0; slot < CurveSlots; ++slot)
        everySlot.insert(slot);
    EXPECT_EQ(waveforms, fourCodes);
    EXPECT_EQ(mixModes, fourCodes);
    EXPECT_EQ(noiseModes, threeCodes);
    EXPECT_EQ(filterTypes, threeCodes);
    EXPECT_TRUE(equaliser);
    EXPECT_TRUE(shaperThroughPole);
    EXPECT_TRUE(divideByZero);
    EXPECT_EQ(linearSlots, everySlot);
    EXPECT_EQ(stepSlots, everySlot);
}

TEST(Sha256, MatchesTheStandardVectorsFedInAnyPieces)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        for (size_t piece : {c.message.size() + 1, size_t{1}, size_t{63}, size_t{65}}) {
            Sha256 hash;
            for (size_t at = 0; at < c.message.size(); at += piece)
                hash.update(c.message.data() + at, std::min(piece, c.message.size() - at));
            EXPECT_EQ(hash.finishHex(), c.digest) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

} // namespace
