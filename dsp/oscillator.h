#pragma once

#include <cstdint>

#include "dsp/simd.h"

struct Waveform {
    enum : int32_t { Sine = 0, Triangle = 1, Square = 2, Saw = 3 };
};

// The four waveforms of a voice's oscillator. It keeps no phase: each sample
// comes from its sample index and that sample's frequency, so a note starts
// the waveform afresh and a changing frequency scales the whole product of
// frequency and elapsed time rather than bending an accumulated phase.
class Oscillator {
public:
    Oscillator() = default;
    Oscillator(int32_t waveform, float phase) : waveform_(waveform), phase_(phase) {}

    // A Waveform code, 0 ... 3; any other code renders nothing.
    void setWaveform(int32_t waveform) { waveform_ = waveform; }
    // Offset added to the sample index: radians for Sine, samples for the
    // other three; any float, the voice's table giving -0.6366197 to
    // 0.6366197 (less than a sample either way).
    void setPhase(float phase) { phase_ = phase; }
    // Seconds per sample, 1 / sample rate, above 0.
    void setSampleStep(float seconds) { sampleStep_ = seconds; }

    // Writes count samples: sample i at index firstIndex + i, counted in
    // single precision, with frequencies[i] (Hz). A code outside the four
    // waveforms leaves out as it was. oneFrequency: the caller knows that
    // every frequency is the first, which spares looking.
    void render(float* out, const float* frequencies, int32_t count, float firstIndex,
                bool oneFrequency = false) const;

    // Whether render writes samples: the waveform is one of the four.
    bool writes() const { return waveform_ >= Waveform::Sine && waveform_ <= Waveform::Saw; }
    int32_t waveform() const { return waveform_; }
    float phase() const { return phase_; }
    float sampleStep() const { return sampleStep_; }

    // How a block's lanes are rendered: each lane checked (and handed to
    // sample() if off the lanes' fast paths); with the remainders known to be
    // in range (none checked, none divided); the same with one frequency
    // throughout, whose derived values are then formed once.
    enum class LaneMode { Checked, InRange, Still };

    // A vector of frequencies and what the waveforms derive from them.
    template <class F>
    struct Periods {
        F frequency = {};
        F period = {};
        // For the remainders in range: within 2^-21 below 1 / period.
        DoublesOf<F> inverseBelow = {};
    };

private:
    float sample(float n, float frequency) const;
    // Shape and Mode, a block's waveform and lane mode: constants of a copy
    // of the lane loop (std::integral_constant: a copy for each), or values
    // it reads at run time (the compact build's one copy).
    template <class F, class Shape, class Mode>
    F samples(F n, const Periods<F>& p, IntsOf<F>& ok, Shape shape, Mode mode) const;
    template <class F, class Shape, class Mode>
    int32_t renderLanes(float* out, const float* frequencies, int32_t count, float firstIndex, Shape shape,
                        Mode mode) const;
    template <class F>
    LaneMode lanesFor(const float* frequencies, int32_t count, float firstIndex, bool oneFrequency) const;
    template <class F, int32_t Shape>
    int32_t renderShape(float* out, const float* frequencies, int32_t count, float firstIndex,
                        bool oneFrequency) const;
    template <class F>
    int32_t renderAll(float* out, const float* frequencies, int32_t count, float firstIndex,
                      bool oneFrequency) const;

    int32_t waveform_ = Waveform::Sine;
    float phase_ = 0.0f;
    float sampleStep_ = 0.0f;
};
