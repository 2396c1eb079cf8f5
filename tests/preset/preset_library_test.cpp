// Every preset of the library, played as a short phrase through the player:
// it must sound, without clipping, within the level bounds below.

#include "base/engine_constants.h"
#include "playback/playback_session.h"
#include "preset/preset.h"
#include "tests/song/stream_builder.h"
#include "tools/songtool/song_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The library: a composer's starting points and the embedded song's five.
const char* const Library[] = {
    "kick", "snare", "clap", "closed-hat", "open-hat", "tom", "sub-bass", "acid-bass", "pluck", "lead", "pad",
    "bell", "arp", "strings", "riser", "noise-fx",
    "song-kick", "song-bass", "song-lead", "song-voice", "song-hat",
};

// Bounds every preset keeps to over the phrase (sample peak in dBFS,
// integrated loudness in LUFS, of what the player outputs): well audible,
// with headroom below full scale, and none so loud that it drowns the rest
// of a mix (the embedded song's instruments measure -23 to -16 LUFS alone).
constexpr double HighestPeakDbfs = -3.0;
constexpr double LowestPeakDbfs = -20.0;
constexpr double HighestLufs = -12.0;
constexpr double LowestLufs = -26.0;

// Four seconds at 120 beats a minute, four rows a beat: four notes of three
// beats' worth each, C3, G3, C4 and E4, released a half beat before the next.
std::vector<float> Phrase(const std::vector<float>& row)
{
    constexpr float Release = -2.0f;
    StreamBuilder s;
    s.header(120, 4);
    s.add(1.0f).instrument(row);
    s.add(1.0f).trackWithoutRouting();
    s.add(1.0f).add(32.0f).add(0.0f);   // one pattern of 32 rows: no curves on its one track
    s.add(8.0f);
    const float notes[] = {48, 55, 60, 64};
    for (int k = 0; k < 4; ++k) {
        s.cell(static_cast<float>(8 * k), notes[k], 0.0f);
        s.cell(static_cast<float>(8 * k + 6), Release, -1.0f);
    }
    s.add(1.0f).add(0.0f);   // the order list: pattern 0
    return s.floats;
}

TEST(PresetLibrary, EveryPresetSoundsWithinItsBounds)
{
    for (const char* name : Library) {
        SCOPED_TRACE(name);
        const PresetRead preset = LoadPreset(std::string(TARVELUNE_PRESETS_DIR) + "/" + name + ".toml");
        ASSERT_TRUE(preset.ok()) << preset.error;
        ASSERT_GE(preset.values.size(), 34u);

        const std::vector<float> stream = Phrase(preset.values);
        PlaybackSession session;
        ASSERT_TRUE(session.load(stream.data()));
        ASSERT_EQ(session.player().song().floatsRead(), stream.size());
        LevelMeter meter({0});
        bool finite = true;
        session.renderRange(0, WholeSong, [&](const float* left, const float* right, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            meter.add(left, right, count);
        });
        const LevelMeter::Report r = meter.report();
        EXPECT_TRUE(finite);
        EXPECT_EQ(r.clippedSamples, 0);
        EXPECT_LE(r.samplePeakDbfs, HighestPeakDbfs);
        EXPECT_GE(r.samplePeakDbfs, LowestPeakDbfs);
        EXPECT_LE(r.integratedLufs, HighestLufs);
        EXPECT_GE(r.integratedLufs, LowestLufs);
    }
}

} // namespace
