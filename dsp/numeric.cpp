#include "dsp/numeric.h"

#include "dsp/own_maths.h"

#include <cstring>

float Power(float x, float y)
{
    using namespace own_maths_detail;
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    const uint32_t xBits = FloatBits(x);
    const uint32_t yBits = FloatBits(y);
    const uint32_t yMagnitude = yBits & 0x7FFFFFFFu;
    // Read by their bits: a positive subnormal x is a valid base even where
    // denormals read as zero.
    if (xBits == 0 || xBits > 0x7F800000u || yMagnitude > 0x7F800000u)
        return NaN;
    if (yMagnitude == 0 || xBits == 0x3F800000u)
        return 1.0f;
    if (xBits == 0x40000000u)
        return Exp2(y);
    const bool yNegative = yBits >> 31;
    const float infinity = BitsFloat(0x7F800000u);
    if (xBits == 0x7F800000u)
        return yNegative ? 0.0f : infinity;
    if (yMagnitude == 0x7F800000u)
        return (xBits > 0x3F800000u) != yNegative ? infinity : 0.0f;
    return PowerAny(x, y);
}

namespace remainder_detail {

namespace {

int32_t Exponent(double x)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<int32_t>((bits >> 52) & 0x7FF) - 1023;
}

// 2^n for n within the normal double range.
double PowerOfTwo(int32_t n)
{
    const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

}  // namespace

// Takes off multiples of y 2^k, k chosen so that each quotient lies between
// 2^26 and 2^28. Each step is exact for the reasons Remainder's are: x keeps
// at most 24 significant bits and, being at least 2^26 y 2^k, is a multiple of
// y 2^k's last bit, so its quotient by y 2^k is a whole number over 24 bits.
// A step removes some 27 bits of quotient; a float's widest, 2^277, takes at
// most eleven.
double ReduceLargeQuotient(double x, double y)
{
    while (!(x / y < 0x1p29)) {
        const double scaled = y * PowerOfTwo(Exponent(x) - Exponent(y) - 27);
        const double quotient = static_cast<double>(static_cast<int32_t>(x / scaled));
        x = x - quotient * scaled;
    }
    return x;
}

}  // namespace remainder_detail

int32_t FillBytes(void* buffer, int32_t value, uint32_t byteCount)
{
    if (byteCount != 0)
        std::memset(buffer, value & 0xFF, byteCount);
    return value;
}
