// Remainder against the C library's fmod, bit for bit. fmod is exact, so any
// difference is a fault of Remainder's. The library is asked without flushing
// denormals (its subnormal results go through arithmetic that flushing would
// zero); Remainder must give the same bits with and without.

#include "base/float_bits.h"
#include "dsp/own_maths.h"

#include "dsp/flush_denormals.h"
#include "tests/dsp/not_flushing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

float FromBits(uint32_t bits)
{
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

struct Pair {
    float a;
    float b;
};

std::string Describe(float x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(x), static_cast<unsigned>(FloatBits(x)));
    return text;
}

// Every NaN counts as the same result: which NaN the library returns is its
// own affair.
bool Same(float x, float y)
{
    return FloatBits(x) == FloatBits(y) || (std::isnan(x) && std::isnan(y));
}

// Compares Remainder with fmod over all pairs; reports the first few
// differences and the count.
void ExpectLikeFmod(const std::vector<Pair>& pairs, const char* what)
{
    std::vector<float> expected(pairs.size());
    std::vector<float> unflushed(pairs.size());
    {
        const NotFlushing notFlushing;
        for (size_t i = 0; i < pairs.size(); ++i) {
            expected[i] = std::fmod(pairs[i].a, pairs[i].b);
            unflushed[i] = Remainder(pairs[i].a, pairs[i].b);
        }
    }
    ASSERT_TRUE(FlushDenormals::active());
    size_t wrong = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const float flushed = Remainder(pairs[i].a, pairs[i].b);
        if (Same(unflushed[i], expected[i]) && Same(flushed, expected[i]))
            continue;
        if (++wrong <= 5)
            ADD_FAILURE() << what << ": Remainder(" << Describe(pairs[i].a) << ", " << Describe(pairs[i].b)
                          << ") gives " << Describe(unflushed[i]) << ", flushing " << Describe(flushed)
                          << "; fmod gives " << Describe(expected[i]);
    }
    EXPECT_EQ(wrong, 0u) << what << ": pairs that differ out of " << pairs.size();
}

TEST(Remainder, KeepsTheSignOfTheDividend)
{
    EXPECT_EQ(Remainder(7, 3), 1.0f);
    EXPECT_EQ(Remainder(-7, 3), -1.0f);
    EXPECT_EQ(Remainder(7, -3), 1.0f);
    EXPECT_EQ(Remainder(0.75f, 0.5f), 0.25f);
    EXPECT_TRUE(std::isnan(Remainder(1, 0)));
    EXPECT_TRUE(std::isnan(Remainder(std::numeric_limits<float>::infinity(), 3)));
    EXPECT_EQ(Remainder(2.5f, std::numeric_limits<float>::infinity()), 2.5f);
}

TEST(Remainder, MatchesFmodOnEveryPairOfEdgeValues)
{
    constexpr float Inf = std::numeric_limits<float>::infinity();
    const float magnitudes[] = {
        0.0f, FromBits(0x00000001), FromBits(0x00000003), FromBits(0x007FFFFF), FromBits(0x00800000),
        FromBits(0x00800001), 1e-30f, 1.0f / 20000, 1.0f / 440, 1.0f / 20, 0.25f, 0.5f, 0.75f, 1.0f,
        FromBits(0x3F7FFFFF), FromBits(0x3F800001), 3.0f, 7.0f, 10.0f, 0.1f, 1.5f, 6.2831855f, 16777216.0f,
        16777215.0f, 1e6f, 3e9f, 1e30f, FromBits(0x7F7FFFFF), Inf, std::numeric_limits<float>::quiet_NaN(),
        FromBits(0x7FA00000) /* signalling */, FromBits(0x7FC12345) /* with a payload */};
    std::vector<Pair> pairs;
    for (float a : magnitudes)
        for (float b : magnitudes)
            for (float signA : {1.0f, -1.0f})
                for (float signB : {1.0f, -1.0f})
                    pairs.push_back({std::copysign(a, signA), std::copysign(b, signB)});
    ExpectLikeFmod(pairs, "edge values");
}

// A few million pairs: any bit patterns at all (huge and tiny quotients,
// subnormals, NaNs), then the oscillators' own ranges (times up to 1e6
// seconds and in the first minute, periods of 1/20,000 to 1/20 s), then
// dividends within a few units in the last place of a multiple of the divisor,
// where a rounded quotient would be off by one.
TEST(Remainder, MatchesFmodOnMillionsOfRandomPairs)
{
    std::mt19937 random(20240611);
    constexpr size_t Count = 1000000;
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    auto sign = [&] { return (random() & 1) != 0 ? -1.0f : 1.0f; };

    std::vector<Pair> pairs(Count);
    for (Pair& p : pairs)
        p = {FromBits(static_cast<uint32_t>(random())), FromBits(static_cast<uint32_t>(random()))};
    ExpectLikeFmod(pairs, "bit patterns");

    for (size_t i = 0; i < Count; ++i) {
        const float limit = i % 2 == 0 ? 1e6f : 60.0f;
        pairs[i] = {sign() * uniform(0.0f, limit), sign() / uniform(20.0f, 20000.0f)};
    }
    ExpectLikeFmod(pairs, "times and periods");

    for (Pair& p : pairs) {
        const float period = 1.0f / uniform(20.0f, 20000.0f);
        const float multiple = static_cast<float>(random() % (1u << 24)) * period;
        const int32_t nudge = static_cast<int32_t>(random() % 7) - 3;
        p = {FromBits(static_cast<uint32_t>(static_cast<int32_t>(FloatBits(multiple)) + nudge)), period};
    }
    ExpectLikeFmod(pairs, "near multiples");
}

} // namespace
