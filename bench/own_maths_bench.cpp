// Sine, Tangent, Exp2 and Power beside the C library's sinf, tanf, exp2f and
// powf, on the synthesiser's own arguments: sine phases of notes up to ten
// seconds long (to some 2^22), tangents below pi/2 as the filter and the
// waveshaper pass them, semitone exponents. A pair of runs takes arbitrary
// finite floats, whose huge arguments go through Payne and Hanek's reduction. Items
// are calls.

#include "dsp/own_maths.h"
#include "dsp/own_maths_lanes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t InputCount = 4096;

std::vector<float> Uniform(float low, float high, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> v;
    for (size_t i = 0; i < InputCount; ++i)
        v.push_back(value(random));
    return v;
}

std::vector<float> AnyFinite(unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<float> v;
    while (v.size() < InputCount) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float x = 0.0f;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x))
            v.push_back(x);
    }
    return v;
}

template <float (*Function)(float)>
void Run(benchmark::State& state, const std::vector<float>& inputs)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Function(inputs[i]));
        i = (i + 1) % InputCount;
    }
    state.SetItemsProcessed(state.iterations());
}

// The four-lane forms the render kernels use; items are values, four a call.
template <Floats4 (*Function)(Floats4)>
void RunLanes(benchmark::State& state, const std::vector<float>& inputs)
{
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Function(LoadFloats(&inputs[i])));
        i = (i + LaneCount<Floats4>) % InputCount;
    }
    state.SetItemsProcessed(state.iterations() * LaneCount<Floats4>);
}

float LibrarySin(float x) { return std::sin(x); }
float LibraryTan(float x) { return std::tan(x); }
float LibraryExp2(float x) { return std::exp2(x); }
float LibraryPow(float x) { return std::pow(3.7f, x); }
float PowerOfBaseTwo(float x) { return Power(2.0f, x); }
float PowerOf(float x) { return Power(3.7f, x); }
float OwnExp2(float x) { return Exp2(x); }

const std::vector<float> phases = Uniform(0.0f, 2.8e6f, 1);
const std::vector<float> angles = Uniform(0.0f, 1.5707f, 2);
const std::vector<float> semitones = Uniform(-8.0f, 8.0f, 3);
const std::vector<float> anyFinite = AnyFinite(4);

void PhaseSine(benchmark::State& s) { Run<Sine>(s, phases); }
void PhaseSineLanes(benchmark::State& s) { RunLanes<Sine4>(s, phases); }
void PhaseSinf(benchmark::State& s) { Run<LibrarySin>(s, phases); }
void AnyFiniteSine(benchmark::State& s) { Run<Sine>(s, anyFinite); }
void AnyFiniteSinf(benchmark::State& s) { Run<LibrarySin>(s, anyFinite); }
void AngleTangent(benchmark::State& s) { Run<Tangent>(s, angles); }
void AngleTangentLanes(benchmark::State& s) { RunLanes<Tangent4>(s, angles); }
void AngleTanf(benchmark::State& s) { Run<LibraryTan>(s, angles); }
void AnyFiniteTangent(benchmark::State& s) { Run<Tangent>(s, anyFinite); }
void AnyFiniteTanf(benchmark::State& s) { Run<LibraryTan>(s, anyFinite); }
void SemitoneExp2(benchmark::State& s) { Run<OwnExp2>(s, semitones); }
void SemitoneExp2Lanes(benchmark::State& s) { RunLanes<Exp2x4>(s, semitones); }
void SemitonePowerOfBaseTwo(benchmark::State& s) { Run<PowerOfBaseTwo>(s, semitones); }
void SemitoneExp2f(benchmark::State& s) { Run<LibraryExp2>(s, semitones); }
void SemitonePowerOfAnyBase(benchmark::State& s) { Run<PowerOf>(s, semitones); }
void SemitonePowf(benchmark::State& s) { Run<LibraryPow>(s, semitones); }

}  // namespace

BENCHMARK(PhaseSine);
BENCHMARK(PhaseSineLanes);
BENCHMARK(PhaseSinf);
BENCHMARK(AnyFiniteSine);
BENCHMARK(AnyFiniteSinf);
BENCHMARK(AngleTangent);
BENCHMARK(AngleTangentLanes);
BENCHMARK(AngleTanf);
BENCHMARK(AnyFiniteTangent);
BENCHMARK(AnyFiniteTanf);
BENCHMARK(SemitoneExp2);
BENCHMARK(SemitoneExp2Lanes);
BENCHMARK(SemitonePowerOfBaseTwo);
BENCHMARK(SemitoneExp2f);
BENCHMARK(SemitonePowerOfAnyBase);
BENCHMARK(SemitonePowf);
