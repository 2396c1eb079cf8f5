// The square transposes the chains move samples in and out with, and the
// clamp of every vector width.

#include "dsp/simd.h"

#include "base/float_bits.h"
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

template <class F>
LANES_INLINE void ExpectTransposed()
{
    constexpr int32_t W = LaneCount<F>;
    F rows[W];
    for (int32_t j = 0; j < W; ++j)
        for (int32_t k = 0; k < W; ++k)
            rows[j][k] = static_cast<float>(100 * j + k);
    Transpose(rows);
    for (int32_t j = 0; j < W; ++j)
        for (int32_t k = 0; k < W; ++k)
            ASSERT_EQ(rows[j][k], static_cast<float>(100 * k + j)) << W << " lanes: vector " << j << " lane " << k;
}

TEST(Simd, TransposeTurnsEverySquare)
{
    RunKernelInEveryTier([](auto) KERNEL_BODY {
        ExpectTransposed<Floats4>();
        ExpectTransposed<Floats8>();
    });
}

// A value as this thread's arithmetic reads it: with denormals read as zero
// (as the tests and the render threads run), a subnormal is a zero of its
// sign, for the vector instructions as for every operation.
float AsRead(float x)
{
    volatile float one = 1.0f;
    return x * one;
}

// Each value in each lane, against the scalar clamp's bits: NaNs pass,
// zeros keep their signs, the bounds and their neighbours.
template <class F>
LANES_INLINE void ExpectClampedAsClamp()
{
    constexpr int32_t W = LaneCount<F>;
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            1e30f, -1e30f, 2.0f, -2.0f, 1.0000001f, -1.0000001f, 1.0f, -1.0f, 0.99999994f,
                            -0.99999994f, 0.5f, -0.5f, 0x1p-149f, -0x1p-149f, 0.0f, -0.0f};
    const int32_t count = static_cast<int32_t>(sizeof values / sizeof values[0]);
    for (int32_t shift = 0; shift < count; ++shift) {
        F x;
        for (int32_t k = 0; k < W; ++k)
            x[k] = values[(shift + k) % count];
        const F y = ClampToUnit(x);
        for (int32_t k = 0; k < W; ++k)
            ASSERT_EQ(FloatBits(y[k]), FloatBits(Clamp(AsRead(x[k]), -1.0f, 1.0f))) << W << " lanes: " << x[k];
    }
}

TEST(Simd, ClampToUnitIsTheScalarClampLaneForLane)
{
    ExpectClampedAsClamp<Floats4>();
    RunKernelInEveryTier([](auto tier) KERNEL_BODY { ExpectClampedAsClamp<KernelFloats<tier>>(); });
}

}  // namespace
