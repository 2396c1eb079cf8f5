/*
 * Tests for StreamValidator, which checks a song's float stream before the player loads it. Most
 * cases start from SmallSong, a small song whose fields are marked by name. They change a field
 * through Apply or Set, so that each case names the field it alters and the offset it expects.
 * Accepted streams are then loaded by a SongPlayer, and ExpectLoaderAgrees compares the loader's
 * counts and song length with the validator's figures. Rejected streams are checked for the offset
 * they report and for how the message begins.
 */
#include "song/stream_validator.h"

#include "base/engine_constants.h"
#include "sequencer/song_event.h"
#include "sequencer/song_player.h"
#include "song/song_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Planted in fields to check that the message names the non-finite value as nan, inf or -inf.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A stream under construction whose interesting fields carry names, so a case
// can change one field and name the offset it expects in the message.
struct MarkedStream {
    // Appends in order and returns the stream itself, so that mark and add calls chain into one
    // line per field.
    MarkedStream& add(std::initializer_list<float> values)
    {
        floats.insert(floats.end(), values);
        return *this;
    }
    MarkedStream& mark(const std::string& name)
    {
        // Records the offset the next added float will take, so a mark placed before an add names
        // that add's first float; reusing a name overwrites the earlier offset.
        marks[name] = static_cast<uint32_t>(floats.size());
        return *this;
    }
    // std::map::at throws for an unknown name, so a mistyped mark fails the test instead of
    // editing offset zero.
    uint32_t at(const std::string& name) const { return marks.at(name); }

    std::vector<float> floats;
    std::map<std::string, uint32_t> marks;
};

