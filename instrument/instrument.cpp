#include "instrument/instrument.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/allocation.h"
#include "dsp/clock_times.h"
#include "base/engine_constants.h"
#include "base/numeric.h"
#include "dsp/own_maths.h"
#include "dsp/own_maths_lanes.h"
#include "dsp/simd.h"
#include "instrument/voice_chains.h"

namespace {

// The divisor Divide mode takes where oscillator 2's part is zero (either
// sign: at its zero crossings, or throughout at level 0): the quotient stays
// finite, 10,000 times oscillator 1's part, which the clamp bounds, instead
// of an infinity, or a NaN from 0/0, that the filter's history would carry
// on for the rest of the note.
constexpr float DivideGuard = 0.0001f;

// A note's frequency, equal-tempered. Note numbers count semitones from C of
// octave 0, as the score writes them (A4 is 12 * 4 + 9), and an oscillator's
// octave code 4 plays a note where it is written.
constexpr float ReferenceNote = 57.0f;  // A4, the note the tuning is given for
constexpr float ReferenceHz = 440.0f;   // A4's frequency: concert pitch
// Octaves per semitone: the float nearest 1/12, by which the semitones are
// multiplied (a division by 12 would round otherwise).
constexpr float OneTwelfth = 0.083333336f;
constexpr int64_t WrittenOctave = 4;  // the octave code that transposes nothing
constexpr int64_t SemitonesPerOctave = 12;

// The octave code's transposition in semitones, formed in 64 bits so that a
// code far outside its range cannot overflow.
inline float OctaveSemitones(int32_t octave)
{
    return static_cast<float>((static_cast<int64_t>(octave) - WrittenOctave) * SemitonesPerOctave);
}

// Octaves above the reference note of a note (per sample or per lane) and
// an octave code's semitones; ReferenceHz times 2 to the result is the
// frequency.
template <class Notes>
LANES_INLINE Notes OctavesAboveReference(Notes note, float octaveSemitones)
{
    return (octaveSemitones + (note - ReferenceNote)) * OneTwelfth;
}

// Stereo units come in identical pairs: the left one is set first, then the
// right one with the same value.
template <class Unit, class Value>
void SetPair(Unit& left, Unit& right, void (Unit::*set)(Value), Value value)
{
    (left.*set)(value);
    (right.*set)(value);
}

} // namespace

// The units' steps and level ranges first (the equalisers are built at
// SampleRateHz already), then every parameter from the table's constructed
// row, as a stream's row would set it, so that the voice a row leaves short
// is the one a preset's missing keys describe.
Instrument::Instrument()
{
    osc1_.setSampleStep(SamplePeriod);
    osc2_.setSampleStep(SamplePeriod);
    filterLeft_.setSampleStep(SamplePeriod);
    filterRight_.setSampleStep(SamplePeriod);
    ampEnvelope_.setLevelRange(InstrumentParameters[ParamAmpStartLevel].low,
                               InstrumentParameters[ParamAmpStartLevel].high);
    pitchEnvelope_.setLevelRange(InstrumentParameters[ParamPitchStartLevel].low,
                                 InstrumentParameters[ParamPitchStartLevel].high);
    for (const ParameterInfo& parameter : InstrumentParameters)
        setParameter(parameter.index, parameter.constructed);
    setBufferLength(DefaultBufferLength);
}

Instrument::~Instrument()
{
    releaseBuffers();
}

void Instrument::noteOn(int32_t note, float velocity)
{
    samplesSinceNoteOn_ = 0;
    velocity_ = velocity;
    note_ = note;
    const float t = currentTime();
    ampEnvelope_.noteOn(t);
    pitchEnvelope_.noteOn(t);
}

void Instrument::noteOff()
{
    const float t = currentTime();
    ampEnvelope_.noteOff(t);
    pitchEnvelope_.noteOff(t);
}

void Instrument::releaseBuffers()
{
    for (float** buffer : buffers_.blocks()) {
        FreeBlock(*buffer);
        *buffer = nullptr;
    }
    buffers_.share();
}

