// The session against the player host's whole render (blocks of 882 straight
// from SongPlayer::render): every slice, seek, stop and range gives exactly
// its samples.

#include "playback/playback_session.h"

#include "base/engine_constants.h"
#include "parallel/voice_threads.h"
#include "tests/golden/golden_songs.h"
#include "tests/playback/whole_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A short song with noise, whose samples depend on every draw before.
const GoldenSong& TestSong()
{
    // Copied once into a function-local static on first use, so every test below renders the same
    // stream.
    static const GoldenSong song = GoldenSongs()[2];
    return song;
}

TEST(PlaybackSession, SlicesOfAnySizeGiveTheWholeRender)
{
    const Frames whole = WholeRender(TestSong().stream);
    // The whole render holds two floats per frame and stops on a block's end, so its frame count
    // is a whole number of blocks.
    ASSERT_EQ(whole.size() % (2 * BlockFrames), 0u);
    // Sizes fall below, on and above a block (881, 882, 883), down to single frames and past four
    // blocks; the last case mixes sizes within one session.
    const std::vector<std::vector<int32_t>> cases = {
        {1}, {128}, {BlockFrames}, {1000}, {7}, {881}, {883}, {4096}, {1, 881, 2, 1000, 128, 3},
    };
    for (const std::vector<int32_t>& sizes : cases) {
        SCOPED_TRACE("slices of " + std::to_string(sizes[0]) + (sizes.size() > 1 ? " and others" : ""));
        PlaybackSession session;
        ASSERT_TRUE(session.load(TestSong().stream.data()));
        EXPECT_EQ(TakeRest(session, sizes), whole);
        EXPECT_TRUE(session.finished());
        // Once finished, frame() stands at the end of the last rendered block, which is the whole
        // render's frame count.
        EXPECT_EQ(session.frame(), static_cast<int32_t>(whole.size() / 2));
    }
}

TEST(PlaybackSession, TakeHandsOutTheCarryUpToTheBlocksEnd)
{
    const Frames whole = WholeRender(TestSong().stream);
    PlaybackSession session;
    ASSERT_TRUE(session.load(TestSong().stream.data()));
    const float* left = nullptr;
    const float* right = nullptr;
    Frames taken;
    // take hands out pointers into the session's carried block instead of copying; 800 of the
    // first 882 frames leaves 82 carried.
    ASSERT_EQ(session.take(left, right, 800), 800);
    Append(taken, left, right, 800);
    // The rest of the first block only, however much is asked for.
    ASSERT_EQ(session.take(left, right, 1000), BlockFrames - 800);
    // Only the 82 frames left in the first block were handed out, though 1000 were asked for.
    Append(taken, left, right, BlockFrames - 800);
    // With the carry empty, the next block is rendered and 5 of its frames handed out.
    ASSERT_EQ(session.take(left, right, 5), 5);
    Append(taken, left, right, 5);
    // The three pieces, 887 frames, join with no gap or repeat at the block edge.
    EXPECT_EQ(taken, Part(whole, 0, BlockFrames + 5));
    EXPECT_EQ(session.frame(), BlockFrames + 5);
}

TEST(PlaybackSession, ASeekInStepsEqualsTheWholeRenderFromThatFrame)
{
    const Frames whole = WholeRender(TestSong().stream);
    const int32_t frames = static_cast<int32_t>(whole.size() / 2);
    // Targets straddle the first block edge (881, 882, 883), sit mid-block (4710) and end on the
    // last frame.
    const int32_t targets[] = {0, 1, BlockFrames - 1, BlockFrames, BlockFrames + 1, 5 * BlockFrames + 300,
                               frames - 1};
    // One block a step, three, and all at once.
    const int32_t steps[] = {1, 3 * BlockFrames, WholeSong};
    // Playing to the end first checks that a seek leaves the finished state and restarts from the
    // song's start.
    for (const bool playedBefore : {false, true}) {
        for (const int32_t target : targets) {
            for (const int32_t step : steps) {
                SCOPED_TRACE("to " + std::to_string(target) + " in steps of " + std::to_string(step) +
                             (playedBefore ? " after playing" : ""));
                PlaybackSession session;
                ASSERT_TRUE(session.load(TestSong().stream.data()));
                if (playedBefore)
                    TakeRest(session, {1000});
                session.seek(target);
                const float* left = nullptr;
                const float* right = nullptr;
                int32_t calls = 0;
                // A do-while, so the waiting state is checked once before the first step.
                do {
                    // Meanwhile the session stands where it goes, and hands
                    // out nothing.
                    EXPECT_TRUE(session.seeking());
                    EXPECT_EQ(session.frame(), target);
                    EXPECT_EQ(session.take(left, right, 100), 0);
                    ++calls;
                } while (!session.seekStep(step));
                // Blocks rendered to reach the target: all from zero through the one holding it,
                // e.g. target 883 gives 883 / 882 + 1 = 2.
                const int32_t blocks = target / BlockFrames + 1;
                // A step below a block still renders one block a call. E.g. target 4710, step 3 *
                // 882: 6 blocks at 3 a call, so (6 + 2) / 3 = 2 calls.
                const int32_t perCall = step < BlockFrames ? 1 : step / BlockFrames;
                EXPECT_EQ(calls, (blocks + perCall - 1) / perCall);
                EXPECT_FALSE(session.seeking());
                EXPECT_FALSE(session.finished());
                EXPECT_EQ(session.frame(), target);
                // Output resumes on the target frame itself, not on its block's start.
                EXPECT_EQ(TakeRest(session, {128}), Part(whole, target, frames));
            }
        }
    }
}

