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

// sample() for four consecutive indices, the same operations lane by lane;
// ok flags the lanes that are final (the rest take sample()).
template <int32_t Shape>
LANES_INLINE Floats4 Oscillator::samples(Floats4 n, Floats4 frequency, Ints4& ok) const
{
    if constexpr (Shape == Waveform::Sine) {
        return SineLanes(n * (sampleStep_ * frequency * TwoPi) + phase_, ok);
    } else if constexpr (Shape == Waveform::Triangle) {
        const Floats4 period = 1.0f / frequency;
        const Floats4 half = period * 0.5f;
        const Floats4 t = (n + phase_) * sampleStep_ + half * 0.5f;
        Ints4 okHalf, okPeriod;
        const Floats4 r = RemainderLanes(t, half, okHalf);
        const Floats4 inverseHalf = 1.0f / half;
        const Floats4 wave = RemainderLanes(t, period, okPeriod) < half ? 2.0f * r * inverseHalf - 1.0f
                                                                         : 1.0f - 2.0f * r * inverseHalf;
        ok = okHalf & okPeriod;
        return wave;
    } else if constexpr (Shape == Waveform::Square) {
        const Floats4 period = 1.0f / frequency;
        return RemainderLanes((n + phase_) * sampleStep_, period, ok) < period * 0.5f ? SplatFloats(1.0f)
                                                                                       : SplatFloats(-1.0f);
    } else {
        return 2.0f * RemainderLanes((n + phase_) * sampleStep_, 1.0f / frequency, ok) * frequency - 1.0f;
    }
}

// Eight samples a turn, two independent vectors, so that one's long chain of
// dependent operations overlaps the other's.
template <int32_t Shape>
LANES_INLINE int32_t Oscillator::renderLanes(float* out, const float* frequencies, int32_t count,
                                             float firstIndex) const
{
    Floats4 n = firstIndex + Floats4{0.0f, 1.0f, 2.0f, 3.0f};
    int32_t i = 0;
    for (; i + 2 * Lanes <= count; i += 2 * Lanes) {
        Ints4 okFirst, okSecond;
        Floats4 first = samples<Shape>(n, LoadFloats(frequencies + i), okFirst);
        Floats4 second = samples<Shape>(n + 4.0f, LoadFloats(frequencies + i + Lanes), okSecond);
        if (!AllLanes(okFirst & okSecond)) {
            for (int32_t k = 0; k < Lanes; ++k) {
                if (okFirst[k] == 0)
                    first[k] = sample(n[k], frequencies[i + k]);
                if (okSecond[k] == 0)
                    second[k] = sample(n[k] + 4.0f, frequencies[i + Lanes + k]);
            }
        }
        StoreFloats(out + i, first);
        StoreFloats(out + i + Lanes, second);
        n = n + 8.0f;
    }
    return i;
}

TARVELUNE_KERNEL void Oscillator::render(float* out, const float* frequencies, int32_t count, float firstIndex) const
{
    if (!writes())
        return;
    int32_t i = 0;
    if (firstIndex + static_cast<float>(count) <= ExactCountLimit) {
        switch (waveform_) {
        case Waveform::Sine: i = renderLanes<Waveform::Sine>(out, frequencies, count, firstIndex); break;
        case Waveform::Triangle: i = renderLanes<Waveform::Triangle>(out, frequencies, count, firstIndex); break;
        case Waveform::Square: i = renderLanes<Waveform::Square>(out, frequencies, count, firstIndex); break;
        default: i = renderLanes<Waveform::Saw>(out, frequencies, count, firstIndex); break;
        }
    }
    float n = firstIndex + static_cast<float>(i);
    for (; i < count; ++i) {
        out[i] = sample(n, frequencies[i]);
        n = n + 1.0f;
    }
}
