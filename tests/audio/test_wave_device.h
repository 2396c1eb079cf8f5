#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The wave platform for tests: a device whose play position the test moves,
// threads and wake-ups that can be made to fail, and counted sleeps. Device
// calls other than the position query come from the thread that owns the
// stream.
//
// A wait on a wake-up lasts at most a millisecond unless fullWaits is set: the
// position moves when the test says, not with time, so the writer only needs
// to look again promptly. What it asked for is kept.
struct TestWave {
    // A closed device, nothing played, nothing failing, no clock.
    static void reset();

    static std::atomic<bool> failOpen;
    static std::atomic<bool> failThread;
    static std::atomic<bool> failWake;
    static std::atomic<bool> fullWaits;
    // Once set, the device reports itself failed ("the test device failed")
    // and the clock plays no more, as with a device gone away.
    static std::atomic<bool> failed;

    // Device operations in call order: "open", "prepare", "start", "reset", "close".
    static std::vector<std::string> calls;
    static std::atomic<int32_t> resets;
    static std::atomic<int32_t> threadsCreated;

    static std::atomic<uint32_t> played;          // what the position query answers
    static std::atomic<uint32_t> positionQueries;
    static std::atomic<uint32_t> stopPolls;       // sleeps of WaveStream::StopPollMs
    static std::atomic<uint32_t> lastWaitMs;      // what the last wait on a wake-up asked for
    static std::atomic<bool> lastWaitRaised;      // whether a raise ended it, rather than time
    static uint32_t playedAtReset;

    static const int16_t* ring;
    static uint32_t ringBytes;

    // Plays frames as the device does: appends them from the ring at the
    // cursor to heard, wrapping at the end, then moves the position on.
    static void play(uint32_t frames);
    // The device runs past frames without anyone hearing them (an underrun).
    static void skip(uint32_t frames);
    static std::vector<int16_t> heard;            // interleaved left, right

    // From startWaveLoop until resetWaveDevice a clock thread plays
    // framesPerTick every tickMs. beforeRead runs before each read of the ring.
    static void useClock(uint32_t framesPerTick, uint32_t tickMs, void (*beforeRead)());
};
