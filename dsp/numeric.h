#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/float_bits.h"

// The numeric routines every signal path is built on. Each one is pinned to a
// stated order of operations so that results match across compilers and
// optimisation levels (the build turns floating-point contraction off).

// Maps x from [x0, x1] onto [y0, y1] without clamping; a degenerate source
// interval yields y0 instead of dividing by zero.
inline float Lerp(float x, float x0, float x1, float y0, float y1)
{
    if (x1 == x0)
        return y0;
    return ((x - x0) * (y1 - y0)) / (x1 - x0) + y0;
}

// The lower bound is tested first, and a NaN passes through unchanged.
inline float Clamp(float x, float lo, float hi)
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

constexpr int32_t TruncateOutOfRange = std::numeric_limits<int32_t>::min();

// The one float-to-integer conversion: toward zero, and INT32_MIN for NaN or
// an integer part outside int32 (where a plain cast would be undefined).
inline int32_t TruncateToInt(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return TruncateOutOfRange;
    return static_cast<int32_t>(x);
}

namespace remainder_detail {

// The value of a finite, nonnegative float given by its bits. A subnormal is
// built from its integer mantissa: converting it directly would read it as 0
// in a thread that sets denormals-are-zero.
inline double MagnitudeValue(uint32_t bits)
{
    if (bits < 0x00800000u)
        return static_cast<double>(static_cast<int32_t>(bits)) * 0x1p-149;
    return static_cast<double>(BitsFloat(bits));
}

// The bits of r, which is exactly a nonnegative float value. A subnormal is
// built from its integer mantissa, which flush-to-zero would otherwise lose.
inline uint32_t MagnitudeBits(double r)
{
    if (r < 0x1p-126)
        return static_cast<uint32_t>(static_cast<int32_t>(r * 0x1p149));
    return FloatBits(static_cast<float>(r));
}

// Quotients x / y of 2^29 or more (never met in rendering): x reduced modulo
// y, exactly, to a value whose quotient by y is below 2^29.
double ReduceLargeQuotient(double x, double y);

}  // namespace remainder_detail

// a - b * trunc(a / b), exact: fmod's result, bit for bit, whatever the
// thread's flush-to-zero and denormals-are-zero settings. Zero or a NaN
// divisor, an infinite or NaN dividend give a NaN; |a| < |b| (also an infinite
// b) gives a; a zero result has a's sign.
//
// Both operands are floats, so below a quotient of 2^29 every step is exact in
// double precision. a / b is a whole number over b's 24-bit mantissa, so a
// quotient that is not whole lies more than 2^-24 from the next whole number,
// further than the double division's rounding error (at most 2^-25): its
// truncation is the exact q. Then q b needs at most 24 + 29 bits, and
// a - q b, a multiple of b's last bit smaller than b, at most 24.
inline float Remainder(float a, float b)
{
    using namespace remainder_detail;
    const uint32_t aBits = FloatBits(a);
    const uint32_t sign = aBits & 0x80000000u;
    const uint32_t x = aBits & 0x7FFFFFFFu;
    const uint32_t y = FloatBits(b) & 0x7FFFFFFFu;
    if (y == 0 || x >= 0x7F800000u || y > 0x7F800000u)
        return (a * b) / (a * b);  // the NaN the arithmetic makes, a NaN operand's own
    // Magnitudes of finite floats order as their bits do.
    if (x <= y)
        return x < y ? a : BitsFloat(sign);
    double dividend = MagnitudeValue(x);
    const double divisor = MagnitudeValue(y);
    if (!(dividend / divisor < 0x1p29))
        dividend = ReduceLargeQuotient(dividend, divisor);
    const double quotient = static_cast<double>(static_cast<int32_t>(dividend / divisor));
    return BitsFloat(MagnitudeBits(dividend - quotient * divisor) | sign);
}

// x^y for x > 0, the float nearest it (2^y exactly so, as Exp2). A zero,
// negative or NaN x, or a NaN y, gives a NaN; y = 0 and x = 1 give 1; an
// infinite x or y gives pow's limits (0 or infinity).
float Power(float x, float y);

// Sets byteCount bytes to the low 8 bits of value; returns value.
int32_t FillBytes(void* buffer, int32_t value, uint32_t byteCount);
