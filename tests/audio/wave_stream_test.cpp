#include "audio/wave_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "tests/audio/test_wave_device.h"
#include "tests/dsp/not_flushing.h"

namespace {

constexpr int32_t Block = BlockFrames;
constexpr int32_t Ring = RingFrames;
constexpr int32_t LookAhead = WaveStream::LookAheadFrames;

// What the callback saw on one call. Records are written by the rendering
// thread and published through `rendered`, so the test reads only those below
// the count it loaded.
struct BlockRecord {
    int32_t ringOffsetBytes = 0;
    int32_t count = 0;
    int32_t framesWritten = 0;
    uint32_t played = 0;
    std::thread::id thread;
    bool flushing = false;
};

std::array<BlockRecord, 4096> records;
std::atomic<int32_t> rendered{0};

// Gate for the stop test: the writer's first block waits inside the callback.
std::atomic<bool> holdWriterBlock{false};
std::atomic<bool> writerInside{false};
std::atomic<bool> releaseWriter{false};
std::atomic<int32_t> resetsWhenBlockFinished{-1};

// Each frame carries its stream position: left the low 16 bits, right the high.
// The context is the stream itself.
void indexFrames(void* stream, int16_t* frames, int32_t count)
{
    const int32_t n = rendered.load();
    BlockRecord& r = records[static_cast<size_t>(n)];
    r.ringOffsetBytes = static_cast<int32_t>(reinterpret_cast<const char*>(frames) -
                                             reinterpret_cast<const char*>(TestWave::ring));
    r.count = count;
    r.framesWritten = static_cast<const WaveStream*>(stream)->framesWritten();
    r.played = TestWave::played.load();
    r.thread = std::this_thread::get_id();
    r.flushing = FlushDenormals::active();

    if (holdWriterBlock && n >= RingBlocks) {
        holdWriterBlock = false;
        writerInside = true;
        while (!releaseWriter)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        resetsWhenBlockFinished = TestWave::resets.load();
    }

    const int32_t first = r.framesWritten;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = static_cast<uint32_t>(first + i);
        frames[2 * i] = static_cast<int16_t>(index & 0xFFFF);
        frames[2 * i + 1] = static_cast<int16_t>(index >> 16);
    }
    rendered.store(n + 1);
}

uint32_t heardIndex(size_t frame)
{
    return static_cast<uint16_t>(TestWave::heard[2 * frame]) |
           static_cast<uint32_t>(static_cast<uint16_t>(TestWave::heard[2 * frame + 1])) << 16;
}

// A broken writer shows up as a condition that never comes true: the wait
// then gives up so the test fails instead of hanging.
template <class Condition>
bool waitFor(Condition condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The stream position just past the last block rendered.
int32_t writtenThrough()
{
    const int32_t n = rendered.load();
    return records[static_cast<size_t>(n - 1)].framesWritten + Block;
}

// Waits until the writer has filled as far ahead as it will.
bool waitUntilCaughtUp()
{
    return waitFor([] { return writtenThrough() - static_cast<int32_t>(TestWave::played.load()) > LookAhead; });
}

class WaveStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestWave::reset();
        rendered = 0;
        holdWriterBlock = false;
        writerInside = false;
        releaseWriter = false;
        resetsWhenBlockFinished = -1;
    }

    // A test that failed half way leaves no writer behind.
    void TearDown() override
    {
        releaseWriter = true;
        stream.stop();
    }

    void startAndPlay()
    {
        ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason)) << reason;
        stream.play();
    }

    WaveStream stream;
    char reason[WaveReasonBytes] = {};
};

