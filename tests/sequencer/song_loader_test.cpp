/*
 * Checks how SongPlayer::load reads a song stream of floats. Each test writes a stream with
 * StreamBuilder, loads it and inspects the result through player.song(). Most tests compare
 * floatsRead with the stream's size, showing the reader consumed every float even where it dropped
 * data. The stream runs header, instruments, tracks with routing, patterns with each track's
 * optional curves and cells, then the order list. The tests cover that layout, records read but
 * not kept, counts of zero or below, and a second load replacing the first.
 */
#include "base/engine_constants.h"
#include "instrument/instrument.h"
#include "sequencer/song_player.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/song_stream.h"
#include "song/track_routing.h"
#include "tests/song/stream_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A song of one track and one pattern of `rows` rows, its track section
// written by `section`; no instruments, one order entry.
template <class Section>
StreamBuilder OneTrackSong(float rows, Section section)
{
    StreamBuilder s;
    s.header(120, 4).add(0);                 // no instruments
    s.add(1).trackWithoutRouting();          // one track
    s.add(1).add(rows);                      // one pattern
    // section must write the whole track record (curve flag, curves, cell count and cells), or the
    // order list after it is misread.
    section(s);
    s.add({1, 0});                           // order list: pattern 0
    return s;
}

TEST(SongLoader, ReadsHeaderRoutingAndOptionalGroups)
{
    StreamBuilder s;
    s.header(130, 8, 12).add(0);
    s.add(3);
    s.trackWithoutRouting();                 // one float
    // Routing on, naming instrument 7, with one map entry per curve slot; only slots 0 and 1 map
    // elsewhere, to 26 and 27.
    s.track(7, {26, 27, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    s.add(-0.0f);                            // -0.0 is absent as well
    s.add(1).add(4);                         // one pattern of 4 rows
    s.add(0).add(1).cell(1, 48, 0);          // track 0: no curve flag, one cell
    s.add({1, 0}).add(0);                    // track 1: flag present, no curves, no cells
    s.add({1, 2})                            // track 2: two curves
        .curve(2, 1, {{0, 0.5f}, {3, 1.0f}}, 128)
        .curve(5, 0, {{1, 0.25f}}, 64)
        .add(1).cell(3, 50, 0);
    s.add({3, 0, 2, 0});                     // order list

    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    // Matching counts show the reader consumed the stream exactly, neither stopping short nor
    // reading past it.
    EXPECT_EQ(player.song().floatsRead(), s.size());

    EXPECT_EQ(player.song().tempo(), 130);
    EXPECT_EQ(player.song().rowsPerBeat(), 8);
    EXPECT_EQ(player.song().thirdTimingValue(), 12);
    // 130 x 8 = 1040 rows a minute; the third header value takes no part.
    EXPECT_EQ(player.song().secondsPerRow(), 60.0f / 1040.0f);

    ASSERT_EQ(player.song().trackCount(), 3);
    const TrackRouting* routing = player.song().routing();
    // A track without routing reads as disabled, with instrument 0 and a map of zeros.
    EXPECT_EQ(routing[0].enabled(), 0);
    EXPECT_EQ(routing[0].instrument(), 0);
    EXPECT_EQ(routing[2].enabled(), 0);
    EXPECT_EQ(routing[1].enabled(), 1);
    EXPECT_EQ(routing[1].instrument(), 7);
    for (int32_t k = 0; k < CurveSlots; ++k) {
        EXPECT_EQ(routing[0].paramMap()[k], 0);
        EXPECT_EQ(routing[1].paramMap()[k], k < 2 ? 26 + k : k);
    }

    ASSERT_EQ(player.song().patternCount(), 1);
    const Pattern& pattern = player.song().patterns()[0];
    EXPECT_EQ(pattern.rowCount(), 4);
    EXPECT_EQ(pattern.trackCount(), 3);
    EXPECT_EQ(pattern.cell(1, 0)->note, 48);
    EXPECT_EQ(pattern.cell(3, 2)->note, 50);
    EXPECT_FALSE(pattern.hasCurves(0));
    EXPECT_FALSE(pattern.hasCurves(1));
    // Curves stay in stream order, each keeping its slot, interpolation flag and length; capacity
    // equals the two points given.
    ASSERT_EQ(pattern.curveCount(2), 2);
    const AutomationCurve& first = *pattern.curves(2)[0];
    EXPECT_EQ(first.slot(), 2);
    EXPECT_EQ(first.interpolate(), 1);
    EXPECT_EQ(first.length(), 128);
    EXPECT_EQ(first.capacity(), 2);
    EXPECT_EQ(first.pointCount(), 2);
    EXPECT_FLOAT_EQ(first.valueAt(3), 1.0f);
    const AutomationCurve& second = *pattern.curves(2)[1];
    EXPECT_EQ(second.slot(), 5);
    EXPECT_EQ(second.interpolate(), 0);
    EXPECT_EQ(second.length(), 64);
    EXPECT_FLOAT_EQ(second.valueAt(1), 0.25f);

    ASSERT_EQ(player.song().orderCount(), 3);
    EXPECT_EQ(player.song().orderList()[0], 0);
    EXPECT_EQ(player.song().orderList()[1], 2);   // not checked against the pattern count
    EXPECT_EQ(player.song().orderList()[2], 0);
}

TEST(SongLoader, CellRecords)
{
    const StreamBuilder s = OneTrackSong(4, [](StreamBuilder& s) {
        // No curves, then eight cell records.
        s.add(0).add(8);
        s.cell(0, 60, 1);                    // 5 floats: velocity and effect not given
        s.cell(1, 62, 2, 100, 0, 0x37);      // effect 0: a sixth float
        s.cell(4, 70, 3, 5, 2, 9);           // row == row count: read in full, dropped
        s.cell(-1, 71, 3, 5);                // row -1: dropped
        s.cell(2, 64, 1, 90, 3, 17);
        s.cell(2, 65, 2);                    // same cell: note and instrument overwritten only
        s.cell(3, 66.9f, -1.5f, 127.9f);     // integers truncate toward zero
        s.cell(3, 66, -1, 0, -1);            // velocity 0 is given
    });
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    EXPECT_EQ(player.song().floatsRead(), s.size());

    struct Expected { int32_t row, note, instrument, velocity, effect, effectParam; };
    // A second record for row 2 replaces note and instrument but keeps velocity 90 and effect 3,
    // since its own are missing. On row 3 the later velocity 0 counts as given and replaces the
    // 127 truncated from 127.9. The records for rows 4 and -1 leave no cell, yet floatsRead still
    // matches, so they were consumed in full.
    const Expected expected[] = {
        {0, 60, 1, -1, -1, 0},
        {1, 62, 2, 100, 0, 0x37},
        {2, 65, 2, 90, 3, 17},
        {3, 66, -1, 0, -1, 0},
    };
    const Pattern& pattern = player.song().patterns()[0];
    for (const Expected& e : expected) {
        const NoteCell* cell = pattern.cell(e.row, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->note, e.note) << "row " << e.row;
        EXPECT_EQ(cell->instrument, e.instrument) << "row " << e.row;
        EXPECT_EQ(cell->velocity, e.velocity) << "row " << e.row;
        EXPECT_EQ(cell->effect, e.effect) << "row " << e.row;
        EXPECT_EQ(cell->effectParam, e.effectParam) << "row " << e.row;
    }
}

TEST(SongLoader, FifteenthCurveIsReadAndNotKept)
{
    const StreamBuilder s = OneTrackSong(2, [](StreamBuilder& s) {
        // Curve flag set and a count of 15, one more than the 14 slots.
        s.add({1, 15});
        for (int k = 0; k < 14; ++k)
            s.curve(static_cast<float>(k), 1, {{0, 0.5f}});
        // The fifteenth curve also names slot 13, with three points; it is skipped, so slot 13
        // keeps its one-point curve.
        s.curve(13, 1, {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}});
        s.add(1).cell(1, 50, 0);
    });
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    EXPECT_EQ(player.song().floatsRead(), s.size());
    const Pattern& pattern = player.song().patterns()[0];
    ASSERT_EQ(pattern.curveCount(0), CurveSlots);
    for (int32_t k = 0; k < CurveSlots; ++k) {
        EXPECT_EQ(pattern.curves(0)[k]->slot(), k);
        EXPECT_EQ(pattern.curves(0)[k]->pointCount(), 1);
    }
    // The cell after the skipped curve still reads correctly, so the reader stayed in step with
    // the stream.
    EXPECT_EQ(pattern.cell(1, 0)->note, 50);
}

TEST(SongLoader, ParameterRowsOfAnyLength)
{
    std::vector<float> longRow;
    for (int j = 0; j < 40; ++j)
        longRow.push_back(0.1f + 0.02f * static_cast<float>(j));
    StreamBuilder s;
    s.header(120, 4);
    // Rows of 40, 1 and 0 floats are all accepted.
    s.add(3).instrument(longRow).instrument({0.3f}).instrument({});
    s.add(0).add(0).add(0);                 // no tracks, patterns or order entries

    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    EXPECT_EQ(player.song().floatsRead(), s.size());
    ASSERT_EQ(player.song().instrumentCount(), 3);
    const Instrument* instruments = player.song().instruments();

    // The known indices of the long row are applied, the rest ignored.
    EXPECT_FLOAT_EQ(instruments[0].osc1Level(), longRow[ParamOsc1Level]);
    EXPECT_FLOAT_EQ(instruments[0].osc2Level(), longRow[ParamOsc2Level]);
    EXPECT_FLOAT_EQ(instruments[0].noiseLevel(), longRow[ParamNoiseLevel]);
    EXPECT_FLOAT_EQ(instruments[0].distortionThreshold(), longRow[ParamDistortion]);
    // A short row leaves the remaining parameters at their defaults.
    EXPECT_FLOAT_EQ(instruments[1].osc1Level(), 0.3f);
    EXPECT_FLOAT_EQ(instruments[1].osc2Level(), 0.5f);
    EXPECT_FLOAT_EQ(instruments[1].noiseLevel(), 0.0f);
    EXPECT_FLOAT_EQ(instruments[2].osc1Level(), 0.5f);
    // Master volume is 0.5 in each instrument, the 40-float row included.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(instruments[i].masterVolume(), 0.5f) << i;
}

TEST(SongLoader, EmbeddedSongIsReadToItsLastFloat)
{
    SongPlayer player(SampleRateHz, MixSamples);
    // SongStream is the built-in song; it must be read exactly and compile to a list that ends
    // with EndOfSong.
    player.load(SongStream());
    EXPECT_EQ(player.song().floatsRead(), SongStreamFloats());
    ASSERT_GT(player.song().instrumentCount(), 0);
    for (int32_t i = 0; i < player.song().instrumentCount(); ++i)
        EXPECT_EQ(player.song().instruments()[i].masterVolume(), 0.5f) << i;
    ASSERT_GT(player.song().eventCount(), 0);
    EXPECT_EQ(player.song().events()[player.song().eventCount() - 1].kind, EventKind::EndOfSong);
}

TEST(SongLoader, EmptyCountsReadNothingAndPlayOnlyTheEndMarker)
{
    StreamBuilder s;
    // Counts below zero read as zero, so -2 instruments and -1 patterns read no records.
    s.header(120, 4).add({-2, 0, -1, 0});   // instruments, tracks, patterns, orders
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(s.data());
    EXPECT_EQ(player.song().floatsRead(), s.size());
    EXPECT_EQ(player.song().instrumentCount(), 0);
    EXPECT_EQ(player.song().patternCount(), 0);
    EXPECT_EQ(player.song().orderCount(), 0);
    ASSERT_EQ(player.song().eventCount(), 1);
    EXPECT_EQ(player.song().events()[0].kind, EventKind::EndOfSong);
    EXPECT_EQ(player.song().events()[0].sampleTime, 0);
    EXPECT_EQ(player.currentPattern(), 0);

    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    // The first call dispatches the end marker at sample 0 and still returns true; the next
    // returns false, and the 0.5 fill is left as zeros.
    EXPECT_TRUE(player.render(left.data(), right.data(), 64));
    EXPECT_FALSE(player.render(left.data(), right.data(), 64));
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(left[k], 0.0f);
        EXPECT_EQ(right[k], 0.0f);
    }
}

TEST(SongLoader, SecondLoadReplacesTheSong)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(SongStream());
    std::vector<float> left(BlockFrames), right(BlockFrames);
    // Ten blocks put the player mid-song before the reload.
    for (int k = 0; k < 10; ++k)
        player.render(left.data(), right.data(), BlockFrames);

    const StreamBuilder s = OneTrackSong(2, [](StreamBuilder& s) { s.add(0).add(1).cell(0, 40, 0); });
    player.load(s.data());
    EXPECT_EQ(player.song().floatsRead(), s.size());
    EXPECT_EQ(player.song().tempo(), 120);
    EXPECT_EQ(player.song().instrumentCount(), 0);
    EXPECT_EQ(player.song().trackCount(), 1);
    EXPECT_EQ(player.song().patternCount(), 1);
    EXPECT_EQ(player.song().orderCount(), 1);
    // Loading resets the list position and the rendered-sample count along with the song data.
    EXPECT_EQ(player.playPosition(), 0);
    // The new song plays from its start.
    EXPECT_EQ(player.samplesRendered(), 0);
    ASSERT_EQ(player.song().eventCount(), 5);   // pattern marker, row 0, note, row 1, end
    EXPECT_EQ(player.song().events()[2].note, 40);
}

} // namespace
