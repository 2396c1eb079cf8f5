#include "instrument/voice_chains.h"

#include "base/engine_constants.h"
#include "dsp/resonant_filter.h"
#include "dsp/three_band_eq.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

// RunChains over ten channels (five voices) in the player's blocks, as the
// song's voices run them: two with nothing on, six with a low-pass filter,
// two with a filter and the equaliser. Items are samples of all ten channels;
// per_sample is the CPU time each took. With the argument 1, no filter: the
// six have the waveshaper instead, and the two the equaliser alone.
// EighteenChannels: the same with fourteen in the middle, more channels with
// units than one vector of eight holds.

namespace {

template <int32_t Channels>
void Chains(benchmark::State& state)
{
    const bool withFilters = state.range(0) == 0;
    std::vector<ResonantFilter> filters(Channels, ResonantFilter(FilterType::Off, 1000.0f, 1.0f));
    std::vector<ThreeBandEq> eqs(Channels);
    std::array<std::vector<float>, Channels> samples;
    std::array<ChainLane, Channels> lanes;
    for (int32_t c = 0; c < Channels; ++c) {
        filters[c].setSampleStep(1.0f / SampleRateHz);
        if (c >= 2 && withFilters) {
            filters[c].setType(FilterType::LowPass);
            filters[c].setCutoff(800.0f + 300.0f * static_cast<float>(c));
            filters[c].setResonance(0.5f);
        }
        eqs[c].setSampleRate(SampleRateHz);
        if (c >= Channels - 2) {
            eqs[c].setEnabled(1);
            eqs[c].setLowFrequency(300.0f);
            eqs[c].setHighFrequency(4000.0f);
            eqs[c].setLowGain(1.2f);
            eqs[c].setMidGain(0.8f);
            eqs[c].setHighGain(1.1f);
        }
        samples[c].resize(BlockFrames);
    }
    std::vector<float> input(BlockFrames);
    uint32_t seed = 1;
    for (float& x : input) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-32f;
    }
    for (auto _ : state) {
        for (int32_t c = 0; c < Channels; ++c) {
            samples[c] = input;
            const float threshold = !withFilters && c >= 2 && c < Channels - 2 ? 0.5f : 0.0f;
            lanes[c] = MakeChainLane(samples[c].data(), &filters[c], &eqs[c], threshold, 0.7f);
        }
        RunChains(lanes.data(), Channels, BlockFrames);
        benchmark::DoNotOptimize(samples[0].data());
        benchmark::ClobberMemory();
    }
    const double count = static_cast<double>(state.iterations()) * BlockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(count));
    state.counters["per_sample"] = benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TenChannels(benchmark::State& state) { Chains<10>(state); }
void EighteenChannels(benchmark::State& state) { Chains<18>(state); }

}  // namespace

BENCHMARK(TenChannels)->Arg(0)->Arg(1);
BENCHMARK(EighteenChannels)->Arg(0)->Arg(1);
