// Sine, Tangent, Exp2 and Power against MPFR's correctly rounded results, bit
// for bit (two NaNs count as the same): the edges, the hard cases the
// exhaustive checker (maths_checker) met, floats nearest multiples of pi/2,
// and random floats. The test main flushes denormals, as the rendering
// threads do; the edges run both flushed and not.

#include "dsp/own_maths.h"

#include "tests/dsp/mpfr_oracle.h"
#include "tests/dsp/not_flushing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Fewer random inputs under the sanitizers, whose runs are many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
constexpr int RandomCount = 100000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr int RandomCount = 100000;
#else
constexpr int RandomCount = 2000000;
#endif
#else
constexpr int RandomCount = 2000000;
#endif

using Bits32 = uint32_t;

float F(Bits32 bits)
{
    return MpfrOracle::FromBits(bits);
}

struct Function {
    const char* name;
    float (*own)(float);
    MpfrOracle::Exact exact;
};

float Exp2Of(float y)
{
    return Exp2(y);
}

float PowerOfBaseTwo(float y)
{
    return Power(2.0f, y);
}

const Function Functions[] = {
    {"Sine", Sine, mpfr_sin},
    {"Tangent", Tangent, mpfr_tan},
    {"Exp2", Exp2Of, mpfr_exp2},
    {"Power(2, y)", PowerOfBaseTwo, mpfr_exp2},
};

std::string Describe(Bits32 bits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(F(bits)), static_cast<unsigned>(bits));
    return text;
}

bool Same(Bits32 a, Bits32 b)
{
    return a == b || (std::isnan(F(a)) && std::isnan(F(b)));
}

// Checks every input; reports the first few differences and their count.
void ExpectCorrectlyRounded(const Function& f, const std::vector<Bits32>& inputs, const char* what)
{
    MpfrOracle oracle;
    int wrong = 0;
    for (const Bits32 x : inputs) {
        const Bits32 got = MpfrOracle::Bits(f.own(F(x)));
        const Bits32 expected = oracle.Of(f.exact, F(x));
        if (!Same(got, expected) && ++wrong <= 5)
            ADD_FAILURE() << f.name << "(" << Describe(x) << ") gave " << Describe(got) << ", not "
                          << Describe(expected) << " [" << what << "]";
    }
    EXPECT_EQ(wrong, 0) << f.name << ": " << wrong << " of " << inputs.size() << " wrong [" << what << "]";
}

// Both signs of each magnitude.
std::vector<Bits32> Signed(std::vector<Bits32> magnitudes)
{
    const size_t n = magnitudes.size();
    for (size_t i = 0; i < n; ++i)
        magnitudes.push_back(magnitudes[i] | 0x80000000u);
    return magnitudes;
}

std::vector<Bits32> Edges()
{
    return Signed({
        0x00000000u, 0x00000001u, 0x00000002u, 0x000FFFFFu, 0x007FFFFFu,  // zero, subnormals
        0x00800000u, 0x00800001u, 0x39000000u, 0x397FFFFFu, 0x39800000u,  // smallest normals, 2^-13, 2^-12
        0x33000000u, 0x32FFFFFFu, 0x3F490FDAu, 0x3F490FDBu,               // 2^-25, pi/4
        0x3FC90FDBu, 0x40490FDBu, 0x3F800000u, 0x40000000u,               // pi/2, pi, 1, 2
        0x4C7FFFFFu, 0x4C800000u, 0x4C800001u,                            // Cody and Waite's limit, 2^26
        0x4B800000u, 0x4CBEBC20u, 0x5F000000u, 0x7F000000u,               // 2^24, 10^8, 2^63, 2^127
        0x7F7FFFFEu, 0x7F7FFFFFu, 0x7F800000u, 0x7FC00000u, 0x7F800001u,  // largest, infinity, NaNs
        0x42FE0000u, 0x42FFFFFFu, 0x43000000u, 0xC2FC0000u, 0xC2FE0000u,  // exp2's range: 127, 128, -126, -127
        0xC3150000u, 0xC315FFFFu, 0xC3160000u, 0xC3160001u, 0xC3200000u,  // -149, -150 and beyond
    });
}

// The inputs maths_checker found whose exact values lie nearest a midpoint
// between floats: the first row of each from its runs over all 2^32 floats
// (3e-11 to 1.3e-8 ulps off), the rest from its earlier runs over ranges and
// samples. Within the double evaluation's error bound of the midpoint, where
// the slow paths decide.
const Bits32 SineHard[] = {0x73243f06u, 0x46199998u, 0x55cafb2au, 0x67a9242bu, 0x4371ade3u, 0x5f208d82u,
                           0x3dcf5597u, 0x4967cb9bu, 0x3a852018u,
                           0x3fa0fa4eu, 0x774b032fu, 0xb9e89768u, 0x49a43e7au, 0x7dff9f1du, 0x3f86b3d2u,
                           0xdf6256d3u, 0x4f720be9u, 0x66a863cbu, 0xede1f058u, 0xe0989ed4u, 0xbdfde664u};
