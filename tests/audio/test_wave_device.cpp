/*
 * Implements the wave platform over TestWave's static state, so a test moves the play position by
 * hand or with a clock thread. The device functions record their names in calls, and
 * prepareWaveRing keeps the ring pointer and size. play() and skip() move a frame cursor through
 * that ring and add to played, which wavePlayedFrames returns. startWaveLoop runs the clock only
 * after useClock has given it frames, and resetWaveDevice stops and joins the clock before noting
 * playedAtReset. Threads and wake-ups are real std::thread and condition_variable objects whose
 * creation the fail flags can refuse.
 */
#include "tests/audio/test_wave_device.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/wave_platform.h"
#include "audio/wave_stream.h"

std::atomic<bool> TestWave::failOpen{false};
std::atomic<bool> TestWave::failThread{false};
std::atomic<bool> TestWave::failWake{false};
std::atomic<bool> TestWave::fullWaits{false};
std::atomic<bool> TestWave::failed{false};
std::vector<std::string> TestWave::calls;
std::atomic<int32_t> TestWave::resets{0};
std::atomic<int32_t> TestWave::threadsCreated{0};
std::atomic<uint32_t> TestWave::played{0};
std::atomic<uint32_t> TestWave::positionQueries{0};
std::atomic<uint32_t> TestWave::stopPolls{0};
std::atomic<uint32_t> TestWave::lastWaitMs{0};
std::atomic<bool> TestWave::lastWaitRaised{false};
uint32_t TestWave::playedAtReset = 0;
const int16_t* TestWave::ring = nullptr;
uint32_t TestWave::ringBytes = 0;
std::vector<int16_t> TestWave::heard;

namespace {

// Counts stereo frames, not samples or bytes, and TestWave::reset() sets it back to zero.
uint32_t cursor = 0;  // frame index in the ring
uint32_t clockFrames = 0;
uint32_t clockTickMs = 0;
void (*clockBeforeRead)() = nullptr;
std::thread clockThread;
std::atomic<bool> clockRunning{false};

void runClock()
{
    // While failed is set the clock plays nothing but keeps looping until resetWaveDevice clears
    // clockRunning.
    while (clockRunning.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(clockTickMs));
        if (TestWave::failed.load())
            continue;
        // The hook runs on the clock thread just before play() reads the ring.
        if (clockBeforeRead != nullptr)
            clockBeforeRead();
        TestWave::play(clockFrames);
    }
}

}  // namespace

void TestWave::reset()
{
    failOpen = false;
    failThread = false;
    failWake = false;
    fullWaits = false;
    failed = false;
    calls.clear();
    resets = 0;
    threadsCreated = 0;
    played = 0;
    positionQueries = 0;
    stopPolls = 0;
    lastWaitMs = 0;
    lastWaitRaised = false;
    playedAtReset = 0;
    ring = nullptr;
    ringBytes = 0;
    heard.clear();
    cursor = 0;
    clockFrames = 0;
    clockTickMs = 0;
    clockBeforeRead = nullptr;
}

void TestWave::play(uint32_t frames)
{
    // Each frame is two int16 samples, or four bytes. For example, 705600 bytes give 176400
    // frames.
    const uint32_t ringFrames = ringBytes / 4;
    for (uint32_t i = 0; i < frames; ++i) {
        heard.push_back(ring[2 * cursor]);
        heard.push_back(ring[2 * cursor + 1]);
        cursor = cursor + 1 == ringFrames ? 0 : cursor + 1;
    }
    played.store(played.load() + frames);
}

void TestWave::skip(uint32_t frames)
{
    // The sum is formed in 64 bits so a large skip cannot wrap before the modulo.
    cursor = static_cast<uint32_t>((cursor + static_cast<uint64_t>(frames)) % (ringBytes / 4));
    played.store(played.load() + frames);
}

void TestWave::useClock(uint32_t framesPerTick, uint32_t tickMs, void (*beforeRead)())
{
    clockFrames = framesPerTick;
    clockTickMs = tickMs;
    clockBeforeRead = beforeRead;
}

