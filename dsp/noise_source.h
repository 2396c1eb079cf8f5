#pragma once

#include <cstdint>

// The one random generator, shared by every instrument: a Lehmer sequence
// whose order of draws is part of the sound, so there is a single seed for the
// whole process.
class NoiseSource {
public:
    static constexpr int32_t InitialSeed = 1;
    static constexpr uint32_t Multiplier = 16807;

    // One draw strictly between -1 and 1 before rounding to float.
    static float next()
    {
        int32_t& s = active();
        // Unsigned arithmetic gives the wrap-around product without signed overflow.
        s = static_cast<int32_t>(static_cast<uint32_t>(s) * Multiplier);
        return static_cast<float>(s) * Scale;
    }

    // Back to the start of the sequence, for tools and tests that render a song
    // more than once in one process. The player never calls it.
    static void reset() { active() = InitialSeed; }

    static int32_t currentSeed() { return active(); }

    // count draws into left and count into right, alternately (left first):
    // next() 2 count times, eight draws a turn from the seed and its first
    // eight multipliers' powers, the seed read and stored once.
    static void fillPairs(float* left, float* right, int32_t count);

    // Puts the calling thread's sequence (the process's, or the thread's own
    // while a ThreadSeed lives) at seed: the next draw is the one that follows
    // seed. A tool that renders voices on several threads starts each voice
    // where its draws would start in order, and leaves the sequence where the
    // last would end. The player never calls it.
    static void setSeed(int32_t seed) { active() = seed; }

    // The seed after draws more draws from seed: seed times Multiplier to the
    // power draws, modulo 2^32, the power computed by squaring, so a jump of
    // any length costs at most 64 squarings.
    static constexpr int32_t advance(int32_t seed, uint64_t draws)
    {
        uint32_t result = static_cast<uint32_t>(seed);
        uint32_t factor = Multiplier;
        for (; draws != 0; draws >>= 1) {
            if ((draws & 1u) != 0)
                result *= factor;
            factor *= factor;
        }
        return static_cast<int32_t>(result);
    }

#ifndef _WIN32
    // While one lives, the calling thread draws from the given seed instead of
    // the process's: a tool that renders two songs on two threads at once
    // gives each its own sequence, each as it would be alone. The player
    // never makes one.
    class ThreadSeed {
    public:
        explicit ThreadSeed(int32_t& seed) : previous(threadSeed) { threadSeed = &seed; }
        ~ThreadSeed() { threadSeed = previous; }
        ThreadSeed(const ThreadSeed&) = delete;
        ThreadSeed& operator=(const ThreadSeed&) = delete;

    private:
        int32_t* previous = nullptr;
    };
#endif

private:
#ifndef _WIN32
    static int32_t& active() { return threadSeed != nullptr ? *threadSeed : seed; }
    static inline thread_local int32_t* threadSeed = nullptr;
#else
    // MinGW emulates thread-local storage with a call per access; only the
    // player is built for Windows, and it never needs a seed of its own.
    static int32_t& active() { return seed; }
#endif

    static constexpr float Scale = 0x1p-31f;
    static int32_t seed;
};