void Instrument::setBufferLength(int32_t length)
{
    releaseBuffers();
    bufferLength_ = length;
    const uint32_t bytes = ArrayBytes(static_cast<uint32_t>(length), sizeof(float));
    bool complete = true;
    for (float** buffer : buffers_.blocks()) {
        *buffer = static_cast<float*>(AllocZeroed(bytes));
        complete = complete && *buffer != nullptr;
    }
    buffers_.share();
    if (!complete) {
        // All or nothing: a voice without its buffers renders silence.
        releaseBuffers();
        bufferLength_ = 0;
    }
}

void Instrument::setCutoffFromParameter(float value)
{
    const float hz = InstrumentParameters[ParamCutoff].value(value);
    // Automation resends unchanged values every stretch; skipping them spares
    // the filters their tangent.
    if (hz == cutoff_)
        return;
    cutoff_ = hz;
    SetPair(filterLeft_, filterRight_, &ResonantFilter::setCutoff, hz);
}

// The table says how each value is mapped; this says where the result goes.
void Instrument::setParameter(int32_t index, float value)
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(ParamCount))
        return;
    const ParameterInfo& p = InstrumentParameters[index];
    const float x = value;
    switch (index) {
    case ParamOsc1Level: osc1Level_ = p.value(x); break;
    case ParamOsc1Octave: osc1Octave_ = p.code(x); break;
    case ParamOsc1Waveform: osc1_.setWaveform(p.code(x)); break;
    case ParamOsc1Phase: osc1_.setPhase(p.value(x)); break;
    case ParamOsc2Level: osc2Level_ = p.value(x); break;
    case ParamOsc2Octave: osc2Octave_ = p.code(x); break;
    case ParamOsc2Waveform: osc2_.setWaveform(p.code(x)); break;
    case ParamOsc2Phase: osc2_.setPhase(p.value(x)); break;
    case ParamMixMode: mixMode_ = p.code(x); break;
    case ParamNoiseLevel: noiseLevel_ = p.value(x); break;
    case ParamNoiseMode: noiseMode_ = p.code(x); break;
    case ParamAmpTimeScale: ampEnvelope_.setTimeScale(p.value(x)); break;
    case ParamAmpAttack: ampEnvelope_.setAttack(p.value(x)); break;
    case ParamAmpDecay: ampEnvelope_.setDecay(p.value(x)); break;
    case ParamAmpSustain: ampEnvelope_.setSustain(p.value(x)); break;
    case ParamAmpRelease: ampEnvelope_.setRelease(p.value(x)); break;
    case ParamAmpStartLevel: ampEnvelope_.setStartLevel(p.value(x)); break;
    case ParamAmpPeakLevel: ampEnvelope_.setPeakLevel(p.value(x)); break;
    case ParamPitchTimeScale: pitchEnvelope_.setTimeScale(p.value(x)); break;
    case ParamPitchAttack: pitchEnvelope_.setAttack(p.value(x)); break;
    case ParamPitchDecay: pitchEnvelope_.setDecay(p.value(x)); break;
    case ParamPitchSustain: pitchEnvelope_.setSustain(p.value(x)); break;
    case ParamPitchRelease: pitchEnvelope_.setRelease(p.value(x)); break;
    case ParamPitchStartLevel: pitchEnvelope_.setStartLevel(p.value(x)); break;
    case ParamPitchPeakLevel: pitchEnvelope_.setPeakLevel(p.value(x)); break;
    case ParamFilterType: SetPair(filterLeft_, filterRight_, &ResonantFilter::setType, p.code(x)); break;
    case ParamCutoff: setCutoffFromParameter(x); break;
    case ParamResonance: SetPair(filterLeft_, filterRight_, &ResonantFilter::setResonance, p.value(x)); break;
    case ParamDistortion: shaper_.setThreshold(p.value(x)); break;
    case ParamEqEnabled: SetPair(eqLeft_, eqRight_, &ThreeBandEq::setEnabled, p.code(x)); break;
    case ParamEqLowSplit: SetPair(eqLeft_, eqRight_, &ThreeBandEq::setLowFrequency, p.value(x)); break;
    case ParamEqHighSplit: SetPair(eqLeft_, eqRight_, &ThreeBandEq::setHighFrequency, p.value(x)); break;
    case ParamEqLowGain: SetPair(eqLeft_, eqRight_, &ThreeBandEq::setLowGain, p.value(x)); break;
    case ParamEqMidGain: SetPair(eqLeft_, eqRight_, &ThreeBandEq::setMidGain, p.value(x)); break;
    case ParamEqHighGain: SetPair(eqLeft_, eqRight_, &ThreeBandEq::setHighGain, p.value(x)); break;
    default: break;
    }
}