struct WaveDevice {
    int32_t unused = 0;
};

namespace {
WaveDevice theDevice;
}

WaveDevice* openWaveDevice(char* reason, uint32_t reasonBytes)
{
    TestWave::calls.push_back("open");
    if (TestWave::failOpen) {
        std::strncpy(reason, "the test device refuses", reasonBytes - 1);
        // strncpy leaves the text unterminated when it is cut short, so the last byte is set
        // explicitly.
        reason[reasonBytes - 1] = 0;
        return nullptr;
    }
    return &theDevice;
}

void prepareWaveRing(WaveDevice*, void* ring, uint32_t ringBytes)
{
    TestWave::calls.push_back("prepare");
    TestWave::ring = static_cast<const int16_t*>(ring);
    TestWave::ringBytes = ringBytes;
}

int32_t startWaveLoop(WaveDevice*)
{
    TestWave::calls.push_back("start");
    // With no frames per tick there is no clock, and only the test moves the position.
    if (clockFrames > 0) {
        clockRunning = true;
        clockThread = std::thread(&runClock);
    }
    return 0;
}

uint32_t wavePlayedFrames(WaveDevice*)
{
    TestWave::positionQueries.fetch_add(1);
    return TestWave::played.load();
}

bool waveDeviceFailed(WaveDevice*, char* reason, uint32_t reasonBytes)
{
    if (!TestWave::failed.load())
        return false;
    std::snprintf(reason, reasonBytes, "the test device failed");
    return true;
}

void resetWaveDevice(WaveDevice*)
{
    TestWave::calls.push_back("reset");
    // The joinable check makes a reset without a running clock skip the join.
    if (clockThread.joinable()) {
        clockRunning = false;
        clockThread.join();
    }
    // Taken after the clock has stopped, so played no longer moves past this snapshot.
    TestWave::playedAtReset = TestWave::played.load();
    TestWave::resets.fetch_add(1);
}

void closeWaveDevice(WaveDevice*)
{
    TestWave::calls.push_back("close");
}

struct WaveThread {
    std::thread thread;
};

WaveThread* createWaveThread(WaveThreadRoutine routine, void* argument)
{
    if (TestWave::failThread)
        return nullptr;
    TestWave::threadsCreated.fetch_add(1);
    return new WaveThread{std::thread(routine, argument)};
}

void releaseWaveThread(WaveThread* thread)
{
    // Blocks until the routine has returned, then frees the handle.
    thread->thread.join();
    delete thread;
}

void sleepMilliseconds(uint32_t milliseconds)
{
    // Only sleeps of exactly StopPollMs are counted.
    if (milliseconds == WaveStream::StopPollMs)
        TestWave::stopPolls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

struct WaveWake {
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
};

WaveWake* createWaveWake()
{
    if (TestWave::failWake)
        return nullptr;
    return new WaveWake;
}

void raiseWaveWake(WaveWake* wake)
{
    {
        const std::lock_guard<std::mutex> lock(wake->mutex);
        // The flag is set under the lock before the notify, so a waiter that checks it cannot miss
        // the raise.
        wake->raised = true;
    }
    wake->changed.notify_one();
}

void waitWaveWake(WaveWake* wake, uint32_t milliseconds)
{
    TestWave::lastWaitMs = milliseconds;
    // Without fullWaits a wait lasts at most one millisecond, while lastWaitMs still records what
    // was asked.
    const uint32_t length = TestWave::fullWaits ? milliseconds : std::min(milliseconds, 1u);
    std::unique_lock<std::mutex> lock(wake->mutex);
    const bool raised =
        wake->changed.wait_for(lock, std::chrono::milliseconds(length), [wake] { return wake->raised; });
    // Clearing the flag makes each raise end one wait; a raise that comes before a wait ends the
    // next wait at once.
    wake->raised = false;
    TestWave::lastWaitRaised = raised;
}

void destroyWaveWake(WaveWake* wake)
{
    delete wake;
}
