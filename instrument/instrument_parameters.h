#pragma once

#include <cstdint>

#include "base/engine_constants.h"

// Index of a normalised instrument parameter (Instrument::setParameter).
enum InstrumentParam : int32_t {
    ParamOsc1Level = 0,
    ParamOsc1Octave = 1,
    ParamOsc1Waveform = 2,
    ParamOsc1Phase = 3,
    ParamOsc2Level = 4,
    ParamOsc2Octave = 5,
    ParamOsc2Waveform = 6,
    ParamOsc2Phase = 7,
    ParamMixMode = 8,
    ParamNoiseLevel = 9,
    ParamNoiseMode = 10,
    ParamAmpTimeScale = 11,
    ParamAmpAttack = 12,
    ParamAmpDecay = 13,
    ParamAmpSustain = 14,
    ParamAmpRelease = 15,
    ParamAmpStartLevel = 16,
    ParamAmpPeakLevel = 17,
    ParamPitchTimeScale = 18,
    ParamPitchAttack = 19,
    ParamPitchDecay = 20,
    ParamPitchSustain = 21,
    ParamPitchRelease = 22,
    ParamPitchStartLevel = 23,
    ParamPitchPeakLevel = 24,
    ParamFilterType = 25,
    ParamCutoff = 26,
    ParamResonance = 27,
    ParamDistortion = 28,
    ParamEqEnabled = 29,
    ParamEqLowSplit = 30,
    ParamEqHighSplit = 31,
    ParamEqLowGain = 32,
    ParamEqMidGain = 33,
    ParamEqHighGain = 34,
    ParamCount = 35
};

// How a normalised value x becomes a setting. Every map is the line through
// (0, low) and (1, high), unclamped: values outside [0, 1] extrapolate.
enum class ParameterKind : int32_t {
    Direct,      // x handed on as given; the unit that receives it reads 0 as low and 1 as high
    Linear,      // the line's value, as a float
    OctaveCode,  // the line's value truncated toward zero: -1 ... 9, octave 4 as written
    ThreeWay,    // truncated: 0 ... 3, where only x = 1 reaches 3
    TwoWay,      // truncated: 0 ... 2, where only x = 1 reaches 2
    Switch,      // 1 when x > 0.5, otherwise 0 (also for a NaN)
};

// Hz kept between the cutoff and both 0 Hz and half the sample rate, where
// the filter's pre-warping tangent is finite and positive.
constexpr float CutoffMargin = 10.0f;

// One row of the table: what a parameter is called (in the score too), how it
// is mapped, in what unit its setting is, and the value a voice is built with.
struct ParameterInfo {
    int32_t index;
    const char* name;
    ParameterKind kind;
    float low;
    float high;
    const char* unit;
    // The normalised value every Instrument is constructed with (a preset's
    // key left out reads as it): the code's or name's value where a preset
    // names it, and silent, unfiltered and unshaped, the equaliser off.
    float constructed;

    // The setting of a Direct or Linear parameter.
    float value(float x) const;
    // The setting of a code or a Switch parameter.
    int32_t code(float x) const;
};

