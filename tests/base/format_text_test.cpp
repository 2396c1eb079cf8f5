#include "base/format_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The C library's snprintf is the oracle: FormatText must give its text.
template <class... Args>
void ExpectAsSnprintf(const char* format, Args... args)
{
    char expected[256];
    char got[256];
    const int expectedLength = std::snprintf(expected, sizeof expected, format, args...);
    const int32_t gotLength = FormatText(got, sizeof got, format, args...);
    EXPECT_STREQ(got, expected) << format;
    EXPECT_EQ(gotLength, expectedLength) << format;
}

std::string General(double value)
{
    char text[64];
    FormatText(text, sizeof text, "%g", value);
    return text;
}

std::string Snprintf(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

TEST(FormatText, WholeNumbersAndStringsAsSnprintf)
{
    ExpectAsSnprintf("plain text, 100%% sure");
    ExpectAsSnprintf("%d %d %d %d", 0, -7, INT_MAX, INT_MIN);
    ExpectAsSnprintf("%u float%s left", 1u, "");
    ExpectAsSnprintf("%u %u", 0u, UINT_MAX);
    ExpectAsSnprintf("%lu bytes", ULONG_MAX);
    ExpectAsSnprintf("%lld %lld %lld", 0LL, LLONG_MAX, LLONG_MIN);
    ExpectAsSnprintf("%s (error %lu)", "CreateFileW", 5ul);
    ExpectAsSnprintf("%s%s%s", "", "a", "bc");
}

TEST(FormatText, CutsShortAtTheCapacityAndCountsTheWholeText)
{
    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(FormatText(text, 0, "%d", 12345), 5);
    EXPECT_EQ(text[0], 'x');  // capacity 0: nothing written
    EXPECT_EQ(FormatText(text, 1, "%d", 12345), 5);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(FormatText(text, 4, "%s at %d", "end", 9), 8);
    EXPECT_STREQ(text, "end");
    EXPECT_EQ(FormatText(text, sizeof text, "%s", "1234567"), 7);
    EXPECT_STREQ(text, "1234567");
    EXPECT_EQ(text[7], '\0');
}

TEST(FormatText, GeneralFormAsSnprintfAtItsEdges)
{
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 3e9, -2147483649.0, 2147483648.0, 1e100, 1e-100, 123456.0, 1234567.0,
        // Ties at the sixth digit, exact in binary: to the even digit.
        1234565.0, 1234575.0, 0.0001220703125, 2.5, 1.5, 999999.5, 9999995.0,
        // Just below and above a power of ten, and the change of form.
        999999.4, 999999.6, 0.0001, 0.00001, 0.000099999999, 100000.0, 99999.95, 0.00009999995,
        DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 4.9406564584124654e-324 * 3, FLT_MAX, FLT_MIN,
        1.0 / 3, 2.0 / 3, 0.1, 0.3, 1e21, 1e22, 1e23, 5e-324, 8.5, 0.000123456789,
    };
    for (const double value : values)
        EXPECT_EQ(General(value), Snprintf(value)) << "bits of " << value;
    EXPECT_EQ(General(HUGE_VAL), "inf");
    EXPECT_EQ(General(-HUGE_VAL), "-inf");
    EXPECT_EQ(General(std::nan("")), "nan");
}

TEST(FormatText, GeneralFormAsSnprintfForDoublesOfEveryExponent)
{
    // Random bits: every exponent, subnormals among them, and many floats
    // (the values the programs' messages carry), whose short mantissas end
    // in ties more often.
    std::mt19937_64 random(20240613);
    for (int32_t i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        if (i % 2 == 0)
            bits &= ~((uint64_t{1} << 29) - 1);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isnan(value))
            continue;
        ASSERT_EQ(General(value), Snprintf(value)) << "bits " << std::hex << bits;
    }
}

}  // namespace
