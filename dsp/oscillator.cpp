#include "dsp/oscillator.h"

#include <type_traits>

#include "base/engine_constants.h"
#include "base/float_bits.h"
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

namespace {

template <class F>
LANES_INLINE Oscillator::Periods<F> PeriodsOf(F frequency)
{
    Oscillator::Periods<F> p;
    p.frequency = frequency;
    p.period = 1.0f / frequency;
    p.inverseBelow = ToDoubles(frequency * (1.0f - 0x1p-22f));
    return p;
}

// One frequency's periods throughout, or each vector's own.
template <class F, class Mode>
LANES_INLINE Oscillator::Periods<F> PeriodsAt(const Oscillator::Periods<F>& still, const float* frequencies, Mode mode)
{
    if (mode == Oscillator::LaneMode::Still)
        return still;
    return PeriodsOf(LoadFloats<F>(frequencies));
}

// Remainder of phases by periods (or halves) in lanes: flagged per lane, or
// with no check in range.
template <class F, class Mode>
LANES_INLINE F PhaseRemainder(F t, F divisor, DoublesOf<F> inverseBelow, IntsOf<F>& ok, Mode mode)
{
    if (mode == Oscillator::LaneMode::Checked)
        return RemainderLanes(t, divisor, ok);
    ok = ~IntsOf<F>{};
    return RemainderBelowInverseLanes(t, divisor, inverseBelow);
}

template <int32_t Shape>
using FixedShape = std::integral_constant<int32_t, Shape>;
template <Oscillator::LaneMode Mode>
using FixedMode = std::integral_constant<Oscillator::LaneMode, Mode>;

}  // namespace

// sample() for consecutive indices, the same operations lane by lane; ok
// flags the lanes that are final (the rest take sample()).
template <class F, class Shape, class Mode>
LANES_INLINE F Oscillator::samples(F n, const Periods<F>& p, IntsOf<F>& ok, Shape shape, Mode mode) const
{
    if (shape == Waveform::Sine)
        return SineLanes(n * (sampleStep_ * p.frequency * TwoPi) + phase_, ok);
    if (shape == Waveform::Triangle) {
        const F half = p.period * 0.5f;
        const F t = (n + phase_) * sampleStep_ + half * 0.5f;
        IntsOf<F> okHalf, okPeriod;
        const F r = PhaseRemainder(t, half, p.inverseBelow * 2.0, okHalf, mode);
        const F inverseHalf = 1.0f / half;
        const F wave = PhaseRemainder(t, p.period, p.inverseBelow, okPeriod, mode) < half
                           ? 2.0f * r * inverseHalf - 1.0f
                           : 1.0f - 2.0f * r * inverseHalf;
        ok = okHalf & okPeriod;
        return wave;
    }
    // Square and saw: the phase's remainder by the period.
    const F r = PhaseRemainder((n + phase_) * sampleStep_, p.period, p.inverseBelow, ok, mode);
    if (shape == Waveform::Square)
        return r < p.period * 0.5f ? SplatFloats<F>(1.0f) : SplatFloats<F>(-1.0f);
    return 2.0f * r * p.frequency - 1.0f;
}

// Two vectors a turn, independent, so that one's long chain of dependent
// operations overlaps the other's (UnrolledKernels).
template <class F, class Shape, class Mode>
LANES_INLINE int32_t Oscillator::renderLanes(float* out, const float* frequencies, int32_t count,
                                             float firstIndex, Shape shape, Mode mode) const
{
    constexpr int32_t W = LaneCount<F>;
    const Periods<F> still = PeriodsOf(SplatFloats<F>(frequencies[0]));
    F n = firstIndex + LaneIndices<F>();
    int32_t i = 0;
    if constexpr (UnrolledKernels) {
        for (; i + 2 * W <= count; i += 2 * W) {
            IntsOf<F> okFirst, okSecond;
            F first = samples(n, PeriodsAt(still, frequencies + i, mode), okFirst, shape, mode);
            F second = samples(n + static_cast<float>(W), PeriodsAt(still, frequencies + i + W, mode), okSecond,
                               shape, mode);
            if (mode == LaneMode::Checked && !AllLanes(okFirst & okSecond)) {
                for (int32_t k = 0; k < W; ++k) {
                    if (okFirst[k] == 0)
                        first[k] = sample(n[k], frequencies[i + k]);
                    if (okSecond[k] == 0)
                        second[k] = sample(n[k] + static_cast<float>(W), frequencies[i + W + k]);
                }
            }
            StoreFloats(out + i, first);
            StoreFloats(out + i + W, second);
            n = n + static_cast<float>(2 * W);
        }
    }
    // The rest (all of it in the compact build) a vector at a time, the last
    // one padded with the last frequency (its extra lanes are not stored).
    for (; i < count; i += W) {
        const int32_t left = count - i < W ? count - i : W;
        float frequency[W];
        for (int32_t k = 0; k < W; ++k)
            frequency[k] = frequencies[i + (k < left ? k : left - 1)];
        IntsOf<F> ok;
        F wave = samples(n, PeriodsAt(still, frequency, mode), ok, shape, mode);
        for (int32_t k = 0; k < left; ++k)
            out[i + k] = ok[k] != 0 ? wave[k] : sample(n[k], frequency[k]);
        n = n + static_cast<float>(W);
    }
    return count;
}

