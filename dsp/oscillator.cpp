#include "dsp/oscillator.h"

#include "dsp/engine_constants.h"
#include "dsp/numeric.h"
#include "dsp/own_maths.h"
#include "dsp/own_maths_lanes.h"
#include "dsp/simd.h"

namespace {

// Sample indices are counted in float, one by one; up to 2^24 every count is
// exact, so the indices of four lanes can be formed directly.
constexpr float ExactCountLimit = 16777216.0f;

}  // namespace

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

// sample() for four consecutive indices, the same operations lane by lane.
LANES_INLINE Floats4 Oscillator::samples(Floats4 n, Floats4 frequency) const
{
    switch (waveform_) {
    case Waveform::Sine: return Sine4(n * (sampleStep_ * frequency * TwoPi) + phase_);
    case Waveform::Triangle: {
        const Floats4 period = 1.0f / frequency;
        const Floats4 half = period * 0.5f;
        const Floats4 t = (n + phase_) * sampleStep_ + half * 0.5f;
        const Floats4 r = Remainder4(t, half);
        const Floats4 inverseHalf = 1.0f / half;
        return Remainder4(t, period) < half ? 2.0f * r * inverseHalf - 1.0f : 1.0f - 2.0f * r * inverseHalf;
    }
    case Waveform::Square: {
        const Floats4 period = 1.0f / frequency;
        return Remainder4((n + phase_) * sampleStep_, period) < period * 0.5f ? SplatFloats(1.0f) : SplatFloats(-1.0f);
    }
    default: // Saw
        return 2.0f * Remainder4((n + phase_) * sampleStep_, 1.0f / frequency) * frequency - 1.0f;
    }
}

TARVELUNE_KERNEL void Oscillator::render(float* out, const float* frequencies, int32_t count, float firstIndex) const
{
    if (waveform_ < Waveform::Sine || waveform_ > Waveform::Saw)
        return;
    int32_t i = 0;
    float n = firstIndex;
    if (firstIndex + static_cast<float>(count) <= ExactCountLimit) {
        Floats4 lanes = firstIndex + Floats4{0.0f, 1.0f, 2.0f, 3.0f};
        for (; i + Lanes <= count; i += Lanes) {
            StoreFloats(out + i, samples(lanes, LoadFloats(frequencies + i)));
            lanes = lanes + 4.0f;
        }
        n = firstIndex + static_cast<float>(i);
    }
    for (; i < count; ++i) {
        out[i] = sample(n, frequencies[i]);
        n = n + 1.0f;
    }
}
