/*
 * Turns the two cutoff frequencies into the cascades' pole coefficients. Each setter stores its
 * value and recomputes both coefficients, leaving gains and history as they are; the constructor
 * starts at 800 Hz, 5000 Hz, unit gains, disabled.
 */
#include "dsp/three_band_eq.h"

#include "dsp/own_maths.h"

#include "base/engine_constants.h"

ThreeBandEq::ThreeBandEq()
{
    enabled_ = 0;
    lowFrequency_ = 800.0f;
    highFrequency_ = 5000.0f;
    sampleRate_ = SampleRateHz;
    coefficients_.lowGain = 1.0f;
    coefficients_.midGain = 1.0f;
    coefficients_.highGain = 1.0f;
    updateCoefficients();
}

void ThreeBandEq::setLowFrequency(float hz)
{
    lowFrequency_ = hz;
    updateCoefficients();
}

void ThreeBandEq::setHighFrequency(float hz)
{
    highFrequency_ = hz;
    updateCoefficients();
}

void ThreeBandEq::setSampleRate(float hz)
{
    sampleRate_ = hz;
    updateCoefficients();
}

void ThreeBandEq::updateCoefficients()
{
    // Both coefficients depend on the sample rate, so a rate change recomputes both cutoffs.
    const float k = 1.0f / sampleRate_;
    coefficients_.low = 2.0f * Sine(lowFrequency_ * k * Pi);
    coefficients_.high = 2.0f * Sine(highFrequency_ * k * Pi);
}
