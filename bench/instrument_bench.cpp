/*
 * Times one Instrument rendering the player's blocks in a loop: RenderVoice applies a preset's
 * parameter pairs and master volume once, then retriggers one note at a fixed interval and renders
 * both channels each iteration, with the noise source passed on every call. Each registered
 * benchmark is just one preset and note handed to RenderVoice.
 */
#include "instrument/instrument.h"

#include "base/engine_constants.h"
#include "dsp/noise_source.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

// Instrument::render for three typical voices, in the player's blocks of 882
// samples. Items are voice-samples (one per channel pair); per_voice_sample is
// the CPU time each one took, printed in seconds with an SI prefix ("18.4ns"),
// so DSP changes compare directly in nanoseconds per voice-sample.

namespace {

constexpr int32_t Block = BlockFrames;
// 25 blocks of 882 frames are 22050 frames, which at 44100 Hz is the half second.
constexpr int32_t BlocksPerNote = 25; // a new note every half second

using Setting = std::pair<int32_t, float>;

// The settings are applied in list order, so a later pair for the same parameter wins.
void RenderVoice(benchmark::State& state, const std::vector<Setting>& settings, int32_t note)
{
    NoiseSource noise;
    Instrument voice;
    for (const Setting& s : settings)
        voice.setParameter(s.first, s.second);
    voice.setMasterVolume(0.5f);
    std::vector<float> left(Block);
    std::vector<float> right(Block);
    int32_t block = 0;
    for (auto _ : state) {
        // The counter starts at 0, so the first iteration triggers the note before anything is
        // rendered; later triggers fall on iterations 25, 50 and so on, with no note-off in
        // between.
        if (block++ % BlocksPerNote == 0)
            voice.noteOn(note, 1.0f);
        voice.render(left.data(), right.data(), Block, noise);
        // These keep the compiler from dropping the render, since its output buffers are never
        // read.
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    // Counts frames, not left plus right, so one item is one voice-sample.
    const double samples = static_cast<double>(state.iterations()) * Block;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // kIsRate with kInvert turns the count into CPU seconds per voice-sample.
    state.counters["per_voice_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PlainSine(benchmark::State& state)
{
    RenderVoice(state,
                {{ParamOsc1Level, 1.0f}, {ParamOsc1Phase, 0.5f}, {ParamOsc2Level, 0.0f},
                 {ParamAmpAttack, 0.01f}, {ParamAmpDecay, 0.1f}, {ParamAmpSustain, 0.7f},
                 {ParamAmpPeakLevel, 0.66f}},
                57);
}

void ResonantSaw(benchmark::State& state)
{
    RenderVoice(state,
                {{ParamOsc1Level, 0.8f}, {ParamOsc1Waveform, 1.0f}, {ParamOsc1Phase, 0.5f},
                 {ParamOsc2Level, 0.0f}, {ParamAmpAttack, 0.005f}, {ParamAmpDecay, 0.2f},
                 {ParamAmpSustain, 0.6f}, {ParamAmpPeakLevel, 0.66f}, {ParamFilterType, 0.5f},
                 {ParamCutoff, 0.08f}, {ParamResonance, 0.85f}, {ParamDistortion, 0.5f},
                 {ParamEqEnabled, 1.0f}, {ParamEqLowSplit, 0.3f}, {ParamEqHighSplit, 0.2f},
                 {ParamEqLowGain, 0.15f}, {ParamEqMidGain, 0.1f}, {ParamEqHighGain, 0.05f}},
                45);
}

void NoiseHiHat(benchmark::State& state)
{
    // Both oscillator levels are 0 and the noise level is 1.
    RenderVoice(state,
                {{ParamOsc1Level, 0.0f}, {ParamOsc2Level, 0.0f}, {ParamNoiseLevel, 1.0f},
                 {ParamNoiseMode, 0.0f}, {ParamAmpDecay, 0.06f}, {ParamAmpSustain, 0.0f},
                 {ParamAmpPeakLevel, 0.5f}, {ParamFilterType, 1.0f}, {ParamCutoff, 0.35f},
                 {ParamResonance, 0.3f}},
                72);
}

} // namespace

BENCHMARK(PlainSine);
BENCHMARK(ResonantSaw);
BENCHMARK(NoiseHiHat);
