#pragma once

#include "dsp/envelope.h"
#include "instrument/instrument.h"

#include <cstdint>

// Pictures of an instrument's sound for an editor, drawn from the engine's
// own figures: a voice set up from the instrument's row as a song's load sets
// it up (InstrumentSettings), whose units are then asked what they compute.
// Not on the render path: the player and the song's voices never reach it.

// An envelope's breakpoints for a note started at time 0, as the Envelope
// computes them (its time scale applied): the start level at 0, the peak at
// attackEnd, the sustain level at decayEnd, held until the note is let go;
// then the release falls from the sustain level to the start level in
// releaseLength. Seconds, and levels in the envelope's unit: gain for the
// amplitude, semitones for the pitch.
struct EnvelopeBreakpoints {
    float attackEnd = 0.0f;
    float decayEnd = 0.0f;
    float releaseLength = 0.0f;
    float start = 0.0f;
    float peak = 0.0f;
    float sustain = 0.0f;
};

EnvelopeBreakpoints BreakpointsOf(const Envelope& envelope);

// |H| of the filter at hz, from its coefficients:
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2),  z = e^(2 pi i hz / SampleRate),
// the bilinear transform of 1 / (s^2 + r s + 1) (low-pass) or s^2 / (s^2 + r s
// + 1) (high-pass), r the damping, with the cutoff pre-warped so that the
// cutoff itself maps to s = i and its gain is 1 / r. 1 for a filter that is
// off (FilterType::Off passes samples through).
double FilterMagnitude(const ResonantFilter& filter, double hz);

// |H| of the equaliser at hz, from its coefficients: each cascade is four
// one-pole low-passes P(z) = c / (1 - (1 - c) z^-1) (c: its pole coefficient,
// low or high), and with D = z^-3, the input three samples back,
//   H(z) = lowGain P_low^4 + highGain (D - P_high^4) + midGain (P_high^4 - P_low^4).
// The tiny offset the cascades add against denormals is left out. 1 when the
// equaliser is off.
double EqMagnitude(const ThreeBandEq& eq, double hz);

// A voice as a song's load sets up one of its instruments, for its pictures.
class InstrumentPicture {
public:
    // A voice with no work buffers to speak of: it never renders.
    InstrumentPicture();

    // Sets the voice up as instrument index of a stream (taken as whole):
    // its row, and the table's constructed values past where it stops;
    // false, with nothing changed, when the stream has no such instrument.
    bool read(const float* stream, int32_t index);

    // 0: the amplitude envelope, 1: the pitch envelope.
    const Envelope& envelope(int32_t which) const;
    const ResonantFilter& filter() const { return voice_.filterLeft(); }
    const ThreeBandEq& eq() const { return voice_.eqLeft(); }
    // Filter and equaliser together, as a channel's chain runs them.
    double magnitude(double hz) const { return FilterMagnitude(filter(), hz) * EqMagnitude(eq(), hz); }

    // One cycle of oscillator 1 or 2 (its waveform and phase) as the voice's
    // Oscillator renders it from a note's start, at the frequency that gives
    // samples samples a cycle, SampleRateHz / samples: samples floats into
    // out, with frequencies (samples floats) to work in. A code outside the
    // waveforms renders zeros. False, with nothing written, for another
    // oscillator or fewer than 1 sample.
    bool oscillatorCycle(int32_t oscillator, float* out, float* frequencies, int32_t samples) const;

private:
    Instrument voice_;
};
