#include "tests/golden/golden_songs.h"

#include "instrument/instrument_parameters.h"
#include "song/song_stream.h"
#include "tests/song/stream_builder.h"

#include <initializer_list>
#include <utility>

namespace {

// Normalised values that land in the middle of a code's band (a three-way
// code reaches its top only at exactly 1, a two-way code likewise).
constexpr float Sine = 0.1f, Triangle = 0.45f, Square = 0.8f, Saw = 1.0f;
constexpr float Add = 0.1f, Subtract = 0.45f, Multiply = 0.8f, Divide = 1.0f;
constexpr float NoiseAdd = 0.1f, NoiseBlend = 0.75f, NoiseMultiply = 1.0f;
constexpr float FilterOff = 0.1f, LowPass = 0.75f, HighPass = 1.0f;
constexpr float Octave3 = 0.45f, Octave4 = 0.55f, Octave5 = 0.65f;
constexpr float NoOffset = 0.5f;   // phase 0, pitch offset 0
constexpr float Release = -2.0f;

using Voice = std::vector<float>;   // one value per InstrumentParam

// A plain sine with a short pluck, nothing else switched on; each voice below
// says only how it differs.
Voice MakeVoice(std::initializer_list<std::pair<InstrumentParam, float>> changes)
{
    Voice v(ParamCount, 0.0f);
    v[ParamOsc1Level] = 0.6f;
    v[ParamOsc1Octave] = Octave4;
    v[ParamOsc1Waveform] = Sine;
    v[ParamOsc1Phase] = NoOffset;
    v[ParamOsc2Octave] = Octave4;
    v[ParamOsc2Waveform] = Sine;
    v[ParamOsc2Phase] = NoOffset;
    v[ParamMixMode] = Add;
    v[ParamNoiseMode] = NoiseAdd;
    v[ParamAmpAttack] = 0.005f;
    v[ParamAmpDecay] = 0.2f;
    v[ParamAmpSustain] = 0.6f;
    v[ParamAmpRelease] = 0.1f;
    v[ParamAmpPeakLevel] = 0.5f;
    v[ParamPitchStartLevel] = NoOffset;
    v[ParamPitchPeakLevel] = NoOffset;
    v[ParamFilterType] = FilterOff;
    v[ParamCutoff] = 0.3f;
    v[ParamResonance] = 0.3f;
    v[ParamEqLowSplit] = 0.3f;
    v[ParamEqHighSplit] = 0.3f;
    v[ParamEqLowGain] = 0.1f;   // unity
    v[ParamEqMidGain] = 0.1f;
    v[ParamEqHighGain] = 0.1f;
    for (const auto& change : changes)
        v[change.first] = change.second;
    return v;
}

struct Cell {
    float row, note, instrument, velocity = -1.0f, effect = -1.0f, effectParam = 0.0f;
};

struct Curve {
    float slot;
    float interpolate;
    std::vector<std::pair<float, float>> points;   // (row, value)
};

struct TrackPart {
    std::vector<Curve> curves;
    std::vector<Cell> cells;
};

struct PatternPart {
    float rows;
    std::vector<TrackPart> tracks;   // one per track of the song
};

struct Song {
    float tempo;
    float rowsPerBeat;
    std::vector<Voice> voices;
    std::vector<std::vector<float>> routing;   // per track: empty, or the 14 map entries
    std::vector<PatternPart> patterns;
    std::vector<float> orders;
};

std::vector<float> Stream(const Song& song)
{
    StreamBuilder s;
    s.header(song.tempo, song.rowsPerBeat);
    s.add(static_cast<float>(song.voices.size()));
    for (const Voice& voice : song.voices)
        s.instrument(voice);
    s.add(static_cast<float>(song.routing.size()));
    for (size_t t = 0; t < song.routing.size(); ++t) {
        const std::vector<float>& map = song.routing[t];
        if (map.empty()) {
            s.trackWithoutRouting();
            continue;
        }
        s.add({1.0f, static_cast<float>(t)});
        for (size_t k = 0; k < CurveSlots; ++k)
            s.add(k < map.size() ? map[k] : 0.0f);
    }
    s.add(static_cast<float>(song.patterns.size()));
    for (const PatternPart& pattern : song.patterns) {
        s.add(pattern.rows);
        for (size_t t = 0; t < song.routing.size(); ++t) {
            const TrackPart none;
            const TrackPart& track = t < pattern.tracks.size() ? pattern.tracks[t] : none;
            if (track.curves.empty()) {
                s.add(0.0f);
            } else {
                s.add({1.0f, static_cast<float>(track.curves.size())});
                for (const Curve& c : track.curves) {
                    s.add({c.slot, c.interpolate, pattern.rows, static_cast<float>(c.points.size())});
                    for (const auto& point : c.points)
                        s.add({point.first, point.second});
                }
            }
            s.add(static_cast<float>(track.cells.size()));
            for (const Cell& c : track.cells)
                s.cell(c.row, c.note, c.instrument, c.velocity, c.effect, c.effectParam);
        }
    }
    s.add(static_cast<float>(song.orders.size()));
    for (float order : song.orders)
        s.add(order);
    return s.floats;
}

// Two seconds, one voice per track. Every waveform sounds on both
// oscillators, and every mix mode: Add (sine + triangle, with a falling pitch
// envelope), Subtract (triangle - square, low-passed), Multiply (square x saw,
// high-passed), Divide (saw / sine, whose first sample of each note divides
// by an exact zero) and Divide by a silent second oscillator, where every
// sample goes through the 0.0001 guard. The first voice's filter is off.
Song Oscillators()
{
    Song song{120, 4, {}, {{}, {}, {}, {}, {}}, {}, {0}};
    song.voices = {
        MakeVoice({{ParamOsc1Level, 0.7f}, {ParamOsc2Level, 0.5f}, {ParamOsc2Octave, Octave5},
                   {ParamOsc2Waveform, Triangle}, {ParamPitchDecay, 0.1f}, {ParamPitchPeakLevel, 0.625f}}),
        MakeVoice({{ParamOsc1Waveform, Triangle}, {ParamOsc2Level, 0.4f}, {ParamOsc2Waveform, Square},
                   {ParamOsc2Phase, 0.8f}, {ParamMixMode, Subtract}, {ParamFilterType, LowPass},
                   {ParamCutoff, 0.1f}, {ParamResonance, 0.5f}}),
        MakeVoice({{ParamOsc1Waveform, Square}, {ParamOsc1Octave, Octave3}, {ParamOsc1Phase, 0.3f},
                   {ParamOsc2Level, 0.9f}, {ParamOsc2Waveform, Saw}, {ParamMixMode, Multiply},
                   {ParamFilterType, HighPass}, {ParamCutoff, 0.05f}, {ParamResonance, 0.8f}}),
        MakeVoice({{ParamOsc1Level, 0.05f}, {ParamOsc1Waveform, Saw}, {ParamOsc2Level, 0.8f},
                   {ParamMixMode, Divide}, {ParamFilterType, LowPass}, {ParamCutoff, 0.15f}}),
        MakeVoice({{ParamOsc1Level, 0.00005f}, {ParamMixMode, Divide}}),
    };
    song.patterns = {{16,
                      {{{}, {{0, 45, 0}, {4, Release, -1}, {8, 52, 0, 90}, {12, 57, 0, -1, 0, 0x47}, {15, Release, -1}}},
                       {{}, {{0, 57, 1}, {6, 60, 1}, {10, Release, -1}, {12, 64, 1, 64}}},
                       {{}, {{2, 40, 2}, {8, 43, 2}, {14, Release, -1}}},
                       {{}, {{0, 69, 3, 40}, {5, Release, -1}, {8, 72, 3}, {13, Release, -1}}},
                       {{}, {{4, 60, 4}, {12, Release, -1}}}}}};
    return song;
}

// Two seconds of noise in each of its modes, over oscillators, so that the
// order of draws shared by the voices matters: Add under a high-pass, Blend
// under a resonant low-pass, Multiply (a hat on every other row, accented by
// velocity) with the filter off.
Song Noise()
{
    Song song{120, 4, {}, {{}, {}, {}}, {}, {0}};
    song.voices = {
        MakeVoice({{ParamOsc1Level, 0.5f}, {ParamNoiseLevel, 0.3f}, {ParamNoiseMode, NoiseAdd},
                   {ParamFilterType, HighPass}, {ParamCutoff, 0.2f}, {ParamResonance, 0.4f}}),
        MakeVoice({{ParamOsc1Waveform, Saw}, {ParamOsc2Level, 0.3f}, {ParamOsc2Waveform, Square},
                   {ParamOsc2Octave, Octave3}, {ParamNoiseLevel, 0.4f}, {ParamNoiseMode, NoiseBlend},
                   {ParamFilterType, LowPass}, {ParamCutoff, 0.04f}, {ParamResonance, 0.9f}}),
        MakeVoice({{ParamOsc1Level, 0.8f}, {ParamOsc1Waveform, Square}, {ParamNoiseLevel, 0.9f},
                   {ParamNoiseMode, NoiseMultiply}, {ParamAmpDecay, 0.05f}, {ParamAmpSustain, 0.0f}}),
    };
    std::vector<Cell> hats;
    for (int row = 0; row < 16; row += 2)
        hats.push_back({static_cast<float>(row), 72, 2, row % 4 == 0 ? 120.0f : 50.0f});
    song.patterns = {{16,
                      {{{}, {{0, 60, 0}, {6, Release, -1}, {8, 67, 0}, {14, Release, -1}}},
                       {{}, {{0, 45, 1}, {8, Release, -1}, {10, 48, 1}}},
                       {{}, hats}}}};
    return song;
}

// Two seconds of the waveshaper and the equaliser. The first voice is a bare
// square at full level with the filter off, so the shaper sees exactly
// +-(amplitude envelope): the one-second attack ramps it from 0 to 1.5 in
// steps of 3.4e-5, through threshold 0.3 and on through the tangent's pole at
// 0.3 + 0.7 x pi/2 = 1.3996 (at 0.93 s), where the output grows to some 1e4
// and changes sign before the clamp; the release at 1 s takes it back through
// the pole within 0.1 s, so the clamp holds it only briefly. The second voice shapes gently above 0.15 and runs
// through an equaliser that boosts lows and highs and cuts the middle; the
// third leaves only the boosted high band of a resonant low-pass.
Song ShaperAndEq()
{
    Song song{120, 4, {}, {{}, {}, {}}, {}, {0}};
    song.voices = {
        MakeVoice({{ParamOsc1Level, 1.0f}, {ParamOsc1Waveform, Square}, {ParamAmpAttack, 1.0f},
                   {ParamAmpDecay, 0.3f}, {ParamAmpSustain, 1.0f}, {ParamAmpPeakLevel, 1.0f},
                   {ParamDistortion, 0.3f}}),
        MakeVoice({{ParamOsc1Level, 0.7f}, {ParamOsc1Waveform, Saw}, {ParamOsc2Level, 0.5f},
                   {ParamOsc2Waveform, Triangle}, {ParamOsc2Octave, Octave5}, {ParamDistortion, 0.15f},
                   {ParamEqEnabled, 1.0f}, {ParamEqLowSplit, 0.2f}, {ParamEqHighSplit, 0.1f},
                   {ParamEqLowGain, 0.3f}, {ParamEqMidGain, 0.05f}, {ParamEqHighGain, 0.2f}}),
        MakeVoice({{ParamOsc1Waveform, Triangle}, {ParamFilterType, LowPass}, {ParamCutoff, 0.2f},
                   {ParamResonance, 0.7f}, {ParamEqEnabled, 1.0f}, {ParamEqLowGain, 0.0f},
                   {ParamEqMidGain, 0.1f}, {ParamEqHighGain, 0.5f}}),
    };
    song.patterns = {{16,
                      {{{}, {{0, 57, 0}, {8, Release, -1}}},
                       {{}, {{2, 45, 1}, {6, 52, 1, 100}, {10, Release, -1}}},
                       {{}, {{4, 64, 2}, {8, 67, 2}, {12, 71, 2}, {14, Release, -1}}}}}};
    return song;
}

// 2.7 seconds, two patterns, two routed tracks and one without routing. Each
// routed track maps its 14 slots to 14 different parameters (between them the
// oscillators, waveforms and octaves, mix and noise modes, filter type,
// cutoff and resonance, waveshaper, every equaliser setting and envelope
// settings) and has a curve in every slot: linear in even slots and step in
// odd ones in the first pattern, the other way round in the second. The third
// track's curves must be ignored. Cells add an arpeggio, a velocity change
// and releases.
Song Automation()
{
    Song song{180, 4, {}, {}, {}, {0, 1}};
    song.voices = {
        MakeVoice({{ParamOsc1Waveform, Saw}, {ParamOsc2Level, 0.4f}, {ParamNoiseLevel, 0.1f},
                   {ParamFilterType, LowPass}, {ParamCutoff, 0.1f}, {ParamResonance, 0.5f},
                   {ParamEqEnabled, 1.0f}}),
        MakeVoice({{ParamOsc1Level, 0.5f}, {ParamOsc1Waveform, Square}, {ParamOsc2Level, 0.5f},
                   {ParamOsc2Waveform, Triangle}, {ParamNoiseLevel, 0.2f}, {ParamNoiseMode, NoiseBlend},
                   {ParamFilterType, HighPass}, {ParamCutoff, 0.02f}}),
        MakeVoice({{ParamOsc1Level, 0.3f}}),
    };
    const std::vector<float> firstMap = {
        ParamCutoff, ParamResonance, ParamOsc1Level, ParamOsc2Level, ParamOsc1Phase, ParamOsc2Phase,
        ParamNoiseLevel, ParamDistortion, ParamEqLowGain, ParamEqMidGain, ParamEqHighGain, ParamAmpSustain,
        ParamOsc2Octave, ParamPitchPeakLevel};
    const std::vector<float> secondMap = {
        ParamOsc1Waveform, ParamOsc2Waveform, ParamMixMode, ParamNoiseMode, ParamFilterType, ParamEqEnabled,
        ParamEqLowSplit, ParamEqHighSplit, ParamCutoff, ParamAmpPeakLevel, ParamOsc1Octave,
        ParamPitchStartLevel, ParamAmpTimeScale, ParamResonance};
    song.routing = {firstMap, secondMap, {}};

    // Values at rows 0, 7 and 15 of each slot's curve, per routed track.
    const float firstValues[CurveSlots][3] = {
        {0.02f, 0.3f, 0.08f}, {0.2f, 0.9f, 0.5f}, {0.7f, 0.2f, 0.5f}, {0.0f, 0.6f, 0.3f},
        {0.1f, 0.9f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.0f, 0.4f, 0.1f}, {0.0f, 0.4f, 0.2f},
        {0.1f, 0.4f, 0.0f}, {0.2f, 0.05f, 0.1f}, {0.0f, 0.3f, 0.1f}, {0.3f, 0.9f, 0.6f},
        {Octave3, Octave5, Octave4}, {0.5f, 0.6f, 0.45f}};
    const float secondValues[CurveSlots][3] = {
        {Sine, Saw, Triangle}, {Square, Sine, Saw}, {Add, Subtract, Divide}, {NoiseAdd, NoiseMultiply, NoiseBlend},
        {HighPass, FilterOff, LowPass}, {1.0f, 0.0f, 1.0f}, {0.1f, 0.5f, 0.3f}, {0.05f, 0.5f, 0.2f},
        {0.02f, 0.2f, 0.05f}, {0.5f, 0.9f, 0.3f}, {Octave4, Octave5, Octave3}, {0.5f, 0.55f, 0.5f},
        {0.0f, 0.3f, 0.1f}, {0.3f, 0.95f, 0.6f}};
    auto curves = [](const float (&values)[CurveSlots][3], int pattern) {
        std::vector<Curve> list;
        for (int slot = 0; slot < CurveSlots; ++slot) {
            const bool linear = (slot + pattern) % 2 == 0;
            list.push_back({static_cast<float>(slot), linear ? 1.0f : 0.0f,
                            {{0, values[slot][0]}, {7, values[slot][1]}, {15, values[slot][2]}}});
        }
        return list;
    };
    const std::vector<Curve> ignored = {{0, 1, {{0, 1.0f}, {15, 0.0f}}}};
    song.patterns = {
        {16,
         {{curves(firstValues, 0), {{0, 45, 0}, {4, 48, 0, 100}, {8, Release, -1}, {9, 52, 0}, {13, -1, -1, 60}}},
          {curves(secondValues, 0), {{0, 57, 1, -1, 0, 0x37}, {6, 60, 1}, {12, Release, -1}}},
          {ignored, {{2, 69, 2}, {10, Release, -1}}}}},
        {16,
         {{curves(firstValues, 1), {{0, 41, 0}, {6, 43, 0, 80}, {12, Release, -1}}},
          {curves(secondValues, 1), {{0, 64, 1}, {4, 62, 1, -1, 0, 0x47}, {10, Release, -1}}},
          {ignored, {{0, 72, 2}, {8, Release, -1}}}}},
    };
    return song;
}

} // namespace

std::vector<GoldenSong> GoldenSongs()
{
    return {
        {"tarvelune", std::vector<float>(SongStream(), SongStream() + SongStreamFloats())},
        {"oscillators", Stream(Oscillators())},
        {"noise", Stream(Noise())},
        {"shaper_eq", Stream(ShaperAndEq())},
        {"automation", Stream(Automation())},
    };
}
