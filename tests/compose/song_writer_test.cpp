#include "compose/song_writer.h"

#include "compose/instrument_rows.h"
#include "song/stream_validator.h"
#include "tests/song/stream_builder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every kind of record the stream has: routed and plain tracks, a curve, a
// release, a velocity-only cell, an effect with its parameter, a pattern
// missing a track's section, an order that repeats.
TEST(SongWriter, WritesEachRecordAsTheStreamLaysItOut)
{
    SongDescription song;
    song.tempo = 125;
    song.rowsPerBeat = 4;
    song.instruments = {{0.5f, 0.25f}, {}};
    SongTrack routed;
    routed.routed = true;
    routed.instrument = 1;
    routed.map[0] = 26;
    song.tracks = {SongTrack{}, routed};
    SongPattern first;
    first.rows = 16;
    first.tracks.resize(2);
    first.tracks[0].cells = {{0, {57, 0, 100}},
                             {4, {ReleaseNote, NoInstrument}},
                             {8, {NoNote, NoInstrument, 64}},
                             {12, {60, 0, NoVelocity, 0, 0x37}}};
    first.tracks[1].curves = {{0, true, 16, {{0, 0.25f}, {15, 0.75f}}}};
    first.tracks[1].cells = {{2, {45, 1}}};
    SongPattern second;
    second.rows = 8;
    second.tracks.resize(1);  // the second track's section left empty
    song.patterns = {first, second};
    song.order = {0, 1, 0};

    StreamBuilder expected;
    expected.header(125, 4).add(2).instrument({0.5f, 0.25f}).instrument({});
    expected.add(2).trackWithoutRouting().track(1, {26});
    expected.add(2);
    expected.add(16).add(0).add(4);
    expected.cell(0, 57, 0, 100).cell(4, -2, -1).cell(8, -1, -1, 64).cell(12, 60, 0, -1, 0, 0x37);
    expected.add({1, 1}).curve(0, 1, {{0, 0.25f}, {15, 0.75f}}).add(1).cell(2, 45, 1);
    expected.add(8).add({0, 0}).add({0, 0});
    expected.add(3).add({0, 1, 0});

    const std::vector<float> stream = WriteSongStream(song);
    ASSERT_EQ(stream.size(), expected.floats.size());
    EXPECT_EQ(std::memcmp(stream.data(), expected.floats.data(), stream.size() * sizeof(float)), 0);
    StreamValidator validator;
    EXPECT_TRUE(validator.validate(stream.data(), static_cast<uint32_t>(stream.size()))) << validator.message();
    EXPECT_EQ(InstrumentRows(stream.data()), song.instruments);
}

}  // namespace