// Indexed by InstrumentParam. The score (song/tarvelune.py) reads the same
// table from song/engine_tables.py, which tools/engine_tables writes from it.
inline constexpr ParameterInfo InstrumentParameters[ParamCount] = {
    // Built as sines at half level, octave 4 (as written) and 3.
    {ParamOsc1Level, "osc1_level", ParameterKind::Direct, 0.0f, 1.0f, "gain", 0.5f},
    {ParamOsc1Octave, "osc1_octave", ParameterKind::OctaveCode, -1.0f, 9.0f, "octave", 0.55f},
    {ParamOsc1Waveform, "osc1_wave", ParameterKind::ThreeWay, 0.0f, 3.0f, "Waveform", 0.1f},
    // Radians for a sine, samples for the other waveforms: less than one sample either way.
    {ParamOsc1Phase, "osc1_phase", ParameterKind::Linear, -0.6366197f, 0.6366197f, "rad or samples", 0.0f},
    {ParamOsc2Level, "osc2_level", ParameterKind::Direct, 0.0f, 1.0f, "gain", 0.5f},
    {ParamOsc2Octave, "osc2_octave", ParameterKind::OctaveCode, -1.0f, 9.0f, "octave", 0.45f},
    {ParamOsc2Waveform, "osc2_wave", ParameterKind::ThreeWay, 0.0f, 3.0f, "Waveform", 0.1f},
    {ParamOsc2Phase, "osc2_phase", ParameterKind::Linear, -0.6366197f, 0.6366197f, "rad or samples", 0.0f},
    {ParamMixMode, "mix", ParameterKind::ThreeWay, 0.0f, 3.0f, "MixMode", 0.0f},
    {ParamNoiseLevel, "noise_level", ParameterKind::Direct, 0.0f, 1.0f, "gain", 0.0f},
    {ParamNoiseMode, "noise_mode", ParameterKind::TwoWay, 0.0f, 2.0f, "NoiseMode", 0.0f},
    // Envelope times are seconds before the envelope's time scale multiplies them.
    {ParamAmpTimeScale, "amp_scale", ParameterKind::Linear, 1.0f, 10.0f, "factor", 0.0f},
    {ParamAmpAttack, "amp_attack", ParameterKind::Direct, 0.0f, 1.0f, "s", 0.0f},
    {ParamAmpDecay, "amp_decay", ParameterKind::Direct, 0.0f, 1.0f, "s", 0.0f},
    {ParamAmpSustain, "amp_sustain", ParameterKind::Direct, 0.0f, 1.0f, "start to peak", 0.8f},
    {ParamAmpRelease, "amp_release", ParameterKind::Direct, 0.0f, 1.0f, "s", 0.0f},
    // The envelope maps its levels onto this range itself.
    {ParamAmpStartLevel, "amp_start", ParameterKind::Direct, 0.0f, 1.5f, "gain", 0.0f},
    {ParamAmpPeakLevel, "amp_peak", ParameterKind::Direct, 0.0f, 1.5f, "gain", 0.0f},
    {ParamPitchTimeScale, "pitch_scale", ParameterKind::Linear, 1.0f, 10.0f, "factor", 0.0f},
    {ParamPitchAttack, "pitch_attack", ParameterKind::Direct, 0.0f, 1.0f, "s", 0.0f},
    {ParamPitchDecay, "pitch_decay", ParameterKind::Direct, 0.0f, 1.0f, "s", 0.0f},
    {ParamPitchSustain, "pitch_sustain", ParameterKind::Direct, 0.0f, 1.0f, "start to peak", 0.5f},
    {ParamPitchRelease, "pitch_release", ParameterKind::Direct, 0.0f, 1.0f, "s", 0.0f},
    {ParamPitchStartLevel, "pitch_start", ParameterKind::Direct, -48.0f, 48.0f, "semitones", 0.5f},
    {ParamPitchPeakLevel, "pitch_peak", ParameterKind::Direct, -48.0f, 48.0f, "semitones", 0.5f},
    {ParamFilterType, "filter", ParameterKind::TwoWay, 0.0f, 2.0f, "FilterType", 0.0f},
    // The top as at SampleRate: a voice keeps it CutoffMargin below its own half rate.
    {ParamCutoff, "cutoff", ParameterKind::Linear, CutoffMargin, SampleRateHz * 0.5f - CutoffMargin, "Hz", 0.0f},
    // Damping: 1 / quality factor, so it runs downwards to the most resonant setting.
    {ParamResonance, "resonance", ParameterKind::Linear, 0.70710677f, 0.01f, "damping", 0.0f},
    {ParamDistortion, "distortion", ParameterKind::Direct, 0.0f, 1.0f, "threshold", 0.0f},
    // Built off, splitting at 800 Hz and 5 kHz, every band at gain 1.
    {ParamEqEnabled, "eq", ParameterKind::Switch, 0.0f, 1.0f, "on", 0.0f},
    {ParamEqLowSplit, "eq_low_split", ParameterKind::Linear, 0.1f, 800.0f, "Hz", 1.0f},
    {ParamEqHighSplit, "eq_high_split", ParameterKind::Linear, 900.0f, 20000.0f, "Hz", static_cast<float>(4100.0 / 19100.0)},
    {ParamEqLowGain, "eq_low_gain", ParameterKind::Linear, 0.0f, 10.0f, "gain", 0.1f},
    {ParamEqMidGain, "eq_mid_gain", ParameterKind::Linear, 0.0f, 10.0f, "gain", 0.1f},
    {ParamEqHighGain, "eq_high_gain", ParameterKind::Linear, 0.0f, 10.0f, "gain", 0.1f},
};

constexpr bool RowsInIndexOrder()
{
    for (int32_t i = 0; i < ParamCount; ++i)
        if (InstrumentParameters[i].index != i)
            return false;
    return true;
}
static_assert(RowsInIndexOrder(), "row i of the parameter table is parameter i");

const char* ParameterKindName(ParameterKind kind);
