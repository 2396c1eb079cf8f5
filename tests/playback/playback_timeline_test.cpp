// The order timeline of small songs: where each order position starts, its
// pattern, the order position and row at a frame, and where the song ends.

#include "playback/playback_timeline.h"

#include "base/engine_constants.h"
#include "sequencer/song_event.h"
#include "sequencer/song_player.h"
#include "tests/sequencer/song_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Order positions 0 to 3 play patterns 0 (4 rows), 1 (2 rows), 7 (no such
// pattern: no rows) and 0 again, R frames a row: they start at 0, 4R, 6R and
// 6R, and the song ends at 10R.
StreamBuilder FourOrders()
{
    return SimpleSong(130, 8, {SquareVoice()}, 1, {{4, {}}, {2, {}}}, {0, 1, 7, 0});
}

PlaybackTimeline TimelineOf(const StreamBuilder& song)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(song.data());
    PlaybackTimeline timeline;
    EXPECT_TRUE(timeline.build(player.song()));
    return timeline;
}

TEST(PlaybackTimeline, OrderPositionsStartAtTheirPatternMarkers)
{
    const PlaybackTimeline timeline = TimelineOf(FourOrders());
    ASSERT_EQ(timeline.orders(), 4);
    EXPECT_EQ(std::vector<int32_t>(timeline.starts(), timeline.starts() + 4), (std::vector<int32_t>{0, 4 * R, 6 * R, 6 * R}));
    EXPECT_EQ(std::vector<int32_t>(timeline.patterns(), timeline.patterns() + 4), (std::vector<int32_t>{0, 1, 7, 0}));
    EXPECT_EQ(timeline.endFrame(), 10 * R);
    EXPECT_EQ(timeline.samplesPerRow(), R);
    EXPECT_EQ(timeline.startOf(2), 6 * R);
    EXPECT_EQ(timeline.startOf(4), 10 * R) << "past the last order position: the end";
    EXPECT_EQ(timeline.startOf(-1), 10 * R);
    EXPECT_EQ(timeline.endOf(0), 4 * R);
    EXPECT_EQ(timeline.endOf(3), 10 * R);
}

TEST(PlaybackTimeline, OrderPatternAndRowAtAFrame)
{
    const PlaybackTimeline timeline = TimelineOf(FourOrders());
    struct Case {
        int32_t frame;
        PlaybackPlace place;
    };
    const Case cases[] = {
        {0, {0, 0, 0}},
        {R - 1, {0, 0, 0}},
        {R, {0, 0, 1}},
        {4 * R - 1, {0, 0, 3}},
        {4 * R, {1, 1, 0}},
        {5 * R + 7, {1, 1, 1}},
        // Several order positions on one frame: the last of them plays.
        {6 * R, {3, 0, 0}},
        {9 * R + 10, {3, 0, 3}},
        // The tail after the end shows the last row.
        {10 * R, {3, 0, 3}},
        {10 * R + 5 * BlockFrames, {3, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame));
        EXPECT_EQ(timeline.orderAt(c.frame), c.place.order);
        const PlaybackPlace place = timeline.placeAt(c.frame);
        EXPECT_EQ(place.order, c.place.order);
        EXPECT_EQ(place.pattern, c.place.pattern);
        EXPECT_EQ(place.row, c.place.row);
    }
}

TEST(PlaybackTimeline, ASongWithoutOrderPositionsEndsAtItsStart)
{
    const PlaybackTimeline timeline = TimelineOf(SimpleSong(130, 8, {SquareVoice()}, 1, {{4, {}}}, {}));
    EXPECT_EQ(timeline.orders(), 0);
    EXPECT_EQ(timeline.endFrame(), 0);
    EXPECT_EQ(timeline.startOf(0), 0);
    const PlaybackPlace place = timeline.placeAt(3 * BlockFrames);
    EXPECT_EQ(place.order, 0);
    EXPECT_EQ(place.pattern, 0);
    EXPECT_EQ(place.row, 0);
}

TEST(PlaybackTimeline, AListCutAtMaxEventsEndsOnItsLastEvent)
{
    // A marker a row: the list fills up inside the first order position, and
    // the second is never reached.
    const StreamBuilder song = SimpleSong(130, 8, {SquareVoice()}, 1, {{MaxEvents + 100.0f, {}}}, {0, 0});
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(song.data());
    ASSERT_EQ(player.song().eventCount(), MaxEvents);
    ASSERT_NE(player.song().events()[MaxEvents - 1].kind, EventKind::EndOfSong);
    PlaybackTimeline timeline;
    ASSERT_TRUE(timeline.build(player.song()));
    EXPECT_EQ(timeline.orders(), 1);
    EXPECT_EQ(timeline.endFrame(), (MaxEvents - 2) * R);
}

TEST(PlaybackTimeline, AMovedTimelineLeavesAnEmptyOne)
{
    PlaybackTimeline from = TimelineOf(FourOrders());
    PlaybackTimeline to(std::move(from));
    EXPECT_EQ(to.orders(), 4);
    EXPECT_EQ(to.endFrame(), 10 * R);
    EXPECT_EQ(from.orders(), 0);
    EXPECT_EQ(from.starts(), nullptr);
    EXPECT_EQ(from.endFrame(), 0);
    PlaybackTimeline again;
    again = std::move(to);
    EXPECT_EQ(again.orders(), 4);
    EXPECT_EQ(to.orders(), 0);
}

} // namespace
