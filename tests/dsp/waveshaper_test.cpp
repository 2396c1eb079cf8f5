/*
 * Checks Waveshaper: the identity when the threshold is at or below Floor, negative or NaN, and
 * for inputs below the threshold; above it, a tangent curve that is continuous at the threshold
 * and is held at plus or minus one when the threshold is 1.
 */
#include "dsp/waveshaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

Waveshaper WithThreshold(float threshold)
{
    Waveshaper shaper;
    shaper.setThreshold(threshold);
    return shaper;
}

TEST(Waveshaper, OffAtTheFloorOrBelowAndBelowTheThreshold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float threshold : {0.0f, Waveshaper::Floor, -0.5f, nan}) {
        const Waveshaper shaper = WithThreshold(threshold);
        for (float x : {0.0f, 0.3f, -0.9f, 1.0f, -4.0f})
            EXPECT_EQ(shaper.process(x), x) << "threshold " << threshold << " x " << x;
    }
    const Waveshaper shaper = WithThreshold(0.5f);
    // The value just under 0.5 shows that the identity holds right up to the threshold.
    for (float x : {0.0f, 0.25f, -0.4999f, std::nextafter(0.5f, 0.0f)})
        EXPECT_EQ(shaper.process(x), x) << x;
}

TEST(Waveshaper, BendsAlongTheTangentAboveTheThreshold)
{
    struct Case { float threshold, x, expected; };
    // Above threshold t, the output is t + (1 - t) tan((|x| - t)/(1 - t)) with the sign of x; for
    // t = 0.2 and x = 0.6, the ratio is 0.4/0.8 = 0.5, which gives 0.2 + 0.8 tan 0.5.
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f},  // continuous at the threshold
        {0.5f, 1.0f, static_cast<float>(0.5 + 0.5 * std::tan(1.0))},
        {0.5f, -1.0f, static_cast<float>(-(0.5 + 0.5 * std::tan(1.0)))},
        {0.2f, 0.6f, static_cast<float>(0.2 + 0.8 * std::tan(0.5))},
        {0.2f, -0.6f, static_cast<float>(-(0.2 + 0.8 * std::tan(0.5)))},
        // No room above a threshold of 1: held there, either side.
        {1.0f, 1.0f, 1.0f},
        {1.0f, 3.0f, 1.0f},
        {1.0f, -2.0f, -1.0f},
        {1.0f, 0.75f, 0.75f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WithThreshold(c.threshold).process(c.x), c.expected) << c.threshold << " " << c.x;
}

}  // namespace
