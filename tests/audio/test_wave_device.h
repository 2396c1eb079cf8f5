#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The wave platform for tests: a device whose play position the test moves,
// threads that can be made to fail, and counted sleeps. Device calls other
// than the position query come from the thread that owns the stream.
struct TestWave {
    // A closed device, nothing played, nothing failing, no clock.
    static void reset();

    static std::atomic<bool> failOpen;
    static std::atomic<bool> failThread;

    // Device operations in call order: "open", "prepare", "start", "reset", "close".
    static std::vector<std::string> calls;
    static std::atomic<int32_t> resets;
    static std::atomic<int32_t> threadsCreated;

    static std::atomic<uint32_t> played;          // what the position query answers
    static std::atomic<uint32_t> positionQueries;
    static std::atomic<uint32_t> stopPolls;       // sleeps of 50 ms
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