TEST_F(WaveStreamTest, PreRendersTheRingInOrderThenWritesOnlyAfterTwoBlocksHavePlayed)
{
    ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason)) << reason;
    EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare"}));
    EXPECT_EQ(TestWave::ringBytes, 705600u);
    ASSERT_EQ(rendered.load(), 200);
    for (int32_t b = 0; b < 200; ++b) {
        const BlockRecord& r = records[static_cast<size_t>(b)];
        EXPECT_EQ(r.ringOffsetBytes, b * 3528) << "block " << b;
        EXPECT_EQ(r.count, Block);
        EXPECT_EQ(r.thread, std::this_thread::get_id()) << "pre-render runs on the caller";
    }
    EXPECT_EQ(stream.framesWritten(), 176400);
    EXPECT_EQ(stream.writerState(), WriterState::Pending);

    stream.play();
    EXPECT_EQ(TestWave::calls.back(), "start");

    // One block played: the writer keeps polling but must not render.
    TestWave::play(Block);
    const uint32_t queries = TestWave::positionQueries.load();
    ASSERT_TRUE(waitFor([&] { return TestWave::positionQueries.load() >= queries + 5; }));
    EXPECT_EQ(rendered.load(), 200);

    TestWave::play(Block);
    ASSERT_TRUE(waitFor([] { return rendered.load() > 200; }));
    const BlockRecord& first = records[200];
    EXPECT_EQ(first.ringOffsetBytes, 0);
    EXPECT_EQ(first.framesWritten, 176400);
    EXPECT_NE(first.thread, std::this_thread::get_id());

    stream.stop();
    EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare", "start", "reset", "close"}));
    EXPECT_GE(TestWave::stopPolls.load(), 1u);
}

// The device plays uneven stretches over several loops of the ring. Every
// frame heard must be the next frame of the stream: a block that overwrote
// unplayed frames, or landed at the wrong place, would break the sequence.
TEST_F(WaveStreamTest, KeepsTheLookAheadAndTheDeviceHearsEveryFrameInOrder)
{
    startAndPlay();
    const uint32_t steps[] = {1764, 1, 881, 3 * 882, 5000, 44100, 174636, 100, 70000, 123457, 882, 174000};
    uint32_t total = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t step : steps) {
            ASSERT_TRUE(waitUntilCaughtUp());
            TestWave::play(step);
            total += step;
        }
    }
    ASSERT_TRUE(waitUntilCaughtUp());
    stream.stop();

    const int32_t n = rendered.load();
    for (int32_t b = 200; b < n; ++b) {
        const BlockRecord& r = records[static_cast<size_t>(b)];
        ASSERT_EQ(r.framesWritten, 176400 + (b - 200) * Block);
        ASSERT_EQ(r.ringOffsetBytes, (r.framesWritten % Ring) * 4) << "block " << b;
        ASSERT_LE(r.framesWritten - static_cast<int32_t>(r.played), LookAhead) << "block " << b;
    }
    ASSERT_EQ(TestWave::heard.size(), 2u * total);
    for (uint32_t i = 0; i < total; ++i)
        ASSERT_EQ(heardIndex(i), i) << "frame " << i;
}

TEST_F(WaveStreamTest, AShorterLookAheadPreRendersLessAndStaysThatCloseToThePlayPosition)
{
    constexpr int32_t Ahead = 20;
    constexpr int32_t ShortLookAhead = (Ahead - 2) * Block;
    ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason, Ahead)) << reason;
    ASSERT_EQ(rendered.load(), Ahead);
    stream.play();
    const uint32_t steps[] = {1764, 1, 881, 5000, 15000, 882, 12345};
    uint32_t total = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t step : steps) {
            ASSERT_TRUE(waitFor([] {
                return writtenThrough() - static_cast<int32_t>(TestWave::played.load()) > ShortLookAhead;
            }));
            TestWave::play(step);
            total += step;
        }
    }
    stream.stop();

    const int32_t n = rendered.load();
    for (int32_t b = Ahead; b < n; ++b) {
        const BlockRecord& r = records[static_cast<size_t>(b)];
        ASSERT_EQ(r.framesWritten, b * Block);
        ASSERT_LE(r.framesWritten - static_cast<int32_t>(r.played), ShortLookAhead) << "block " << b;
    }
    for (uint32_t i = 0; i < total; ++i)
        ASSERT_EQ(heardIndex(i), i) << "frame " << i;

    // The next start without the argument is the player's again.
    TestWave::reset();
    rendered = 0;
    ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason)) << reason;
    EXPECT_EQ(rendered.load(), RingBlocks);
}

