// A new song, and the library's presets read from carried text.

#include "compose/instrument_rows.h"
#include "compose/new_song.h"
#include "compose/preset_library.h"
#include "song/song_pack.h"
#include "song/stream_validator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The path is the presets directory, a slash, the name and ".toml", so "pad" reads
// TARVELUNE_PRESETS_DIR/pad.toml. NewSong calls this for each preset it needs.
PresetRead FromFile(const std::string& name)
{
    return LoadPreset(std::string(TARVELUNE_PRESETS_DIR) + "/" + name + ".toml");
}

TEST(NewSong, SixLibraryInstrumentsOnSixSilentTracksAndOneEmptyPattern)
{
    const MadeFile made = NewSong(FromFile);
    ASSERT_TRUE(made.ok()) << made.error;
    // decode takes a count of floats, so the byte length must split into whole 4-byte floats.
    ASSERT_EQ(made.bytes.size() % 4, 0u);
    SongFloats stream;
    ASSERT_TRUE(stream.decode(made.bytes.data(), static_cast<uint32_t>(made.bytes.size() / 4)));
    StreamValidator validator;
    ASSERT_TRUE(validator.validate(stream.data(), stream.size())) << validator.message();
    const StreamFigures& figures = validator.figures();
    EXPECT_EQ(figures.tempo, 120);
    EXPECT_EQ(figures.rowsPerBeat, 4);
    // Zero cells and curves means the six tracks hold no notes, and the one pattern is empty.
    EXPECT_EQ(figures.thirdTimingValue, 0);
    EXPECT_EQ(figures.trackCount, 6);
    EXPECT_EQ(figures.patternCount, 1);
    EXPECT_EQ(figures.orderCount, 1);
    EXPECT_EQ(figures.cellCount, 0);
    EXPECT_EQ(figures.curveCount, 0);
    // InstrumentRows reads each instrument's values back out of the stream. Row i must match the
    // preset named at NewSongPresets[i], so their order is checked too.
    const std::vector<std::vector<float>> rows = InstrumentRows(stream.data());
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], FromFile(NewSongPresets[i]).values) << NewSongPresets[i];

    // Only "acid-bass" fails to load. The loader's error must come through as the prefix (rfind at
    // 0), and no bytes come out.
    const MadeFile missing = NewSong([](const std::string& name) {
        return name == "acid-bass" ? LoadPreset("nowhere/acid-bass.toml") : FromFile(name);
    });
    EXPECT_EQ(missing.error.rfind("nowhere/acid-bass.toml:0: cannot open", 0), 0u) << missing.error;
    EXPECT_TRUE(missing.bytes.empty());
}

TEST(PresetLibrary, CarriedTextReadsAsTheFilesAndOnlyItsNamesAreFound)
{
    std::vector<std::string> names;
    std::vector<std::string> texts;
    // Reads each preset file as raw bytes, keyed by its file stem.
    for (const auto& entry : std::filesystem::directory_iterator(TARVELUNE_PRESETS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        names.push_back(entry.path().stem().string());
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // This text is expected to be rejected, so the library ends up one entry short of names.
    names.push_back("broken");
    texts.push_back("cutoff = 1.0\n");
    std::vector<PresetText> carried;
    // PresetText holds c_str pointers, so names and texts must not change while carried is in use.
    for (size_t i = 0; i < names.size(); ++i)
        carried.push_back({names[i].c_str(), texts[i].c_str()});

    const PresetLibrary library = ReadPresetLibrary(carried.data(), carried.size());
    EXPECT_EQ(library.size(), names.size() - 1);
    EXPECT_EQ(library.count("broken"), 0u);
    for (const auto& preset : library)
        EXPECT_EQ(preset.second, FromFile(preset.first).values) << preset.first;

    // A name the library lacks gives an error, not values.
    const PresetSource source = LibrarySource(library);
    EXPECT_EQ(source("pad").values, FromFile("pad").values);
    EXPECT_EQ(source("broken").error, "broken: no such preset in the library");
    // A song made from the carried library must match a song made from the files, byte for byte.
    EXPECT_EQ(NewSong(source).bytes, NewSong(FromFile).bytes);
}

} // namespace
