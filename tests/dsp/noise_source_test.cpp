#include "dsp/noise_source.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NoiseSource, FirstDrawsOfAFreshSequence)
{
    NoiseSource noise;
    EXPECT_EQ(noise.seed(), NoiseSource::InitialSeed);
    struct Draw { int32_t seed; float value; };
    const Draw draws[] = {
        {16807, 7.8263693e-6f},
        {282475249, 0.13153780f},
        {1622647863, 0.75560427f},
        {-1199696159, -0.55865204f},
        {1578110407, 0.73486495f},
        {1878557649, 0.87477160f},
    };
    for (const Draw& d : draws) {
        EXPECT_EQ(noise.next(), d.value);
        EXPECT_EQ(noise.seed(), d.seed);
    }
    // A source made at a seed goes on as the one that reached it.
    NoiseSource resumed(draws[2].seed);
    EXPECT_EQ(resumed.next(), draws[3].value);
}

TEST(NoiseSource, AdvanceJumpsAsManyDrawsAsDrawingThemOneByOne)
{
    for (const int32_t start : {NoiseSource::InitialSeed, 16807, -1199696159, 0x7fffffff, -0x7fffffff - 1, 2, 0}) {
        const NoiseSource from(start);
        NoiseSource noise(start);
        for (uint64_t draws = 0; draws <= 3000; ++draws) {
            ASSERT_EQ(NoiseSource::advance(start, draws), noise.seed()) << start << " " << draws;
            ASSERT_EQ(from.ahead(draws).seed(), noise.seed()) << start << " " << draws;
            noise.next();
        }
    }
    // Jumps add up, and the sequence of an odd seed repeats after 2^29 draws.
    const int32_t seed = -1199696159;
    EXPECT_EQ(NoiseSource::advance(NoiseSource::advance(seed, 123456789), 987654321),
              NoiseSource::advance(seed, 123456789 + 987654321));
    EXPECT_EQ(NoiseSource::advance(seed, uint64_t{1} << 29), seed);
    EXPECT_EQ(NoiseSource::advance(seed, (uint64_t{1} << 40) + 5), NoiseSource::advance(seed, 5));
    static_assert(NoiseSource::advance(NoiseSource::InitialSeed, 2) == 282475249, "usable at compile time");
    static_assert(NoiseSource().ahead(2).seed() == 282475249, "usable at compile time");
}

TEST(NoiseSource, RepeatsAfterTwoToTheTwentyNinthDrawsAndNeverDrawsZero)
{
    NoiseSource noise;
    const float first = noise.next();
    bool sawZero = false;
    for (uint32_t i = 1; i < (1u << 29); ++i)
        sawZero |= noise.next() == 0.0f;
    EXPECT_FALSE(sawZero);
    EXPECT_EQ(noise.next(), first);
    EXPECT_EQ(noise.seed(), 16807);
}

} // namespace

// fillPairs is next() twice per sample, left then right, and leaves the
// sequence where those draws would: counts below, at and past a turn of
// eight draws, and an odd tail.
TEST(NoiseSource, FillPairsDrawsAsNextDoes)
{
    for (int32_t count : {0, 1, 3, 4, 5, 8, 882, 1001}) {
        NoiseSource noise;
        for (int32_t k = 0; k < count % 7; ++k)
            noise.next();
        NoiseSource oneByOne = noise;
        std::vector<float> left(count), right(count);
        noise.fillPairs(left.data(), right.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(left[i], oneByOne.next()) << "count " << count << " sample " << i;
            ASSERT_EQ(right[i], oneByOne.next()) << "count " << count << " sample " << i;
        }
        EXPECT_EQ(noise.seed(), oneByOne.seed()) << "count " << count;
    }
}