// A full stream's writer sleeps until a quarter of the look-ahead (at least a
// block) is due: until the device has played what it is ahead beyond the
// look-ahead, and then all but one block of the refill.
TEST_F(WaveStreamTest, OnceFullTheWriterSleepsUntilAQuarterOfTheLookAheadIsDue)
{
    struct Case {
        int32_t aheadBlocks;
        uint32_t waitMs;             // full from the pre-render: two blocks over
        uint32_t waitAfterBlockMs;   // two blocks played, one rendered: one over
    };
    const Case cases[] = {
        {RingBlocks, 1000, 980},  // 2 + 48 blocks, then 1 + 48: refills of 49 blocks
        {20, 100, 80},            // refills of 4 blocks
        {3, 40, 20},              // a look-ahead of one block, refilled block by block
    };
    // The writer has looked at a full stream at least once since the call.
    const auto settled = [] {
        const uint32_t queries = TestWave::positionQueries.load();
        return waitFor([queries] { return TestWave::positionQueries.load() >= queries + 2; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aheadBlocks);
        SetUp();
        ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason, c.aheadBlocks)) << reason;
        stream.play();
        ASSERT_TRUE(settled());
        EXPECT_EQ(rendered.load(), c.aheadBlocks);
        EXPECT_EQ(TestWave::lastWaitMs.load(), c.waitMs);

        TestWave::play(2 * Block);
        ASSERT_TRUE(waitFor([&] { return rendered.load() > c.aheadBlocks; }));
        ASSERT_TRUE(settled());
        EXPECT_EQ(rendered.load(), c.aheadBlocks + 1);
        EXPECT_EQ(TestWave::lastWaitMs.load(), c.waitAfterBlockMs);
        stream.stop();
    }
}

// Waits here last as long as asked. The writer waits for play, then sleeps for
// a second on a full stream: play and stop must each cut that short.
TEST_F(WaveStreamTest, PlayAndStopWakeTheWriterAtOnce)
{
    TestWave::fullWaits = true;
    ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason)) << reason;
    ASSERT_TRUE(waitFor([] { return TestWave::lastWaitMs.load() == WaveStream::PendingWaitMs; }));
    stream.play();
    ASSERT_TRUE(waitFor([] { return TestWave::positionQueries.load() >= 1; }));
    EXPECT_TRUE(TestWave::lastWaitRaised.load()) << "play left the writer asleep";
    stream.stop();
    EXPECT_TRUE(TestWave::lastWaitRaised.load()) << "stop left the writer asleep";
}

TEST_F(WaveStreamTest, StopLetsTheWriterFinishItsBlockBeforeTheDeviceIsReset)
{
    holdWriterBlock = true;
    startAndPlay();
    TestWave::play(2 * Block);
    ASSERT_TRUE(waitFor([] { return writerInside.load(); }));

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        stream.stop();
        stopped = true;
    });
    ASSERT_TRUE(waitFor([&] { return stream.writerState() == WriterState::StopRequested; }));
    ASSERT_TRUE(waitFor([] { return TestWave::stopPolls.load() >= 2; }));
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(TestWave::resets.load(), 0);

    releaseWriter = true;
    stopper.join();
    EXPECT_EQ(resetsWhenBlockFinished.load(), 0);
    EXPECT_EQ(rendered.load(), 201) << "the writer leaves after the block in progress";
    EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare", "start", "reset", "close"}));
}

TEST_F(WaveStreamTest, StopBeforeTheWriterWasReleasedEndsIt)
{
    ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason)) << reason;
    stream.stop();
    EXPECT_EQ(rendered.load(), 200);
    EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare", "reset", "close"}));
}

// A device that fails for good stands still. The stream says so with the
// device's reason; the writer keeps to its long sleeps rather than polling
// the dead position, and stop still ends it.
TEST_F(WaveStreamTest, AFailedDeviceIsReportedWhileTheWriterSleepsOnUntilStop)
{
    TestWave::fullWaits = true;
    EXPECT_FALSE(stream.failed(reason, sizeof reason)) << "nothing open yet";
    startAndPlay();
    TestWave::play(4 * Block);
    ASSERT_TRUE(waitUntilCaughtUp());
    EXPECT_FALSE(stream.failed(reason, sizeof reason));

    TestWave::failed = true;
    ASSERT_TRUE(stream.failed(reason, sizeof reason));
    EXPECT_STREQ(reason, "the test device failed");
    const uint32_t queries = TestWave::positionQueries.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(TestWave::positionQueries.load() - queries, 2u) << "the writer polls a dead device";

    stream.stop();
    EXPECT_EQ(TestWave::calls, (std::vector<std::string>{"open", "prepare", "start", "reset", "close"}));
    EXPECT_FALSE(stream.failed(reason, sizeof reason)) << "the device is closed";
}

