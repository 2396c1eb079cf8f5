// The lanes' Sine, Tangent, Exp2 and Remainder against the scalar routines,
// bit for bit, on every kind of argument: the lanes must agree whether they
// take the fast path or are handed back to the scalar code.

#include "dsp/own_maths_lanes.h"

#include "dsp/flush_denormals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

using Generator = std::mt19937;

// A float from one of several families: any bits, the synthesiser's working
// ranges, integers and their neighbours, tiny and subnormal values.
float Draw(Generator& random)
{
    std::uniform_int_distribution<int> family(0, 5);
    switch (family(random)) {
    case 0: return BitsFloat(static_cast<uint32_t>(random()));
    case 1: return std::uniform_real_distribution<float>(-8.0f, 8.0f)(random);
    case 2: return std::uniform_real_distribution<float>(0.0f, 1e6f)(random);
    case 3: {
        const float whole = static_cast<float>(std::uniform_int_distribution<int>(-200, 200)(random));
        const uint32_t step = std::uniform_int_distribution<uint32_t>(0, 2)(random);
        return BitsFloat(FloatBits(whole) + step - 1);
    }
    case 4: return BitsFloat(static_cast<uint32_t>(random()) & 0x80FFFFFFu);
    default: return std::uniform_real_distribution<float>(-1e-3f, 1e-3f)(random);
    }
}

// Lanes from the families above, or a run of neighbouring phases (as an
// oscillator's, mostly within one quadrant, sometimes across two). Inlined
// into its tier's caller like every routine that passes vectors: a call
// between code built for different tiers would pass them differently.
template <class F>
LANES_INLINE F DrawLanes(Generator& random, bool run)
{
    F v;
    const float start = std::uniform_real_distribution<float>(0.0f, 1e4f)(random);
    const float step = std::uniform_real_distribution<float>(1e-4f, 0.5f)(random);
    for (int32_t i = 0; i < LaneCount<F>; ++i)
        v[i] = run ? start + static_cast<float>(i) * step : Draw(random);
    return v;
}

// A NaN's payload is whichever operand's the compiled code happens to pass
// on, which may differ between two inlined copies of one routine: NaNs agree
// as NaNs.
template <class F>
LANES_INLINE void ExpectSameBits(F got, const float* expected, const char* what, F x, F y)
{
    for (int32_t i = 0; i < LaneCount<F>; ++i) {
        if (got[i] != got[i] && expected[i] != expected[i])
            continue;
        ASSERT_EQ(FloatBits(got[i]), FloatBits(expected[i]))
            << what << " lane " << i << " of " << LaneCount<F> << ": " << x[i] << ", " << y[i];
    }
}

template <class F>
LANES_INLINE void AgreeLanes(uint32_t seed)
{
    Generator random(seed);
    for (int32_t n = 0; n < 100000; ++n) {
        const F x = DrawLanes<F>(random, n % 4 == 3);
        const F y = DrawLanes<F>(random, false);
        float sine[16], tangent[16], exp2[16], remainder[16];
        for (int32_t i = 0; i < LaneCount<F>; ++i) {
            sine[i] = Sine(x[i]);
            tangent[i] = Tangent(x[i]);
            exp2[i] = Exp2(x[i]);
            remainder[i] = Remainder(x[i], y[i]);
        }
        ExpectSameBits(SineWhole(x), sine, "Sine", x, y);
        ExpectSameBits(TangentWhole(x), tangent, "Tangent", x, y);
        ExpectSameBits(Exp2Whole(x), exp2, "Exp2", x, y);
        ExpectSameBits(RemainderWhole(x, y), remainder, "Remainder", x, y);
    }
}

// The lanes as each tier's kernels take them.
void Agree(bool flush)
{
    std::unique_ptr<FlushDenormals> flushing;
    if (flush)
        flushing = std::make_unique<FlushDenormals>();
    uint32_t seed = flush ? 7u : 11u;
    RunKernelInEveryTier([&](auto tier) KERNEL_BODY { AgreeLanes<KernelFloats<tier, double>>(seed++); });
}

}  // namespace

TEST(OwnMathsLanes, AgreeWithTheScalarRoutinesBitForBit)
{
    Agree(true);
    Agree(false);
}
