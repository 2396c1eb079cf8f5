#include "base/float_bits.h"
#include "dsp/flush_denormals.h"

#include "tests/dsp/not_flushing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Volatile, so that the arithmetic happens at run time under the thread's
// control register rather than in the compiler.
volatile float tiny = 1e-30f;
volatile float small = 1e-10f;        // tiny * small = 1e-40, a subnormal
volatile float subnormal = 1e-40f;

TEST(FlushDenormals, FlushesSubnormalResultsAndOperandsOnlyWhileItLives)
{
    const NotFlushing notFlushing;
    ASSERT_FALSE(FlushDenormals::active());
    EXPECT_NE(FloatBits(tiny * small), 0u);
    EXPECT_NE(FloatBits(subnormal + 0.0f), 0u);
    {
        const FlushDenormals flush;
        EXPECT_TRUE(FlushDenormals::active());
        EXPECT_EQ(FloatBits(tiny * small), 0u) << "flush to zero";
        EXPECT_EQ(FloatBits(subnormal + 0.0f), 0u) << "denormals are zero";
        {
            // A nested guard leaves the outer one's state behind.
            const FlushDenormals inner;
        }
        EXPECT_TRUE(FlushDenormals::active());
        EXPECT_EQ(FloatBits(tiny * small), 0u);
    }
    EXPECT_FALSE(FlushDenormals::active());
    EXPECT_NE(FloatBits(tiny * small), 0u);
}

}  // namespace
