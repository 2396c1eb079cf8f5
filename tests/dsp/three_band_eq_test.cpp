/*
 * Checks ThreeBandEq: its defaults and low-band coefficient, the pass-through while disabled, the
 * three-sample delay at unit gains, each band alone, and the drift of the poles on silence. Settle
 * drives a constant input long enough to read the settled output.
 */
#include "dsp/three_band_eq.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ThreeBandEq, DefaultsAndCoefficients)
{
    ThreeBandEq eq;
    EXPECT_EQ(eq.enabled(), 0);
    EXPECT_EQ(eq.lowFrequency(), 800.0f);
    EXPECT_EQ(eq.highFrequency(), 5000.0f);
    EXPECT_FLOAT_EQ(eq.lowCoefficient(), 0.11391900f);
    EXPECT_FLOAT_EQ(eq.highCoefficient(), 0.69741118f);

    // The low coefficient follows 2 sin(pi f / rate), so it is recomputed when the sample rate
    // changes.
    eq.setSampleRate(22050.0f);
    EXPECT_FLOAT_EQ(eq.lowCoefficient(), 2.0f * std::sin(3.1415927f * 800.0f / 22050.0f));
}

TEST(ThreeBandEq, DisabledPassesThroughAndFreezesItsState)
{
    ThreeBandEq eq;
    for (float x : {0.25f, -3.0f, 1e-30f})
        EXPECT_EQ(eq.process(x), x);
    // While disabled, processing writes neither the delay line nor the poles.
    EXPECT_EQ(eq.delayLine()[0], 0.0f);
    EXPECT_EQ(eq.lowPoles()[0], 0.0f);

    eq.setEnabled(1);
    eq.process(1.0f);
    const float pole = eq.lowPoles()[0];
    eq.setEnabled(0);
    EXPECT_EQ(eq.process(0.5f), 0.5f);
    EXPECT_EQ(eq.lowPoles()[0], pole);
    EXPECT_EQ(eq.delayLine()[0], 1.0f);
    // setEnabled keeps only the low byte, so 0x100 reads back as disabled.
    eq.setEnabled(0x100); // only the low byte counts
    EXPECT_EQ(eq.enabled(), 0);
}

TEST(ThreeBandEq, UnitGainsDelayTheInputByThreeSamples)
{
    ThreeBandEq eq;
    eq.setEnabled(1);
    const float in[] = {1.0f, 0.5f, -0.25f, 0.75f, 0.0f, 0.0f, 0.0f};
    // With the default gains every sample comes out three samples late, and the first three
    // outputs are zero.
    const float out[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.5f, -0.25f, 0.75f};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(eq.process(in[i]), out[i], 1e-6f) << i;
}

float Settle(ThreeBandEq& eq, float input)
{
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i)
        y = eq.process(input);
    return y;
}

TEST(ThreeBandEq, BandsIsolateUnderTheirGains)
{
    ThreeBandEq low;
    low.setEnabled(1);
    low.setMidGain(0.0f);
    low.setHighGain(0.0f);
    // No delay on the low band: the first output is the low cascade itself.
    EXPECT_EQ(low.process(1.0f), low.lowPoles()[3]);
    // With only the low band left, a constant settles to unit gain; with only the high band left,
    // it settles to zero.
    EXPECT_NEAR(Settle(low, 1.0f), 1.0f, 1e-4f);

    ThreeBandEq high;
    high.setEnabled(1);
    high.setLowGain(0.0f);
    high.setMidGain(0.0f);
    EXPECT_NEAR(Settle(high, 1.0f), 0.0f, 1e-4f);

    // Gain changes leave the poles undisturbed.
    const float pole = high.lowPoles()[2];
    high.setLowGain(5.0f);
    high.setMidGain(5.0f);
    high.setHighGain(5.0f);
    EXPECT_EQ(high.lowPoles()[2], pole);
}

TEST(ThreeBandEq, PolesDriftTowardTheOffsetOnSilence)
{
    ThreeBandEq eq;
    eq.setEnabled(1);
    Settle(eq, 0.0f);
    // On silence each low pole settles near PoleOffset divided by the low coefficient, and the
    // last one in the cascade stays positive.
    const float expected = ThreeBandEq::PoleOffset / eq.lowCoefficient();
    EXPECT_NEAR(eq.lowPoles()[0], expected, expected * 1e-3f);
    EXPECT_GT(eq.lowPoles()[3], 0.0f);
}

} // namespace