float Instrument::noteToFrequency(float note, int32_t octave)
{
    return Power(2.0f, OctavesAboveReference(note, OctaveSemitones(octave))) * ReferenceHz;
}

namespace {

// A choice per sample or per lane, so that one template serves both.
inline float Choose(bool condition, float a, float b)
{
    return condition ? a : b;
}

template <class I, class F>
LANES_INLINE F Choose(I condition, F a, F b)
{
    return condition != 0 ? a : b;
}

// The settings the sources are mixed by, copied out of the voice so that
// the mixing loop keeps them in registers (its stores to the voice's
// buffers might otherwise be taken to change them).
struct SourceMix {
    float osc1Level = 0.0f;
    float osc2Level = 0.0f;
    int32_t mixMode = MixMode::Add;
    float velocity = 0.0f;
    float noiseLevel = 0.0f;
    int32_t noiseMode = NoiseMode::Add;

    // The two oscillators by the mix mode (the same on both channels), then
    // for each channel the noise and the amplitude: the filter's input.
    template <class Samples>
    LANES_INLINE void sample(Samples osc1, Samples osc2, Samples noiseLeft, Samples noiseRight, Samples amp,
                             Samples& left, Samples& right) const
    {
        const Samples a = osc1 * osc1Level;
        Samples b = osc2 * osc2Level;
        Samples tone;
        switch (mixMode) {
        case MixMode::Subtract: tone = a - b; break;
        case MixMode::Multiply: tone = a * b; break;
        case MixMode::Divide:
            b = Choose(b == 0.0f, Samples{} + DivideGuard, b); // either sign of zero
            tone = a / b;
            break;
        default: tone = a + b; break; // Add, and codes outside the enumeration
        }
        const Samples gain = amp * velocity;
        left = withNoise(tone, noiseLeft) * gain;
        right = withNoise(tone, noiseRight) * gain;
    }

    template <class Samples>
    LANES_INLINE Samples withNoise(Samples tone, Samples noise) const
    {
        if (!(noiseLevel > 0.0f))
            return tone;
        const Samples n = noise * noiseLevel;
        switch (noiseMode) {
        case NoiseMode::Add: return tone + n;
        case NoiseMode::Blend: return tone * (1.0f - noiseLevel) + n;
        case NoiseMode::Multiply: return tone * n;
        default: return tone; // codes outside the enumeration add no noise
        }
    }
};

}  // namespace

void Instrument::render(float* left, float* right, int32_t count, NoiseSource& noise)
{
    if (count <= 0)
        return;
    if (bufferLength_ <= 0) {
        FillBytes(left, 0, static_cast<uint32_t>(count) * sizeof(float));
        FillBytes(right, 0, static_cast<uint32_t>(count) * sizeof(float));
        return;
    }
    while (count > bufferLength_) {
        renderBlock(left, right, bufferLength_, noise);
        left += bufferLength_;
        right += bufferLength_;
        count -= bufferLength_;
    }
    renderBlock(left, right, count, noise);
}

// Per sample of the block: both oscillators' frequencies from the note and
// the pitch envelope, and the amplitude envelope's value. Returns whether
// each oscillator's frequency stands still all block.
bool Instrument::envelopePass(int32_t count)
{
    // The envelopes' times, summed as the clock sums them. Held notes leave
    // both envelopes in Sustain, where no time is read.
    const WorkBuffers& b = buffers_;
    if (pitchEnvelope_.followsTime() || ampEnvelope_.followsTime())
        ClockTimes(currentTime(), SamplePeriod, b.times, count);
    // In Sustain and Off the pitch envelope holds one value all block.
    const bool pitchStill = !pitchEnvelope_.followsTime();
    pitchEnvelope_.render(b.times, b.pitch, count);
    ampEnvelope_.render(b.times, b.amplitude, count);
    // A silent oscillator's frequencies are never read. Oscillator 1's go
    // over the pitch, so oscillator 2's come first.
    frequencyPass(b.pitch, b.osc2Frequency, osc2Level_ > 0.0f, pitchStill, osc2Octave_, osc2Held_, count);
    frequencyPass(b.pitch, b.osc1Frequency, osc1Level_ > 0.0f, pitchStill, osc1Octave_, osc1Held_, count);
    return pitchStill;
}

