// The four-lane Sine, Tangent, Exp2 and Remainder against the scalar routines,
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

Floats4 DrawLanes(Generator& random)
{
    return Floats4{Draw(random), Draw(random), Draw(random), Draw(random)};
}

void ExpectSameBits(Floats4 got, const float (&expected)[4], const char* what, Floats4 x, Floats4 y)
{
    for (int32_t i = 0; i < Lanes; ++i)
        ASSERT_EQ(FloatBits(got[i]), FloatBits(expected[i]))
            << what << " lane " << i << " of " << x[i] << ", " << y[i];
}

void Agree(bool flush)
{
    std::unique_ptr<FlushDenormals> flushing;
    if (flush)
        flushing = std::make_unique<FlushDenormals>();
    Generator random(flush ? 7u : 11u);
    for (int32_t n = 0; n < 100000; ++n) {
        const Floats4 x = DrawLanes(random);
        const Floats4 y = DrawLanes(random);
        float sine[4], tangent[4], exp2[4], remainder[4];
        for (int32_t i = 0; i < Lanes; ++i) {
            sine[i] = Sine(x[i]);
            tangent[i] = Tangent(x[i]);
            exp2[i] = Exp2(x[i]);
            remainder[i] = Remainder(x[i], y[i]);
        }
        ExpectSameBits(Sine4(x), sine, "Sine", x, y);
        ExpectSameBits(Tangent4(x), tangent, "Tangent", x, y);
        ExpectSameBits(Exp2x4(x), exp2, "Exp2", x, y);
        ExpectSameBits(Remainder4(x, y), remainder, "Remainder", x, y);
    }
}

}  // namespace

TEST(OwnMathsLanes, AgreeWithTheScalarRoutinesBitForBit)
{
    Agree(true);
    Agree(false);
}