const Bits32 TangentHard[] = {0x5ffd33a4u, 0x5d5873aeu, 0x408174ddu, 0x7dae7426u, 0x7714b423u, 0x453c5846u,
                              0x3e19205eu, 0x39b89ba2u, 0x3ea2fef4u,
                              0xc0e67f59u, 0x5db845ebu, 0x3f3c4790u, 0xd7009c72u, 0x3f66bb3bu, 0xe9c3b9dfu,
                              0x3f8581beu, 0x3fac77f0u, 0x511f8a94u, 0xd9822fa7u, 0x53288aaeu, 0x4052b792u};
const Bits32 Exp2Hard[] = {0xb52d1f9au, 0xbcf3a937u, 0x3b429d37u, 0xbaec2b40u, 0x3a07857cu, 0x3c02a9adu,
                           0x36879cf7u, 0xbe1f29deu, 0x33b8aa3bu, 0x3dc9abe2u, 0xb466d4cbu,
                           0xb8d3d026u, 0x3d036455u, 0x37e338ebu, 0xb8acad70u,
                           0x3fa5a5d7u, 0xbfda5a29u, 0x3fe69390u, 0x403349c8u, 0x407349c8u,
                           0x4099a4e4u, 0x40b9a4e4u, 0x40d9a4e4u, 0xc30822a5u, 0x33b8aa25u};

TEST(OwnMaths, EdgesFlushedAndNot)
{
    for (const Function& f : Functions) {
        ExpectCorrectlyRounded(f, Edges(), "edges, flushed");
        NotFlushing unflushed;
        ExpectCorrectlyRounded(f, Edges(), "edges, not flushed");
    }
}

TEST(OwnMaths, HardCases)
{
    ExpectCorrectlyRounded(Functions[0], Signed({std::begin(SineHard), std::end(SineHard)}), "hard");
    ExpectCorrectlyRounded(Functions[1], Signed({std::begin(TangentHard), std::end(TangentHard)}), "hard");
    ExpectCorrectlyRounded(Functions[2], Signed({std::begin(Exp2Hard), std::end(Exp2Hard)}), "hard");
}

