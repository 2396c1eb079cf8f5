#include "dsp/three_band_eq.h"

#include "dsp/own_maths.h"

#include "dsp/engine_constants.h"

ThreeBandEq::ThreeBandEq()
{
    enabled_ = 0;
    lowFrequency_ = 800.0f;
    highFrequency_ = 5000.0f;
    sampleRate_ = SampleRateHz;
    lowGain_ = 1.0f;
    midGain_ = 1.0f;
    highGain_ = 1.0f;
    updateCoefficients();
    for (float& pole : lowPoles_)
        pole = 0.0f;
    for (float& pole : highPoles_)
        pole = 0.0f;
    for (float& sample : delayLine_)
        sample = 0.0f;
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
    const float k = 1.0f / sampleRate_;
    lowCoefficient_ = 2.0f * Sine(lowFrequency_ * k * Pi);
    highCoefficient_ = 2.0f * Sine(highFrequency_ * k * Pi);
}
