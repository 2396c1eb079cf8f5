#include "dsp/oscillator.h"

#include "dsp/engine_constants.h"
#include "dsp/numeric.h"
#include "dsp/own_maths.h"

// The period P = 1/f and half period H are formed per sample, since the
// frequency may change from one sample to the next.
inline float Oscillator::sample(float n, float frequency) const
{
    switch (waveform_) {
    case Waveform::Sine: return Sine(n * (sampleStep_ * frequency * TwoPi) + phase_);
    case Waveform::Triangle: {
        const float period = 1.0f / frequency;
        const float half = period * 0.5f;
        // A quarter period in, so that index 0 sits at 0 on the rising edge.
        const float t = (n + phase_) * sampleStep_ + half * 0.5f;
        const float r = Remainder(t, half);
        const float inverseHalf = 1.0f / half;
        return Remainder(t, period) < half ? 2.0f * r * inverseHalf - 1.0f : 1.0f - 2.0f * r * inverseHalf;
    }
    case Waveform::Square: {
        const float period = 1.0f / frequency;
        return Remainder((n + phase_) * sampleStep_, period) < period * 0.5f ? 1.0f : -1.0f;
    }
    default: // Saw
        return 2.0f * Remainder((n + phase_) * sampleStep_, 1.0f / frequency) * frequency - 1.0f;
    }
}

void Oscillator::render(float* out, const float* frequencies, int32_t count, float firstIndex) const
{
    if (waveform_ < Waveform::Sine || waveform_ > Waveform::Saw)
        return;
    float n = firstIndex;
    for (int32_t i = 0; i < count; ++i) {
        out[i] = sample(n, frequencies[i]);
        n = n + 1.0f;
    }
}
