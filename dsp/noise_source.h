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
        // Unsigned arithmetic gives the wrap-around product without signed overflow.
        seed = static_cast<int32_t>(static_cast<uint32_t>(seed) * Multiplier);
        return static_cast<float>(seed) * Scale;
    }

    // Back to the start of the sequence, for tools and tests that render a song
    // more than once in one process. The player never calls it.
    static void reset() { seed = InitialSeed; }

    static int32_t currentSeed() { return seed; }

private:
    static constexpr float Scale = 0x1p-31f;
    static int32_t seed;
};
