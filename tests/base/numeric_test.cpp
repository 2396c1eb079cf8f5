/*
 * Pins down the numeric helpers at their edges. Lerp maps linearly without clamping, and Clamp
 * tests its lower bound first and lets NaN through. TruncateToInt rounds toward zero and returns
 * TruncateOutOfRange for anything outside int32 or not finite. FillBytes writes a value's low
 * byte.
 */
#include "base/numeric.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Lerp, MapsWithoutClampingAndGuardsADegenerateInterval)
{
    struct Case { float x, x0, x1, y0, y1, expected; };
    // For the reversed target, 10 + 0.25 × (0 - 10) gives 7.5.
    const Case cases[] = {
        {5, 2, 2, 7, 9, 7},        // degenerate source interval returns y0
        {2, 0, 1, 0, 10, 20},      // no clamping above
        {-1, 0, 1, 0, 10, -10},    // nor below
        {0.25f, 0, 1, 10, 0, 7.5f},// reversed target interval
        {0.5f, 0, 1, -48, 48, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lerp(c.x, c.x0, c.x1, c.y0, c.y1), c.expected) << c.x << " in [" << c.x0 << ", " << c.x1 << "]";
    EXPECT_TRUE(std::isnan(Lerp(0.5f, NaN, 1, 0, 1)));
}

TEST(Clamp, TestsTheLowerBoundFirstAndPassesNaN)
{
    EXPECT_EQ(Clamp(1.5f, -1, 1), 1.0f);
    EXPECT_EQ(Clamp(-1, -1, 1), -1.0f);
    EXPECT_EQ(Clamp(0.25f, -1, 1), 0.25f);
    EXPECT_TRUE(std::isnan(Clamp(NaN, -1, 1)));
    // With the bounds swapped the lower test wins: 0 is below 1 and becomes 1, while 2 is not
    // below 1 but is above -1 and becomes -1.
    EXPECT_EQ(Clamp(0, 1, -1), 1.0f);
    EXPECT_EQ(Clamp(2, 1, -1), -1.0f);
}

TEST(TruncateToInt, RoundsTowardZeroAndSaturatesToTheLowestInt)
{
    struct Case { double x; int32_t expected; };
    // -2147483648.9 truncates to INT_MIN and is still in range, while 2147483648.0 is one past
    // INT_MAX.
    const Case cases[] = {
        {2.9, 2}, {-2.9, -2}, {-0.5, 0}, {127.9, 127}, {-1.5, -1},
        {2147483647.9, 2147483647}, {-2147483648.9, -2147483647 - 1},
        {2147483648.0, TruncateOutOfRange}, {-2147483649.0, TruncateOutOfRange},
        {3.0e9, TruncateOutOfRange}, {std::numeric_limits<double>::quiet_NaN(), TruncateOutOfRange},
        {std::numeric_limits<double>::infinity(), TruncateOutOfRange},
        {-std::numeric_limits<double>::infinity(), TruncateOutOfRange},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TruncateToInt(c.x), c.expected) << c.x;
}

TEST(FillBytes, WritesTheLowByteOverExactlyTheCount)
{
    std::array<unsigned char, 8> bytes{};
    bytes.fill(0xEE);
    // Only 0x34, the low byte of 0x1234, lands in bytes 1 to 4; the guard bytes on either side
    // stay 0xEE, and the value passed in is returned.
    EXPECT_EQ(FillBytes(bytes.data() + 1, 0x1234, 4), 0x1234);
    EXPECT_EQ(bytes, (std::array<unsigned char, 8>{0xEE, 0x34, 0x34, 0x34, 0x34, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(FillBytes(bytes.data(), 0, 0), 0);
    EXPECT_EQ(bytes[0], 0xEE);
}

} // namespace