TEST(PlaybackSession, TheSongEndsAfterTheBlockWithItsLastEvent)
{
    const Frames whole = WholeRender(TestSong().stream);
    PlaybackSession session;
    ASSERT_TRUE(session.load(TestSong().stream.data()));
    EXPECT_FALSE(session.finished());
    const int32_t end = session.timeline().endFrame();
    // The whole render ends with the block that holds the end marker.
    EXPECT_EQ(static_cast<int32_t>(whole.size() / 2), (end / BlockFrames + 1) * BlockFrames);
    TakeRest(session, {BlockFrames});
    EXPECT_TRUE(session.finished());
    const float* left = nullptr;
    const float* right = nullptr;
    EXPECT_EQ(session.take(left, right, 100), 0);
    // When finished, take returns 0 and leaves the pointers as they were.
    EXPECT_EQ(left, nullptr);
    // A seek plays it again.
    session.seek(0);
    EXPECT_FALSE(session.finished());
    EXPECT_TRUE(session.seekStep(WholeSong));
    EXPECT_EQ(TakeRest(session, {1000}), whole);
}

TEST(PlaybackSession, AStopFrameEndsTheSongThere)
{
    const Frames whole = WholeRender(TestSong().stream);
    struct Case {
        int32_t from;
        int32_t stop;
        int32_t slice;
    };
    // Stops fall inside the first block under a larger slice, exactly on a block end, one frame
    // into the fourth block, one frame after the start, and mid-block with an odd slice.
    const Case cases[] = {
        {0, 1000, 4096}, {0, BlockFrames, BlockFrames}, {0, 3 * BlockFrames + 1, 128}, {2000, 2001, 1}, {500, 9000, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.stop) + " in slices of " +
                     std::to_string(c.slice));
        PlaybackSession session;
        ASSERT_TRUE(session.load(TestSong().stream.data()));
        session.setStopFrame(c.stop);
        session.seek(c.from);
        ASSERT_TRUE(session.seekStep(WholeSong));
        // Output ends on the stop frame even when it falls inside a block.
        EXPECT_EQ(TakeRest(session, {c.slice}), Part(whole, c.from, c.stop));
        EXPECT_TRUE(session.finished());
        EXPECT_EQ(session.frame(), c.stop);
    }
}

TEST(PlaybackSession, RenderRangePassesTheWholeRendersFramesOnOneThreadOrMore)
{
    const Frames whole = WholeRender(TestSong().stream);
    const int32_t frames = static_cast<int32_t>(whole.size() / 2);
    struct Case {
        int32_t from;
        int32_t to;
    };
    // The first case passes WholeSong as its end, which is clamped to the song's length below.
    const Case cases[] = {{0, WholeSong}, {0, 1000}, {BlockFrames, 2 * BlockFrames}, {3000, 20000}, {5000, frames}};
    // Two worker threads, shared by every threaded case.
    VoiceThreads voices(2);
    for (const bool threaded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (threaded ? " on two threads" : ""));
            PlaybackSession session;
            if (threaded)
                session.player().setVoiceRenderer(&voices);
            ASSERT_TRUE(session.load(TestSong().stream.data()));
            Frames passed;
            int32_t largest = 0;
            const int64_t count = session.renderRange(c.from, c.to, [&](const float* left, const float* right,
                                                                        int32_t n) {
                Append(passed, left, right, n);
                largest = n > largest ? n : largest;
            });
            // A range end past the song is clamped, e.g. WholeSong becomes the render's frame
            // count.
            const int32_t to = c.to < frames ? c.to : frames;
            EXPECT_EQ(count, to - c.from);
            EXPECT_EQ(passed, Part(whole, c.from, to));
            // The callback receives at most one block a call.
            EXPECT_LE(largest, BlockFrames);
            EXPECT_TRUE(session.finished());
            // No block is rendered past the end of the range.
            EXPECT_EQ(session.player().samplesRendered(), (to + BlockFrames - 1) / BlockFrames * BlockFrames);
        }
    }
}

TEST(PlaybackSession, VoicePeaksMeasureWhatIsHeardAfterASeek)
{
    PlaybackSession session;
    ASSERT_TRUE(session.load(TestSong().stream.data()));
    // Peaks are measured only once turned on, before any block is rendered.
    session.measureVoicePeaks();
    const int32_t voices = session.player().song().instrumentCount();
    const auto loudest = [&] {
        float peak = 0.0f;
        // Every slot up to MaxInstruments is read; slots past the song's instrument count must
        // stay zero.
        for (int32_t i = 0; i < StreamValidator::MaxInstruments; ++i) {
            EXPECT_TRUE(i < voices || session.voicePeaks()[i] == 0.0f) << "instrument " << i;
            peak = session.voicePeaks()[i] > peak ? session.voicePeaks()[i] : peak;
        }
        return peak;
    };
    EXPECT_EQ(loudest(), 0.0f);
    TakeRest(session, {BlockFrames});
    EXPECT_GT(loudest(), 0.0f);

    // The target lies on a block edge, so the takeInto below covers exactly two rendered blocks.
    session.seek(20 * BlockFrames);
    EXPECT_TRUE(session.seekStep(WholeSong));
    // Playing to the end left nonzero peaks, so the seek starts them again from zero.
    EXPECT_EQ(loudest(), 0.0f) << "the blocks skipped are not measured";
    float left[2 * BlockFrames];
    float right[2 * BlockFrames];
    EXPECT_EQ(session.takeInto(left, right, 2 * BlockFrames), 2 * BlockFrames);
    EXPECT_GT(loudest(), 0.0f);
    // Clearing zeroes every slot while measuring stays on.
    session.clearVoicePeaks();
    EXPECT_EQ(loudest(), 0.0f);
}

} // namespace
