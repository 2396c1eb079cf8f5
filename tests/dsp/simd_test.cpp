// The square transposes the chains move samples in and out with.

#include "dsp/simd.h"

#include <gtest/gtest.h>

#include <cstdint>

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

TARVELUNE_NARROW_KERNEL void TransposeNarrow()
{
    ExpectTransposed<Floats4>();
    ExpectTransposed<Floats8>();
    ExpectTransposed<Floats16>();
}

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
TARVELUNE_WIDE_KERNEL void TransposeWide()
{
    ExpectTransposed<Floats16>();
}
#endif

TEST(Simd, TransposeTurnsEverySquare)
{
    TransposeNarrow();
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    if (WideKernels())
        TransposeWide();
#endif
}

}  // namespace