namespace {

// noteToFrequency(note + pitch[i], octave) for each pitch value: one value
// for a block whose pitch stands still (known to, or found so; held's unless
// its input has changed), otherwise two vectors a turn (two independent
// polynomial chains overlap: UnrolledKernels).
template <class F>
LANES_INLINE void PitchFrequencies(const float* pitch, float* out, float note, int32_t octave, bool knownStill,
                                   Instrument::HeldFrequency& held, int32_t count)
{
    constexpr int32_t W = LaneCount<F>;
    if (count <= 0)
        return;
    const IntsOf<F> firstBits = AsInts(SplatFloats<F>(pitch[0]));
    bool still = true;
    int32_t i = knownStill ? count : 0;
    for (; i + W <= count && still; i += W)
        still = AllLanes(AsInts(LoadFloats<F>(pitch + i)) == firstBits);
    for (; i < count && still; ++i)
        still = FloatBits(pitch[i]) == FloatBits(pitch[0]);
    if (still) {
        const float input = note + pitch[0];
        if (!held.known || held.inputBits != FloatBits(input) || held.octave != octave) {
            held.inputBits = FloatBits(input);
            held.octave = octave;
            held.frequency = Instrument::noteToFrequency(input, octave);
            held.known = true;
        }
        const F frequency = SplatFloats<F>(held.frequency);
        for (i = 0; i + W <= count; i += W)
            StoreFloats(out + i, frequency);
        for (; i < count; ++i)
            out[i] = frequency[0];
        return;
    }
    const float octaveSemitones = OctaveSemitones(octave);
    i = 0;
    if constexpr (UnrolledKernels) {
        for (; i + 2 * W <= count; i += 2 * W) {
            const F first = OctavesAboveReference(note + LoadFloats<F>(pitch + i), octaveSemitones);
            const F second = OctavesAboveReference(note + LoadFloats<F>(pitch + i + W), octaveSemitones);
            IntsOf<F> okFirst, okSecond;
            F powerFirst = Exp2Lanes(first, okFirst);
            F powerSecond = Exp2Lanes(second, okSecond);
            if (!AllLanes(okFirst & okSecond)) {
                for (int32_t k = 0; k < W; ++k) {
                    if (okFirst[k] == 0)
                        powerFirst[k] = Power(2.0f, first[k]);
                    if (okSecond[k] == 0)
                        powerSecond[k] = Power(2.0f, second[k]);
                }
            }
            StoreFloats(out + i, powerFirst * ReferenceHz);
            StoreFloats(out + i + W, powerSecond * ReferenceHz);
        }
    }
    // The rest (all of it in the compact build) a vector at a time, the last
    // one padded with the last pitch (its extra lanes are not stored).
    for (; i < count; i += W) {
        const int32_t left = count - i < W ? count - i : W;
        float value[W];
        for (int32_t k = 0; k < W; ++k)
            value[k] = pitch[i + (k < left ? k : left - 1)];
        const F exponent = OctavesAboveReference(note + LoadFloats<F>(value), octaveSemitones);
        IntsOf<F> ok;
        const F power = Exp2Lanes(exponent, ok);
        for (int32_t k = 0; k < left; ++k)
            out[i + k] = (ok[k] != 0 ? power[k] : Power(2.0f, exponent[k])) * ReferenceHz;
    }
}

}  // namespace

// noteToFrequency of the note plus each pitch value, for one octave code;
// still: every pitch value is the first.
void Instrument::frequencyPass(const float* pitch, float* out, bool sounding, bool still, int32_t octave,
                               HeldFrequency& held, int32_t count)
{
    if (!sounding) {
        FillBytes(out, 0, static_cast<uint32_t>(count) * sizeof(float));
        return;
    }
    const float note = static_cast<float>(note_);
    // The pitches are turned into frequencies in doubles.
    RunKernel([&](auto tier) KERNEL_BODY {
        PitchFrequencies<KernelFloats<tier, double>>(pitch, out, note, octave, still, held, count);
    });
}