// The floats on either side of k pi/2, for k up to 2^16 and for k pi/2 near
// each power of two up to 2^127, where the reduced argument is smallest.
TEST(OwnMaths, NearMultiplesOfHalfPi)
{
    std::vector<Bits32> inputs;
    mpfr_t halfPi, multiple;
    mpfr_inits2(300, halfPi, multiple, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(halfPi, MPFR_RNDN);
    mpfr_div_2ui(halfPi, halfPi, 1, MPFR_RNDN);
    auto add = [&](mpfr_srcptr value) {
        const float nearest = mpfr_get_flt(value, MPFR_RNDN);
        const Bits32 bits = MpfrOracle::Bits(nearest);
        for (int d = -2; d <= 2; ++d)
            inputs.push_back(bits + d);
    };
    for (unsigned long k = 1; k <= 65536; ++k) {
        mpfr_mul_ui(multiple, halfPi, k, MPFR_RNDN);
        add(multiple);
    }
    for (int e = 17; e <= 127; ++e) {
        mpfr_set_ui_2exp(multiple, 1, e, MPFR_RNDN);
        mpfr_div(multiple, multiple, halfPi, MPFR_RNDN);
        mpfr_rint(multiple, multiple, MPFR_RNDN);
        mpfr_mul(multiple, multiple, halfPi, MPFR_RNDN);
        add(multiple);
    }
    mpfr_clears(halfPi, multiple, static_cast<mpfr_ptr>(nullptr));
    ExpectCorrectlyRounded(Functions[0], Signed(inputs), "near k pi/2");
    ExpectCorrectlyRounded(Functions[1], Signed(inputs), "near k pi/2");
}

// Half any bit pattern, half the arguments the synthesiser passes: sine
// phases up to 2^24 pi, tangents below pi/2 and a little past, semitone
// exponents.
TEST(OwnMaths, RandomFloats)
{
    std::mt19937 random(20240917);
    std::uniform_int_distribution<Bits32> any;
    struct Range {
        float low;
        float high;
    };
    const Range used[] = {{0.0f, 52707178.0f}, {0.0f, 2.0f}, {-12.0f, 12.0f}, {-12.0f, 12.0f}};
    for (size_t i = 0; i < std::size(Functions); ++i) {
        std::uniform_real_distribution<float> inRange(used[i].low, used[i].high);
        std::vector<Bits32> inputs;
        for (int n = 0; n < RandomCount / 2; ++n) {
            inputs.push_back(any(random));
            inputs.push_back(MpfrOracle::Bits(inRange(random)));
        }
        ExpectCorrectlyRounded(Functions[i], inputs, "random");
    }
}

TEST(Power, RaisesPositiveBasesOnly)
{
    EXPECT_EQ(Power(2, 1), 2.0f);
    EXPECT_EQ(Power(2, -1), 0.5f);
    EXPECT_EQ(Power(2, 0.5f), 1.4142135f);
    EXPECT_EQ(Power(2, 3), 8.0f);
    EXPECT_EQ(Power(3.7f, 0), 1.0f);
    EXPECT_EQ(Power(2, -200), 0.0f);
    EXPECT_TRUE(std::isinf(Power(2, 200)));
    EXPECT_TRUE(std::isnan(Power(0, 1)));
    EXPECT_TRUE(std::isnan(Power(-2, 1)));
    EXPECT_TRUE(std::isnan(Power(2, std::numeric_limits<float>::quiet_NaN())));
}

// Power for any base: the special values, exact powers and an exact
// midpoint, then random pairs, against mpfr_pow.
TEST(OwnMaths, PowerOfAnyBase)
{
    MpfrOracle oracle;
    const float inf = F(0x7F800000u);
    const float nan = F(0x7FC00000u);
    struct Pair {
        float x;
        float y;
        Bits32 expected;
    };
    const Pair specials[] = {
        {0.0f, 1.0f, 0x7FC00000u},   {-0.0f, 2.0f, 0x7FC00000u}, {-2.0f, 2.0f, 0x7FC00000u},
        {nan, 0.0f, 0x7FC00000u},    {3.0f, nan, 0x7FC00000u},   {1.0f, nan, 0x7FC00000u},
        {3.7f, 0.0f, 0x3F800000u},   {3.7f, -0.0f, 0x3F800000u}, {inf, 0.0f, 0x3F800000u},
        {F(1u), 0.0f, 0x3F800000u},  {1.0f, inf, 0x3F800000u},   {inf, 2.0f, 0x7F800000u},
        {inf, -2.0f, 0u},            {0.5f, inf, 0u},            {0.5f, -inf, 0x7F800000u},
        {3.0f, inf, 0x7F800000u},    {3.0f, -inf, 0u},           {2.0f, 200.0f, 0x7F800000u},
        {2.0f, -200.0f, 0u},         {4.0f, 0.5f, 0x40000000u},  {9.0f, 1.5f, 0x41D80000u},
        {4097.0f, 2.0f, 0x4B801000u},  // 16785409 is a midpoint; ties to even
        {F(0x00000400u), 2.0f, 0u},     // 2^-278: 0 even where subnormals read as 0
        {F(0x00200000u), 0.5f, 0x1F800000u},  // sqrt(2^-128) = 2^-64
    };
    for (const Pair& p : specials) {
        for (const bool flushed : {true, false}) {
            NotFlushing* unflushed = flushed ? nullptr : new NotFlushing;
            EXPECT_TRUE(Same(MpfrOracle::Bits(Power(p.x, p.y)), p.expected))
                << "Power(" << Describe(MpfrOracle::Bits(p.x)) << ", " << Describe(MpfrOracle::Bits(p.y)) << ")"
                << (flushed ? " flushed" : " not flushed");
            delete unflushed;
        }
    }
    std::mt19937 random(77);
    std::uniform_int_distribution<Bits32> anyPositive(1u, 0x7F7FFFFFu);
    std::uniform_real_distribution<float> base(0x1p-20f, 100.0f);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    std::uniform_int_distribution<Bits32> any;
    int wrong = 0;
    for (int n = 0; n < RandomCount / 20; ++n) {
        const float x = n % 2 ? F(anyPositive(random)) : base(random);
        const float y = n % 2 ? F(any(random)) : exponent(random);
        const Bits32 got = MpfrOracle::Bits(Power(x, y));
        const Bits32 expected = oracle.Pow(x, y);
        if (!Same(got, expected) && ++wrong <= 5)
            ADD_FAILURE() << "Power(" << Describe(MpfrOracle::Bits(x)) << ", " << Describe(MpfrOracle::Bits(y))
                          << ") gave " << Describe(got) << ", not " << Describe(expected);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