// The device runs past everything written. The writer must not sleep on the
// huge unsigned difference: it picks up at a block boundary just ahead of the
// play position and the stream goes on.
TEST_F(WaveStreamTest, RecoversFromAnUnderrunAheadOfThePlayPosition)
{
    startAndPlay();
    TestWave::play(2 * Block);
    ASSERT_TRUE(waitUntilCaughtUp());
    const int32_t before = rendered.load();
    TestWave::skip(static_cast<uint32_t>(writtenThrough()) + 10000 - TestWave::played.load());
    const uint32_t skippedTo = TestWave::played.load();

    ASSERT_TRUE(waitFor([&] { return rendered.load() > before; }));
    const BlockRecord& resumed = records[static_cast<size_t>(before)];
    EXPECT_EQ(resumed.framesWritten % Block, 0);
    EXPECT_GE(resumed.framesWritten, static_cast<int32_t>(skippedTo));
    EXPECT_LE(resumed.framesWritten - static_cast<int32_t>(skippedTo), 2 * Block);

    ASSERT_TRUE(waitUntilCaughtUp());
    const uint32_t stale = static_cast<uint32_t>(resumed.framesWritten) - skippedTo;
    const size_t heardBefore = TestWave::heard.size() / 2;
    TestWave::play(stale + 50000);
    for (uint32_t i = 0; i < 50000; ++i)
        ASSERT_EQ(heardIndex(heardBefore + stale + i), static_cast<uint32_t>(resumed.framesWritten) + i);
    stream.stop();
    EXPECT_EQ(TestWave::resets.load(), 1);
}

// The caller starts the stream without flushing denormals, as a Windows
// thread does (and the writer, created from it, inherits that on Linux): the
// stream must flush on both rendering threads, and only while they render.
TEST_F(WaveStreamTest, RendersEveryBlockWithDenormalsFlushed)
{
    const NotFlushing notFlushing;

    startAndPlay();
    EXPECT_FALSE(FlushDenormals::active()) << "the caller's state comes back after the pre-render";
    TestWave::play(4 * Block);
    ASSERT_TRUE(waitFor([] { return rendered.load() >= 203; }));
    stream.stop();

    const int32_t n = rendered.load();
    for (int32_t b = 0; b < n; ++b)
        EXPECT_TRUE(records[static_cast<size_t>(b)].flushing) << "block " << b;
}

TEST_F(WaveStreamTest, FailingToStartLeavesNothingOpen)
{
    struct Case {
        const char* name;
        bool failWake;
        bool failOpen;
        bool failThread;
        std::vector<std::string> calls;
        int32_t rendered;
        const char* reason;
    };
    const Case cases[] = {
        {"wake-up", true, false, false, {}, 0, "cannot create the writer's wake-up"},
        {"device", false, true, false, {"open"}, 0, "the test device refuses"},
        {"thread", false, false, true, {"open", "prepare", "reset", "close"}, 200, "cannot create the writer thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestWave::failWake = c.failWake;
        TestWave::failOpen = c.failOpen;
        TestWave::failThread = c.failThread;
        EXPECT_FALSE(stream.start(&indexFrames, &stream, reason, sizeof reason));
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(TestWave::calls, c.calls);
        EXPECT_EQ(rendered.load(), c.rendered);
        EXPECT_EQ(TestWave::threadsCreated.load(), 0);
        // A stop after a failed start has nothing to wait for.
        stream.stop();
        EXPECT_EQ(TestWave::stopPolls.load(), 0u);

        // The stream is whole again and starts normally.
        TestWave::reset();
        rendered = 0;
        ASSERT_TRUE(stream.start(&indexFrames, &stream, reason, sizeof reason)) << reason;
        stream.play();
        stream.stop();
        EXPECT_EQ(TestWave::calls.back(), "close");
    }
}

}  // namespace
