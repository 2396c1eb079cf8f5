#pragma once

#include <cstdint>

// The one random generator, shared by every instrument of a song: a Lehmer
// sequence whose order of draws is part of the sound. A value: the player
// owns the song's sequence and hands it to each voice in turn, so the voices
// draw from it in voice order and a second song in the same process has a
// sequence of its own.
class NoiseSource {
public:
    static constexpr int32_t InitialSeed = 1;
    static constexpr uint32_t Multiplier = 16807;

    // The start of the sequence.
    constexpr NoiseSource() = default;
    // The sequence after seed: the next draw is the one that follows seed.
    explicit constexpr NoiseSource(int32_t seed) : seed_(seed) {}

    // One draw strictly between -1 and 1 before rounding to float.
    float next()
    {
        // Unsigned arithmetic gives the wrap-around product without signed overflow.
        seed_ = static_cast<int32_t>(static_cast<uint32_t>(seed_) * Multiplier);
        return static_cast<float>(seed_) * Scale;
    }

    // The last draw's seed (InitialSeed before the first draw).
    constexpr int32_t seed() const { return seed_; }

    // count draws into left and count into right, alternately (left first):
    // next() 2 count times, eight draws a turn from the seed and its first
    // eight multipliers' powers, the seed read and stored once.
    void fillPairs(float* left, float* right, int32_t count);

    // This sequence draws later: where it will be after draws more draws, so
    // that voices rendered apart can each start where their draws fall.
    constexpr NoiseSource ahead(uint64_t draws) const { return NoiseSource(advance(seed_, draws)); }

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

private:
    static constexpr float Scale = 0x1p-31f;
    int32_t seed_ = InitialSeed;
};
