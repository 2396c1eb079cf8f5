#include "dsp/noise_source.h"

#include <gtest/gtest.h>

namespace {

TEST(NoiseSource, FirstDrawsOfAFreshSequence)
{
    NoiseSource::reset();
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
        EXPECT_EQ(NoiseSource::next(), d.value);
        EXPECT_EQ(NoiseSource::currentSeed(), d.seed);
    }
}

TEST(NoiseSource, RepeatsAfterTwoToTheTwentyNinthDrawsAndNeverDrawsZero)
{
    NoiseSource::reset();
    const float first = NoiseSource::next();
    bool sawZero = false;
    for (uint32_t i = 1; i < (1u << 29); ++i)
        sawZero |= NoiseSource::next() == 0.0f;
    EXPECT_FALSE(sawZero);
    EXPECT_EQ(NoiseSource::next(), first);
    EXPECT_EQ(NoiseSource::currentSeed(), 16807);
    NoiseSource::reset();
}

} // namespace
