/*
 * Turns type, cutoff, resonance and sample step into the biquad's coefficients. Each setter stores
 * its value and recomputes them, and the constructor recomputes once more after cutoff and
 * resonance are stored, since setType's recompute ran first.
 */
#include "dsp/resonant_filter.h"

#include <cmath>

#include "base/engine_constants.h"
#include "dsp/own_maths.h"

ResonantFilter::ResonantFilter(int32_t type, float cutoff, float resonance)
{
    setType(type);
    cutoff_ = cutoff;
    resonance_ = resonance;
    updateCoefficients();
    clearHistory();
}

void ResonantFilter::setType(int32_t t)
{
    type_ = t;
    updateCoefficients();
}

void ResonantFilter::setCutoff(float hz)
{
    cutoff_ = hz;
    updateCoefficients();
}

void ResonantFilter::setResonance(float r)
{
    resonance_ = r;
    updateCoefficients();
}

// Types other than the two responses keep the last coefficients, so an unknown
// type goes on filtering with them.
void ResonantFilter::updateCoefficients()
{
    // w is pi times the cutoff over the sample rate. Low-pass takes c = cot w and high-pass c =
    // tan w, so one set of formulas below serves both.
    const float w = cutoff_ * sampleStep_ * Pi;
    float c;
    if (type_ == FilterType::LowPass)
        c = 1.0f / Tangent(w);
    else if (type_ == FilterType::HighPass)
        c = Tangent(w);
    else
        return;

    const float warpSquared = c * c;
    const float r = resonance_;
    // a divides every coefficient by the denominator's leading term c^2 + r c + 1, so that a0 is
    // one.
    const float a = 1.0f / ((c * r + warpSquared) + 1.0f);
    Coefficients<float>& k = coefficients_;
    k.b0 = a;
    k.b1 = type_ == FilterType::LowPass ? 2.0f * a : -2.0f * a;
    k.b2 = a;
    k.a1 = type_ == FilterType::LowPass ? 2.0f * a * (1.0f - warpSquared) : 2.0f * a * (warpSquared - 1.0f);
    k.a2 = a * (1.0f - c * r + warpSquared);
}