void Instrument::renderBlock(float* left, float* right, int32_t count, NoiseSource& noise)
{
    const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(float);
    if (!renderSources(count, noise)) {
        FillBytes(left, 0, bytes);
        FillBytes(right, 0, bytes);
        return;
    }
    ChainLane lanes[2];
    chainLanes(lanes[0], lanes[1]);
    RunChains(lanes, 2, count);
    std::memcpy(left, chainLeft(), bytes);
    std::memcpy(right, chainRight(), bytes);
}

template <class F>
LANES_INLINE void Instrument::mixSources(int32_t count)
{
    constexpr int32_t W = LaneCount<F>;
    const SourceMix mix{osc1Level_, osc2Level_, mixMode_, velocity_, noiseLevel_, noiseMode_};
    const float* const osc1 = buffers_.osc1Samples;
    const float* const osc2 = buffers_.osc2Samples;
    const float* const noiseLeft = buffers_.noiseLeft;
    const float* const noiseRight = buffers_.noiseRight;
    const float* const amp = buffers_.amplitude;
    float* const left = buffers_.chainLeft;
    float* const right = buffers_.chainRight;
    int32_t i = 0;
    for (; i + W <= count; i += W) {
        F l, r;
        mix.sample(LoadFloats<F>(osc1 + i), LoadFloats<F>(osc2 + i), LoadFloats<F>(noiseLeft + i),
                   LoadFloats<F>(noiseRight + i), LoadFloats<F>(amp + i), l, r);
        StoreFloats(left + i, l);
        StoreFloats(right + i, r);
    }
    for (; i < count; ++i)
        mix.sample(osc1[i], osc2[i], noiseLeft[i], noiseRight[i], amp[i], left[i], right[i]);
}

bool Instrument::renderSources(int32_t count, NoiseSource& noise)
{
    if (ampEnvelope_.stage() == EnvelopeStage::Off)
        note_ = -1;
    // Silent: the clocks stand still and the filters and equalisers keep their state.
    sounding_ = note_ >= 0;
    if (!sounding_)
        return false;

    const bool oneFrequency = envelopePass(count);

    // Oscillator passes, from the sample index since noteOn: a level of 0 or
    // below, or a code outside the waveforms, leaves the buffer zero.
    const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(float);
    const float firstIndex = static_cast<float>(samplesSinceNoteOn_);
    const WorkBuffers& b = buffers_;
    if (osc1Level_ > 0.0f && osc1_.writes())
        osc1_.render(b.osc1Samples, b.osc1Frequency, count, firstIndex, oneFrequency);
    else
        FillBytes(b.osc1Samples, 0, bytes);
    if (osc2Level_ > 0.0f && osc2_.writes())
        osc2_.render(b.osc2Samples, b.osc2Frequency, count, firstIndex, oneFrequency);
    else
        FillBytes(b.osc2Samples, 0, bytes);

    // Noise pass: every draw of the block, in sample order, before any
    // filtering. Without noise the buffers are not read.
    if (noiseLevel_ > 0.0f)
        noise.fillPairs(b.noiseLeft, b.noiseRight, count);

    // The chains' input, left and right, over the oscillators' samples.
    RunKernel([&](auto tier) KERNEL_BODY { mixSources<KernelFloats<tier>>(count); });

    // Saturates instead of overflowing after some 13 hours of one note.
    samplesSinceNoteOn_ = samplesSinceNoteOn_ > std::numeric_limits<int32_t>::max() - count
                              ? std::numeric_limits<int32_t>::max()
                              : samplesSinceNoteOn_ + count;
    clockSamples_ += count;
    return true;
}

void Instrument::chainLanes(ChainLane& left, ChainLane& right)
{
    left = MakeChainLane(buffers_.chainLeft, &filterLeft_, &eqLeft_, shaper_.threshold(), masterVolume_);
    right = MakeChainLane(buffers_.chainRight, &filterRight_, &eqRight_, shaper_.threshold(), masterVolume_);
}