// How a block's lanes may go. In range: the phases t = (n + phase) step are
// +0 or normal (they rise with n), the periods (and halves, quarters) lie
// between 2^-66 and 2^64, and t f, and with it every quotient (a triangle's
// t / half is at most 2 t f and a half), stays below 2^20.
template <class F>
LANES_INLINE Oscillator::LaneMode Oscillator::lanesFor(const float* frequencies, int32_t count, float firstIndex,
                                                      bool oneFrequency) const
{
    constexpr int32_t W = LaneCount<F>;
    if (count < W || waveform_ == Waveform::Sine)
        return LaneMode::Checked;
    // Lane by lane; a NaN is in no range.
    IntsOf<F> inRange = ~IntsOf<F>{};
    IntsOf<F> still = ~IntsOf<F>{};
    F highest = {};
    const F firstFrequency = SplatFloats<F>(frequencies[0]);
    // With one frequency throughout, the first vector says it all.
    const int32_t looked = oneFrequency ? W : count;
    for (int32_t i = 0; i < looked; i += W) {
        // The last vector overlaps the one before.
        const F f = LoadFloats<F>(frequencies + (i + W <= count ? i : count - W));
        inRange &= (f >= 0x1p-64f) & (f <= 0x1p64f);
        still &= f == firstFrequency;
        highest = f > highest ? f : highest;
    }
    float top = 0.0f;
    for (int32_t k = 0; k < W; ++k)
        top = highest[k] > top ? highest[k] : top;
    const float first = (firstIndex + phase_) * sampleStep_;
    const float last = (firstIndex + static_cast<float>(count - 1) + phase_) * sampleStep_;
    const bool phasesInRange = AllLanes(inRange) && sampleStep_ > 0.0f && (FloatBits(first) == 0 || first >= 0x1p-126f)
                               && last * top < 0x1p19f;
    return phasesInRange ? (AllLanes(still) ? LaneMode::Still : LaneMode::InRange) : LaneMode::Checked;
}

template <class F, int32_t Shape>
LANES_INLINE int32_t Oscillator::renderShape(float* out, const float* frequencies, int32_t count,
                                             float firstIndex, bool oneFrequency) const
{
    const FixedShape<Shape> shape;
    switch (lanesFor<F>(frequencies, count, firstIndex, oneFrequency)) {
    case LaneMode::Still:
        return renderLanes<F>(out, frequencies, count, firstIndex, shape, FixedMode<LaneMode::Still>());
    case LaneMode::InRange:
        return renderLanes<F>(out, frequencies, count, firstIndex, shape, FixedMode<LaneMode::InRange>());
    default: return renderLanes<F>(out, frequencies, count, firstIndex, shape, FixedMode<LaneMode::Checked>());
    }
}

// A copy for each waveform and lane mode; the compact build's one copy
// takes both as it runs (a sine's lanes are always checked).
template <class F>
LANES_INLINE int32_t Oscillator::renderAll(float* out, const float* frequencies, int32_t count,
                                           float firstIndex, bool oneFrequency) const
{
#ifdef TARVELUNE_COMPACT_KERNELS
    return renderLanes<F>(out, frequencies, count, firstIndex, waveform_,
                          lanesFor<F>(frequencies, count, firstIndex, oneFrequency));
#else
    switch (waveform_) {
    case Waveform::Sine:
        return renderLanes<F>(out, frequencies, count, firstIndex, FixedShape<Waveform::Sine>(),
                              FixedMode<LaneMode::Checked>());
    case Waveform::Triangle: return renderShape<F, Waveform::Triangle>(out, frequencies, count, firstIndex, oneFrequency);
    case Waveform::Square: return renderShape<F, Waveform::Square>(out, frequencies, count, firstIndex, oneFrequency);
    default: return renderShape<F, Waveform::Saw>(out, frequencies, count, firstIndex, oneFrequency);
    }
#endif
}

void Oscillator::render(float* out, const float* frequencies, int32_t count, float firstIndex,
                        bool oneFrequency) const
{
    if (!writes())
        return;
    int32_t i = 0;
    if (firstIndex + static_cast<float>(count) <= ExactCountLimit) {
        // The phases and quotients are worked in doubles.
        i = RunKernel([&](auto tier) KERNEL_BODY {
            return renderAll<KernelFloats<tier, double>>(out, frequencies, count, firstIndex, oneFrequency);
        });
    }
    float n = firstIndex + static_cast<float>(i);
    for (; i < count; ++i) {
        out[i] = sample(n, frequencies[i]);
        n = n + 1.0f;
    }
}
