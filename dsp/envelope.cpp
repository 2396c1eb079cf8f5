/*
 * Piecewise-linear stages over absolute times: the setters keep user times and their scaled
 * lengths, and noteOn and noteOff turn those lengths into stage end times. render splits a block
 * into runs of one stage. It finds each run's end with FirstReaching and fills the run with
 * LerpRun, both dispatched through RunKernel to a vector width. Call setLevelRange before
 * setStartLevel and setPeakLevel, since the levels are mapped when they are set.
 */
#include "dsp/envelope.h"

#include "dsp/simd.h"

namespace {

// Lerp(t, x0, x1, y0, y1) for each of count times, the same operations.
template <class F>
LANES_INLINE void LerpLanes(const float* times, float* out, int32_t count, float x0, float x1, float y0, float y1)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t i = 0;
    // A zero-length stage gives x1 == x0; every lane then takes y0, as Lerp does, instead of
    // dividing by zero.
    if (x1 == x0) {
        for (; i + W <= count; i += W)
            StoreFloats(out + i, SplatFloats<F>(y0));
        for (; i < count; ++i)
            out[i] = y0;
        return;
    }
    const float dy = y1 - y0;
    const float dx = x1 - x0;
    // Same operations as Lerp in the same order, so vector lanes and leftover lanes match value()
    // bit for bit.
    for (; i + W <= count; i += W)
        StoreFloats(out + i, ((LoadFloats<F>(times + i) - x0) * dy) / dx + y0);
    for (; i < count; ++i)
        out[i] = ((times[i] - x0) * dy) / dx + y0;
}

void LerpRun(const float* times, float* out, int32_t count, float x0, float x1, float y0, float y1)
{
    RunKernel([&](auto tier) KERNEL_BODY { LerpLanes<KernelFloats<tier>>(times, out, count, x0, x1, y0, y1); });
}

// The first index from first on (count if none) whose time has reached end:
// a vector at a time, then one by one.
template <class F>
LANES_INLINE int32_t FirstReachingLanes(const float* times, int32_t first, int32_t count, float end)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t k = first;
    // The vector search stops at the first vector holding a reaching time, and the scalar loop
    // then finds the exact index. A NaN time never compares >= end and is passed over.
    for (; k + W <= count; k += W)
        if (AnyLane(LoadFloats<F>(times + k) >= end))
            break;
    while (k < count && !(times[k] >= end))
        ++k;
    return k;
}

int32_t FirstReaching(const float* times, int32_t first, int32_t count, float end)
{
    return RunKernel(
        [&](auto tier) KERNEL_BODY { return FirstReachingLanes<KernelFloats<tier>>(times, first, count, end); });
}

}  // namespace

Envelope::Envelope(float attack, float decay, float sustain, float release, float timeScale)
{
    // Must come first: the stage setters multiply by timeScale_, which is still 0 before this
    // call.
    setTimeScale(timeScale);
    setAttack(attack);
    setDecay(decay);
    setSustain(sustain);
    setRelease(release);
    // The range is still [0, 0] here, so both values start at 0 until the
    // owner sets a range and the levels again.
    setStartLevel(0.0f);
    setPeakLevel(1.0f);
    currentStage_ = EnvelopeStage::Attack;
}

void Envelope::setAttack(float t)
{
    attackTime_ = t;
    attackLength_ = t * timeScale_;
}

void Envelope::setDecay(float t)
{
    decayTime_ = t;
    decayLength_ = t * timeScale_;
    // Recomputed from the current attackEnd_, so a change made during a note moves the decay's end
    // at once. A new attack length waits for the next noteOn.
    decayEnd_ = attackEnd_ + decayLength_;
}

void Envelope::setRelease(float t)
{
    releaseTime_ = t;
    releaseLength_ = t * timeScale_;
    releaseEnd_ = noteOffTime_ + releaseLength_;
}

// The running stage keeps its end time; the next noteOn or noteOff uses the
// new lengths.
void Envelope::setTimeScale(float s)
{
    timeScale_ = s;
    attackLength_ = attackTime_ * s;
    decayLength_ = decayTime_ * s;
    releaseLength_ = releaseTime_ * s;
}

void Envelope::setStartLevel(float l)
{
    startValue_ = Lerp(l, 0.0f, 1.0f, rangeMin_, rangeMax_);
}

void Envelope::setPeakLevel(float l)
{
    peakValue_ = Lerp(l, 0.0f, 1.0f, rangeMin_, rangeMax_);
}

void Envelope::noteOn(float t)
{
    currentStage_ = EnvelopeStage::Attack;
    noteOnTime_ = t;
    // For example, noteOn(2) with attack 0.1, decay 0.5 and scale 2 gives attackEnd 2.2 and
    // decayEnd 3.2.
    attackEnd_ = t + attackLength_;
    decayEnd_ = attackEnd_ + decayLength_;
    currentValue_ = startValue_;
}

void Envelope::noteOff(float t)
{
    currentStage_ = EnvelopeStage::Release;
    noteOffTime_ = t;
    releaseEnd_ = t + releaseLength_;
}

void Envelope::render(const float* times, float* out, int32_t count)
{
    const float sustainValue = Lerp(sustain_, 0.0f, 1.0f, startValue_, peakValue_);
    int32_t i = 0;
    while (i < count) {
        // value()'s one step at the run's first sample; the run lasts until
        // a sample that would take the next.
        float end = 0.0f;
        bool ends = true;
        // At most one stage step per run, as value() takes. Leaving Attack when times[i] is
        // already past decayEnd yields a one-sample Decay run, then Sustain on the next pass.
        if (currentStage_ == EnvelopeStage::Attack && times[i] >= attackEnd_)
            currentStage_ = EnvelopeStage::Decay;
        else if (currentStage_ == EnvelopeStage::Decay && times[i] >= decayEnd_)
            currentStage_ = EnvelopeStage::Sustain;
        else if (currentStage_ == EnvelopeStage::Release && times[i] >= releaseEnd_)
            currentStage_ = EnvelopeStage::Off;
        switch (currentStage_) {
        case EnvelopeStage::Attack: end = attackEnd_; break;
        case EnvelopeStage::Decay: end = decayEnd_; break;
        case EnvelopeStage::Release: end = releaseEnd_; break;
        default: ends = false; break;
        }
        // The search starts at i + 1, so every run has at least one sample and the loop always
        // advances. Sustain and Off have no end, so they run to the block's end.
        const int32_t last = ends ? FirstReaching(times, i + 1, count, end) : count;
        const int32_t run = last - i;
        switch (currentStage_) {
        case EnvelopeStage::Attack:
            LerpRun(times + i, out + i, run, noteOnTime_, attackEnd_, startValue_, peakValue_);
            break;
        case EnvelopeStage::Decay:
            LerpRun(times + i, out + i, run, attackEnd_, decayEnd_, peakValue_, sustainValue);
            break;
        case EnvelopeStage::Release:
            LerpRun(times + i, out + i, run, noteOffTime_, releaseEnd_, sustainValue, startValue_);
            break;
        default:
            // Equal x0 and x1 fill a constant: the sustain value in Sustain, the start value in
            // Off.
            LerpRun(times + i, out + i, run, 0.0f, 0.0f,
                    currentStage_ == EnvelopeStage::Sustain ? sustainValue : startValue_, 0.0f);
            break;
        }
        i = last;
    }
    // Leaves currentValue_ as a call to value() at each sample would. An empty block leaves it
    // unchanged.
    if (count > 0)
        currentValue_ = out[count - 1];
}
