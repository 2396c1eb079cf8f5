#include "dsp/oscillator.h"

#include "base/engine_constants.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

// Oscillator::render alone, a block of the player's size at a time, each
// waveform with a frequency that stands still and one that glides (as under
// a pitch envelope); told: it stands still and the caller says so, as an
// instrument does for a still pitch envelope. A note lasts two seconds, then
// starts again from index 0. per_sample is the CPU time per sample.

namespace {

constexpr int32_t Block = BlockFrames;
constexpr int32_t BlocksPerNote = 100;

void Render(benchmark::State& state)
{
    const auto waveform = static_cast<int32_t>(state.range(0));
    const bool glides = state.range(1) != 0;
    const bool told = state.range(2) != 0;
    Oscillator oscillator(waveform, 0.0f);
    oscillator.setSampleStep(1.0f / SampleRateHz);
    std::vector<float> frequencies(Block, 110.0f);
    std::vector<float> out(Block);
    int32_t block = 0;
    for (auto _ : state) {
        const int32_t inNote = block++ % BlocksPerNote;
        if (glides)
            for (int32_t i = 0; i < Block; ++i)
                frequencies[i] = 110.0f + 0.01f * static_cast<float>(inNote * Block + i);
        oscillator.render(out.data(), frequencies.data(), Block, static_cast<float>(inNote * Block), told);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * Block;
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

void Cases(benchmark::internal::Benchmark* b)
{
    for (const int64_t waveform : {Waveform::Sine, Waveform::Triangle, Waveform::Square, Waveform::Saw})
        for (const auto& [glides, told] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}})
            b->Args({waveform, glides, told});
}

BENCHMARK(Render)->ArgNames({"waveform", "glides", "told"})->Apply(Cases);
