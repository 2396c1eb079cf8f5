#include "host/player_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/allocation.h"
#include "base/engine_constants.h"
#include "host/render_frames.h"
#include "host/frame_conversion.h"
#include "sequencer/song_player.h"
#include "tests/audio/test_wave_device.h"
#include "tests/host/test_console.h"
#include "tests/host/test_songs.h"

namespace {

// The song as the player renders it: blocks of 882 frames while render
// reports more to come, the last of them being the block that dispatched the
// end marker.
std::vector<int16_t> renderOffline(const float* stream)
{
    SongPlayer* player = CreateZeroed<SongPlayer>(SampleRateHz, MixSamples);
    player->load(stream);
    std::vector<float> left(BlockFrames);
    std::vector<float> right(BlockFrames);
    std::vector<int16_t> frames;
    while (player->render(left.data(), right.data(), BlockFrames)) {
        frames.resize(frames.size() + 2 * BlockFrames);
        convertFrames(left.data(), right.data(), frames.data() + frames.size() - 2 * BlockFrames, BlockFrames);
    }
    DestroyZeroed(player);
    return frames;
}

// The device clock reads the ring after loading the flag that renderFrames
// stores once a block is complete, as a sound card sees memory the writer
// finished with.
void syncWithWriter()
{
    (void)songFinished.load();
}

class PlaySongTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestWave::reset();
        TestConsole::reset();
        // Five times real time: a block every 4 ms.
        TestWave::useClock(BlockFrames, 4, &syncWithWriter);
    }
};

TEST_F(PlaySongTest, TheDevicePlaysTheWholeSongBitForBitThenStops)
{
    struct Case {
        const char* name;
        const float* song;
    };
    const Case cases[] = {{"shorter than the ring", ShortTestSong}, {"longer than the ring", LongTestSong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(playSong(c.song), 0);
        const std::vector<int16_t> expected = renderOffline(c.song);
        const uint32_t songFrames = static_cast<uint32_t>(expected.size() / 2);

        // Reset only once the end of the song and the tail behind it played,
        // and not a whole ring later.
        EXPECT_GE(TestWave::playedAtReset, songFrames + DrainTailFrames);
        EXPECT_LT(TestWave::playedAtReset, songFrames + DrainTailFrames + 50 * BlockFrames);
        const std::vector<int16_t>& heard = TestWave::heard;
        ASSERT_GE(heard.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.begin())) << "the song as heard differs";
        for (size_t i = expected.size(); i < heard.size(); ++i)
            ASSERT_EQ(heard[i], 0) << "sample " << i << " after the end of the song";

        EXPECT_EQ(TestConsole::titlesShown, 1);
        EXPECT_EQ(TestConsole::titlesRestored, 1);
        EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare", "start", "reset", "close"}));
    }
}

TEST_F(PlaySongTest, AQuitRequestStopsWithoutWaitingForTheEnd)
{
    std::thread requester([] {
        while (TestWave::played.load() < SampleRate)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TestConsole::quitRequest = 1;
    });
    EXPECT_EQ(playSong(LongTestSong), 0);
    requester.join();
    const std::vector<int16_t> expected = renderOffline(LongTestSong);
    EXPECT_LT(TestWave::playedAtReset, expected.size() / 2);
    ASSERT_LE(TestWave::heard.size(), expected.size());
    EXPECT_TRUE(std::equal(TestWave::heard.begin(), TestWave::heard.end(), expected.begin()));
    EXPECT_EQ(TestConsole::titlesRestored, 1);
    EXPECT_EQ(TestWave::calls.back(), "close");
}

TEST_F(PlaySongTest, AnOutputThatFailsWhilePlayingEndsItWithStatusOneAndTheReason)
{
    // A failed device plays no more, so without the failure being noticed
    // the song never ends; a quit request after half a minute turns such a
    // hang into a failed test.
    struct Case {
        const char* name;
        const float* song;
    };
    const Case cases[] = {{"while the song is rendered", LongTestSong},
                          {"while the output drains after the end", ShortTestSong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::atomic<bool> returned{false};
        std::thread breaker([&returned] {
            while (TestWave::played.load() < SampleRate && !returned.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TestWave::failed = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!returned.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TestConsole::quitRequest = 1;
        });
        ::testing::internal::CaptureStderr();
        const int32_t status = playSong(c.song);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        returned = true;
        breaker.join();

        EXPECT_EQ(status, 1);
        EXPECT_EQ(errors, "tarvelune: the audio output stopped: the test device failed\n");
        EXPECT_EQ(TestConsole::titlesRestored, 1);
        EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare", "start", "reset", "close"}));
        // What was heard before the failure is the song's beginning.
        const std::vector<int16_t> expected = renderOffline(c.song);
        const size_t compared = std::min(TestWave::heard.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + compared, TestWave::heard.begin()));
    }
}

TEST_F(PlaySongTest, ADeviceThatStopsPlayingWithoutSayingSoEndsItWithStatusOne)
{
    // No clock: the device takes the ring and never plays a frame, reporting
    // no failure, as a wave-out device does under Wine once its sound server
    // has gone.
    TestWave::reset();
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    const int32_t status = playSong(LongTestSong);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "tarvelune: the audio output stopped: the audio device has played nothing for 10 s\n");
    EXPECT_GE(waited, std::chrono::milliseconds(OutputStallMs));
    EXPECT_EQ(TestConsole::titlesRestored, 1);
    EXPECT_EQ(TestWave::calls.back(), "close");
}

TEST_F(PlaySongTest, AnOutputThatCannotStartIsReportedWithoutATitle)
{
    TestWave::failOpen = true;
    ::testing::internal::CaptureStderr();
    const int32_t status = playSong(ShortTestSong);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "tarvelune: cannot open the audio output: the test device refuses\n");
    EXPECT_EQ(TestConsole::titlesShown, 0);
    EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open"}));
}

}  // namespace
