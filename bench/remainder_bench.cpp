// Remainder beside the C library's fmodf, on the oscillators' own arguments:
// times since a note started (up to ten seconds) and periods of 1/20,000 to
// 1/20 s, as the triangle, square and saw waves pass them. A last pair of
// runs takes arbitrary finite floats, whose large quotients Remainder reduces
// in steps. Items are calls.

#include "dsp/own_maths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t PairCount = 4096;

struct Pairs {
    std::vector<float> a;
    std::vector<float> b;
};

Pairs OscillatorPairs()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> time(0.0f, 10.0f);
    std::uniform_real_distribution<float> frequency(20.0f, 20000.0f);
    Pairs p;
    for (size_t i = 0; i < PairCount; ++i) {
        p.a.push_back(time(random));
        p.b.push_back(1.0f / frequency(random));
    }
    return p;
}

Pairs FinitePairs()
{
    std::mt19937 random(11);
    Pairs p;
    while (p.a.size() < PairCount) {
        const uint32_t bits[2] = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random())};
        float x[2];
        std::memcpy(x, bits, sizeof x);
        if (std::isfinite(x[0]) && std::isfinite(x[1]) && x[1] != 0.0f) {
            p.a.push_back(x[0]);
            p.b.push_back(x[1]);
        }
    }
    return p;
}

template <float (*Function)(float, float)>
void Run(benchmark::State& state, const Pairs& pairs)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Function(pairs.a[i], pairs.b[i]));
        i = (i + 1) % PairCount;
    }
    state.SetItemsProcessed(state.iterations());
}

float LibraryFmod(float a, float b)
{
    return std::fmod(a, b);
}

const Pairs oscillatorPairs = OscillatorPairs();
const Pairs finitePairs = FinitePairs();

void OscillatorRemainder(benchmark::State& state) { Run<Remainder>(state, oscillatorPairs); }
void OscillatorFmodf(benchmark::State& state) { Run<LibraryFmod>(state, oscillatorPairs); }
void AnyFiniteRemainder(benchmark::State& state) { Run<Remainder>(state, finitePairs); }
void AnyFiniteFmodf(benchmark::State& state) { Run<LibraryFmod>(state, finitePairs); }

} // namespace

BENCHMARK(OscillatorRemainder);
BENCHMARK(OscillatorFmodf);
BENCHMARK(AnyFiniteRemainder);
BENCHMARK(AnyFiniteFmodf);
