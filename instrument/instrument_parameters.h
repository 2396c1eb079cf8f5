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
// is mapped and in what unit its setting is.
struct ParameterInfo {
    int32_t index;
    const char* name;
    ParameterKind kind;
    float low;
    float high;
    const char* unit;

    // The setting of a Direct or Linear parameter.
    float value(float x) const;
    // The setting of a code or a Switch parameter.
    int32_t code(float x) const;
};

// Indexed by InstrumentParam. The score (song/tarvelune.py) reads the same
// table from song/engine_tables.py, which tools/engine_tables writes from it.
inline constexpr ParameterInfo InstrumentParameters[ParamCount] = {
    {ParamOsc1Level, "osc1_level", ParameterKind::Direct, 0.0f, 1.0f, "gain"},
    {ParamOsc1Octave, "osc1_octave", ParameterKind::OctaveCode, -1.0f, 9.0f, "octave"},
    {ParamOsc1Waveform, "osc1_wave", ParameterKind::ThreeWay, 0.0f, 3.0f, "Waveform"},
    // Radians for a sine, samples for the other waveforms: less than one sample either way.
    {ParamOsc1Phase, "osc1_phase", ParameterKind::Linear, -0.6366197f, 0.6366197f, "rad or samples"},
    {ParamOsc2Level, "osc2_level", ParameterKind::Direct, 0.0f, 1.0f, "gain"},
    {ParamOsc2Octave, "osc2_octave", ParameterKind::OctaveCode, -1.0f, 9.0f, "octave"},
    {ParamOsc2Waveform, "osc2_wave", ParameterKind::ThreeWay, 0.0f, 3.0f, "Waveform"},
    {ParamOsc2Phase, "osc2_phase", ParameterKind::Linear, -0.6366197f, 0.6366197f, "rad or samples"},
    {ParamMixMode, "mix", ParameterKind::ThreeWay, 0.0f, 3.0f, "MixMode"},
    {ParamNoiseLevel, "noise_level", ParameterKind::Direct, 0.0f, 1.0f, "gain"},
    {ParamNoiseMode, "noise_mode", ParameterKind::TwoWay, 0.0f, 2.0f, "NoiseMode"},
    // Envelope times are seconds before the envelope's time scale multiplies them.
    {ParamAmpTimeScale, "amp_scale", ParameterKind::Linear, 1.0f, 10.0f, "factor"},
    {ParamAmpAttack, "amp_attack", ParameterKind::Direct, 0.0f, 1.0f, "s"},
    {ParamAmpDecay, "amp_decay", ParameterKind::Direct, 0.0f, 1.0f, "s"},
    {ParamAmpSustain, "amp_sustain", ParameterKind::Direct, 0.0f, 1.0f, "start to peak"},
    {ParamAmpRelease, "amp_release", ParameterKind::Direct, 0.0f, 1.0f, "s"},
    // The envelope maps its levels onto this range itself.
    {ParamAmpStartLevel, "amp_start", ParameterKind::Direct, 0.0f, 1.5f, "gain"},
    {ParamAmpPeakLevel, "amp_peak", ParameterKind::Direct, 0.0f, 1.5f, "gain"},
    {ParamPitchTimeScale, "pitch_scale", ParameterKind::Linear, 1.0f, 10.0f, "factor"},
    {ParamPitchAttack, "pitch_attack", ParameterKind::Direct, 0.0f, 1.0f, "s"},
    {ParamPitchDecay, "pitch_decay", ParameterKind::Direct, 0.0f, 1.0f, "s"},
    {ParamPitchSustain, "pitch_sustain", ParameterKind::Direct, 0.0f, 1.0f, "start to peak"},
    {ParamPitchRelease, "pitch_release", ParameterKind::Direct, 0.0f, 1.0f, "s"},
    {ParamPitchStartLevel, "pitch_start", ParameterKind::Direct, -48.0f, 48.0f, "semitones"},
    {ParamPitchPeakLevel, "pitch_peak", ParameterKind::Direct, -48.0f, 48.0f, "semitones"},
    {ParamFilterType, "filter", ParameterKind::TwoWay, 0.0f, 2.0f, "FilterType"},
    // The top as at SampleRate: a voice keeps it CutoffMargin below its own half rate.
    {ParamCutoff, "cutoff", ParameterKind::Linear, CutoffMargin, SampleRateHz * 0.5f - CutoffMargin, "Hz"},
    // Damping: 1 / quality factor, so it runs downwards to the most resonant setting.
    {ParamResonance, "resonance", ParameterKind::Linear, 0.70710677f, 0.01f, "damping"},
    {ParamDistortion, "distortion", ParameterKind::Direct, 0.0f, 1.0f, "threshold"},
    {ParamEqEnabled, "eq", ParameterKind::Switch, 0.0f, 1.0f, "on"},
    {ParamEqLowSplit, "eq_low_split", ParameterKind::Linear, 0.1f, 800.0f, "Hz"},
    {ParamEqHighSplit, "eq_high_split", ParameterKind::Linear, 900.0f, 20000.0f, "Hz"},
    {ParamEqLowGain, "eq_low_gain", ParameterKind::Linear, 0.0f, 10.0f, "gain"},
    {ParamEqMidGain, "eq_mid_gain", ParameterKind::Linear, 0.0f, 10.0f, "gain"},
    {ParamEqHighGain, "eq_high_gain", ParameterKind::Linear, 0.0f, 10.0f, "gain"},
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