// Two instruments, three tracks (0 and 2 routed, 1 not), two patterns and three
// order entries; one curve, a cell with an arpeggio and one whose row lies
// outside its pattern.
MarkedStream SmallSong()
{
    MarkedStream s;
    // The third header float lies inside the header: a stream cut after two floats still ends
    // "inside the header".
    s.mark("tempo").add({120}).mark("rowsPerBeat").add({4, 0});
    s.mark("instrumentCount").add({2});
    s.mark("instrument0").add({3, 0.1f}).mark("parameter").add({0.2f, 0.3f});
    s.mark("instrument1").add({0});
    s.mark("trackCount").add({3});
    s.mark("track0").add({1, 0, 13, 1, 12, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    s.mark("track1").add({0});
    s.mark("track2").add({1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    s.mark("patternCount").add({2});
    s.mark("p0").add({4});
    s.mark("p0t0").add({1, 1}).mark("slot").add({0, 1, 4}).mark("pointCount").add({2, 0, 0.0f});
    s.mark("point1").add({3, 1.0f});
    s.mark("p0t0cells").add({2, 0, 48}).mark("cellInstrument").add({0, -1, -1});
    // These floats carry no mark, so no case edits them; they only have to keep their length for
    // the later marks to hold.
    s.add({2, -2, -1, 64, 0, 0x37});
    s.mark("p0t1").add({0, 1}).mark("droppedCell").add({4, 50, 1, 100, -1});
    s.mark("p0t2").add({0}).mark("p0t2cells").add({0});
    s.mark("p1").add({2});
    s.mark("p1t0").add({0, 0});
    s.mark("p1t1").add({1}).mark("p1t1curves").add({0, 1, 1, 60, 1, -1, -1});
    s.mark("p1t2").add({0, 0});
    // Orders 0, 1, 0 play pattern 0 (4 rows), pattern 1 (2 rows) and pattern 0 again, giving the
    // 10 rows the first test expects.
    s.mark("orderCount").add({3}).mark("orders").add({0, 1, 0});
    s.mark("end");
    return s;
}

// Replaces `remove` floats at a named field (plus a shift) with new ones.
struct Edit {
    const char* mark;
    int32_t shift;
    uint32_t remove;
    std::vector<float> insert;
};

// Every edit is positioned by its mark plus shift in the unedited SmallSong layout, never in the
// stream as already edited.
std::vector<float> Apply(const MarkedStream& s, std::initializer_list<Edit> edits)
{
    std::vector<float> out = s.floats;
    // From the back, so earlier offsets stay where they were.
    std::vector<Edit> ordered(edits);
    std::sort(ordered.begin(), ordered.end(), [&](const Edit& a, const Edit& b) {
        return s.at(a.mark) + a.shift > s.at(b.mark) + b.shift;
    });
    for (const Edit& e : ordered) {
        // erase invalidates where, so the insert position is worked out again from the mark
        // instead of reusing the iterator.
        const auto where = out.begin() + s.at(e.mark) + e.shift;
        out.erase(where, where + e.remove);
        out.insert(out.begin() + s.at(e.mark) + e.shift, e.insert.begin(), e.insert.end());
    }
    return out;
}

std::vector<float> Set(const MarkedStream& s, const char* mark, float value)
{
    // Removes exactly one float at the mark and puts value in its place, so all later offsets stay
    // the same.
    return Apply(s, {{mark, 0, 1, {value}}});
}

// Fifteen curves: the loader reads them all and keeps fourteen.
std::vector<float> FifteenCurves()
{
    // The leading 15 replaces the curve count it is spliced over; each curve is six floats, and k
    // % 14 cycles the slot through 0..13 before reusing 0 for the fifteenth.
    std::vector<float> out = {15};
    for (int k = 0; k < 15; ++k)
        out.insert(out.end(), {static_cast<float>(k % 14), 1, 2, 1, 0, 0.5f});
    return out;
}

// The player's view of a stream the validator accepted: both must walk it the same way.
void ExpectLoaderAgrees(const std::vector<float>& stream, const StreamValidator& validator)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(stream.data());
    const StreamFigures& f = validator.figures();
    // Both must have consumed exactly the whole stream, which also proves the validator reads no
    // more and no less than the loader.
    EXPECT_EQ(player.song().floatsRead(), f.floatsRead);
    EXPECT_EQ(f.floatsRead, stream.size());
    // The validator reports a negative count as read, while the loader keeps an empty list, so the
    // counts are compared after clamping at zero.
    EXPECT_EQ(player.song().instrumentCount(), std::max(f.instrumentCount, 0));
    EXPECT_EQ(player.song().trackCount(), std::max(f.trackCount, 0));
    EXPECT_EQ(player.song().patternCount(), std::max(f.patternCount, 0));
    EXPECT_EQ(player.song().orderCount(), f.orderCount);
    EXPECT_EQ(player.song().samplesPerRow(), f.samplesPerRow);
    ASSERT_GT(player.song().eventCount(), 0);
    const SongEvent& last = player.song().events()[player.song().eventCount() - 1];
    // The song's length is the time of its last event, which must be the end-of-song marker.
    EXPECT_EQ(last.kind, EventKind::EndOfSong);
    EXPECT_EQ(last.sampleTime, f.songSamples);
}

TEST(StreamValidator, CountsTheFiguresOfAWellFormedStream)
{
    const MarkedStream s = SmallSong();
    StreamValidator v;
    ASSERT_TRUE(v.validate(s.floats.data(), static_cast<uint32_t>(s.floats.size()))) << v.message();
    const StreamFigures& f = v.figures();
    EXPECT_EQ(f.tempo, 120);
    EXPECT_EQ(f.rowsPerBeat, 4);
    EXPECT_EQ(f.instrumentCount, 2);
    EXPECT_EQ(f.trackCount, 3);
    EXPECT_EQ(f.patternCount, 2);
    EXPECT_EQ(f.orderCount, 3);
    EXPECT_EQ(f.cellCount, 4);
    EXPECT_EQ(f.curveCount, 1);
    EXPECT_EQ(f.pointCount, 2);
    // end is the stream's size, so the validator read every float, trailing order list included.
    EXPECT_EQ(f.floatsRead, s.at("end"));
    // 60 / 480 s per row: 5,512.5 samples, rounded to 5,513; 10 rows played.
    EXPECT_EQ(f.samplesPerRow, 5513);
    EXPECT_EQ(f.songSamples, 10 * 5513);
    EXPECT_STREQ(v.message(), "");
    ExpectLoaderAgrees(s.floats, v);
}

TEST(StreamValidator, AcceptsWhatTheLoaderToleratesAndWalksItAsTheLoaderDoes)
{
    const MarkedStream s = SmallSong();
    const std::vector<float> curveOnTrack2 = {1, 1, 0, 1, 0, 1, 0, 0.5f};
    struct Case { const char* name; std::vector<float> stream; };
    const Case cases[] = {
        {"negative zero is an absent flag", Set(s, "p0t1", -0.0f)},
        {"a fifteenth curve is read and dropped", Apply(s, {{"p1t1curves", 0, 1, FifteenCurves()}})},
        {"counts below zero are empty lists",
         Apply(s, {{"instrument1", 0, 1, {-1}}, {"p0t2cells", 0, 1, {-3}}, {"p1t1curves", 0, 1, {-2}}})},
        {"curves on an unrouted track need no instrument of its index",
         Apply(s, {{"track2", 0, 16, {0}}, {"p1t2", 0, 1, curveOnTrack2}})},
        {"a curve may start after row 0 and reach past the pattern",
         Apply(s, {{"pointCount", 0, 5, {2, 5, 0.1f, 900, 0.2f}}})},
        {"a pattern without rows", Set(s, "p1", 0)},
        {"rows too short for a whole sample", Set(s, "tempo", 3e6f)},
        {"fractional integers truncate", Apply(s, {{"instrumentCount", 0, 1, {2.9f}}, {"cellInstrument", 0, 1, {-0.5f}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamValidator v;
        ASSERT_TRUE(v.validate(c.stream.data(), static_cast<uint32_t>(c.stream.size()))) << v.message();
        ExpectLoaderAgrees(c.stream, v);
    }
}

TEST(StreamValidator, NamesEachMalformedShapeWithItsOffset)
{
    const MarkedStream s = SmallSong();
    const uint32_t end = s.at("end");
    const std::vector<float> curveOnTrack2 = {1, 1, 0, 1, 0, 1, 0, 0.5f};
    struct Case {
        std::vector<float> stream;
        uint32_t offset;
        std::string message;
    };
    const Case cases[] = {
        {Apply(s, {{"end", 0, 0, {0, 0}}}), end, "2 floats left over after the order list at float " + std::to_string(end)},
        {Set(s, "instrument1", 1000), end, "stream ends at float " + std::to_string(end) + ", inside the record of instrument 1"},
        {Set(s, "orderCount", 4), end, "stream ends at float " + std::to_string(end) + ", inside the order list"},
        {Set(s, "orderCount", 0), s.at("orderCount"),
         "no order entries (order count 0) at float " + std::to_string(s.at("orderCount")) + ", in the order list"},
        {Apply(s, {{"orders", 1, 1, {2}}}), s.at("orders") + 1,
         "order entry 1 names pattern 2, but there are 2 patterns at float " + std::to_string(s.at("orders") + 1) +
             ", in the order list"},
        {Apply(s, {{"orders", 2, 1, {-1}}}), s.at("orders") + 2, "order entry 2 names pattern -1, but there are 2 patterns"},
        {Set(s, "cellInstrument", 2), s.at("cellInstrument"),
         "cell instrument 2 outside the 2 instruments at float " + std::to_string(s.at("cellInstrument")) +
             ", in the cell records of pattern 0, track 0"},
        {Apply(s, {{"droppedCell", 2, 1, {-2}}}), s.at("droppedCell") + 2,
         "cell instrument -2 outside the 2 instruments at float " + std::to_string(s.at("droppedCell") + 2) +
             ", in the cell records of pattern 0, track 1"},
        {Set(s, "slot", 14), s.at("slot"),
         "curve slot 14 outside 0..13 at float " + std::to_string(s.at("slot")) + ", in the curve records of pattern 0, track 0"},
        {Set(s, "slot", -1), s.at("slot"), "curve slot -1 outside 0..13"},
        {Set(s, "point1", 0), s.at("point1"), "curve point row 0 not above the previous point's row 0 at float " +
                                                   std::to_string(s.at("point1")) + ", in the curve records of pattern 0, track 0"},
        {Set(s, "point1", -4), s.at("point1"), "curve point row -4 not above the previous point's row 0"},
        {Apply(s, {{"pointCount", 0, 5, {0}}}), s.at("pointCount"), "curve without points (point count 0) at float " +
                                                                         std::to_string(s.at("pointCount"))},
        {Apply(s, {{"p1t2", 0, 1, curveOnTrack2}}), s.at("p1t2") + 1,
         "automation on track 2, which has no instrument 2 (there are 2) at float " + std::to_string(s.at("p1t2") + 1) +
             ", in the curve records of pattern 1, track 2"},
        {Set(s, "parameter", NaN), s.at("parameter"),
         "non-finite value (nan) at float " + std::to_string(s.at("parameter")) + ", in the record of instrument 0"},
        {Apply(s, {{"point1", 1, 1, {Inf}}}), s.at("point1") + 1, "non-finite value (inf) at float"},
        {Set(s, "track1", -Inf), s.at("track1"), "non-finite value (-inf) at float " + std::to_string(s.at("track1")) +
                                                     ", in the record of track 1"},
        {Set(s, "p0t2cells", 3e9f), s.at("p0t2cells"), "value 3e+09 outside the 32-bit integer range"},
        {Set(s, "tempo", 0), 0, "tempo 0 below 1 at float 0, in the header"},
        {Set(s, "rowsPerBeat", -4), 1, "rows per beat -4 below 1 at float 1, in the header"},
        {Apply(s, {{"tempo", 0, 2, {65536, 65536}}}), 1, "tempo 65536 times 65536 rows per beat overflows"},
        {Set(s, "instrumentCount", 257), s.at("instrumentCount"), "instrument count 257 above the 256 a song may have"},
        {Set(s, "trackCount", 257), s.at("trackCount"), "track count 257 above the 256 a song may have"},
        {Set(s, "patternCount", 1025), s.at("patternCount"), "pattern count 1025 above the 1024 a song may have"},
        {Set(s, "p1", 349526), s.at("p1"),
         "349526 rows take the patterns past the 1048576 cells they may hold together at float " +
             std::to_string(s.at("p1")) + ", in the row count of pattern 1"},
        // At one row per minute a row is 2,646,000 samples; 812 of them pass the limit.
        {Apply(s, {{"tempo", 0, 2, {1, 1}}, {"p1", 0, 1, {812}}}), s.at("orders") + 1,
         "order entry 1 takes the song past 2146435072 samples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StreamValidator v;
        ASSERT_FALSE(v.validate(c.stream.data(), static_cast<uint32_t>(c.stream.size())));
        EXPECT_EQ(v.problemOffset(), c.offset);
        // rfind from position 0 matches only at the start, so each expected message is a prefix;
        // whatever follows it is left unchecked.
        EXPECT_EQ(std::string(v.message()).rfind(c.message, 0), 0u) << v.message();
    }
}

TEST(StreamValidator, EveryTruncationEndsInsideTheFieldItCutsThrough)
{
    const MarkedStream s = SmallSong();
    // Every proper prefix of the song must fail with the offset equal to its own length; the full
    // length is left out because it is valid.
    for (uint32_t length = 0; length < s.floats.size(); ++length) {
        StreamValidator v;
        // A zero-length stream is passed as a null pointer, so the validator must reject it
        // without reading.
        ASSERT_FALSE(v.validate(length == 0 ? nullptr : s.floats.data(), length)) << length;
        const std::string expected = "stream ends at float " + std::to_string(length) + ", inside ";
        EXPECT_EQ(std::string(v.message()).rfind(expected, 0), 0u) << v.message();
        EXPECT_EQ(v.problemOffset(), length);
    }
    struct Case { const char* cut; int32_t shift; const char* inside; };
    // Each cut lands inside a named part of the song, and the message must end with that part's
    // name.
    const Case cases[] = {
        {"tempo", 2, "the header"},
        {"instrumentCount", 0, "the instrument count"},
        {"instrument0", 2, "the record of instrument 0"},
        {"trackCount", 0, "the track count"},
        {"track2", 1, "the record of track 2"},
        {"patternCount", 0, "the pattern count"},
        {"p1", 0, "the row count of pattern 1"},
        {"point1", 1, "the curve records of pattern 0, track 0"},
        {"droppedCell", 3, "the cell records of pattern 0, track 1"},
        {"p1t2", 1, "the cell records of pattern 1, track 2"},
        {"orders", 2, "the order list"},
    };
    for (const Case& c : cases) {
        // The cut length is the field's offset plus shift, so shift chooses how far into the field
        // the stream stops.
        const uint32_t length = s.at(c.cut) + static_cast<uint32_t>(c.shift);
        StreamValidator v;
        EXPECT_FALSE(v.validate(s.floats.data(), length));
        EXPECT_EQ(std::string(v.message()), "stream ends at float " + std::to_string(length) + ", inside " + c.inside);
    }
}

TEST(StreamValidator, RejectsAStreamLongerThanASongMayBeBeforeReadingIt)
{
    // The length alone decides; no float is read.
    const float one = 1.0f;
    StreamValidator v;
    // Only one float lies behind the pointer, so any read past it would run outside the buffer;
    // the message reports offset 16777216, the first float past the limit.
    EXPECT_FALSE(v.validate(&one, StreamValidator::MaxFloats + 1));
    EXPECT_STREQ(v.message(), "stream of 16777217 floats is longer than the 16777216 a song may have at float 16777216");
}

TEST(StreamValidator, AcceptsTheEmbeddedSongAsTheLoaderReadsIt)
{
    StreamValidator v;
    // The embedded song must pass, and the validator must read exactly its whole length, the same
    // as the loader.
    ASSERT_TRUE(v.validate(SongStream(), SongStreamFloats())) << v.message();
    EXPECT_EQ(v.figures().floatsRead, SongStreamFloats());
    ExpectLoaderAgrees(std::vector<float>(SongStream(), SongStream() + SongStreamFloats()), v);
}

} // namespace
