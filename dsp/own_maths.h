#pragma once

#include <cstdint>

#include "base/float_bits.h"

// The engine's own maths for floats: correctly rounded sine, tangent, 2^y and
// x^y (the float nearest the exact value, for every float argument) and the
// exact remainder, made of IEEE additions, multiplications and divisions in
// float and double and of integer operations only, so that every platform and
// compiler gives the same bits. No C library call, whose results differ from
// one library to the next.
//
// Sine, tangent and 2^y first evaluate in double with a known relative error
// bound (well under 2^-46) and keep that result when both ends of the error
// interval round to the same float. Otherwise the exact value lies within
// 2^-46 of a midpoint between floats, and a slow path recomputes it in
// double-double arithmetic, to about 2^-100, and rounds that. The results do
// not depend on the thread's flush-to-zero and denormals-are-zero settings:
// subnormal arguments and results are handled through their bits.

namespace own_maths_detail {

// Beyond this, x - k pi/2 by Cody and Waite's three-part pi/2 is no longer
// exact enough (k times the first part must fit 53 bits). 2^26 takes in the
// phases of the longest notes.
constexpr uint32_t CodyWaiteLimitBits = 0x4C800000u;  // 2^26

constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 in three parts: the first two have at most 27 significant bits, so
// their products with a k below 2^26 are exact; the rest of pi/2 after the
// third is below 2^-114.
constexpr double HalfPi1 = 0x1.921fb54p+0;
constexpr double HalfPi2 = 0x1.10b461p-30;
constexpr double HalfPi3 = 0x1.a62633145c06ep-58;

// Adding and taking off 1.5 * 2^52 rounds a double below 2^51 in magnitude to
// a whole number (to even), in the default rounding mode.
constexpr double RoundingShift = 0x1.8p52;

// Taylor coefficients: n! is exact in double up to 18!, so each quotient is
// the double nearest 1/n!.
constexpr double Factorial(int n)
{
    return n <= 1 ? 1.0 : n * Factorial(n - 1);
}

// 1/n! as a constant the compiler must evaluate: a quotient of calls is
// folded by some optimisers only, and another computes the recursion at run
// time, in every polynomial.
template <int N>
constexpr double InverseFactorial = 1.0 / Factorial(N);

// The polynomials are templates so that the block versions evaluate them on
// vectors of doubles with the very operations, in the very order, of the
// scalar ones.

// sin r / r - 1 over r^2, for |r| <= pi/4 (plus a little): the next term,
// r^19/19!, is below 2^-63 relative.
template <class Real>
inline __attribute__((always_inline)) Real SinTail(Real r2)
{
    return -InverseFactorial<3>
           + r2 * (InverseFactorial<5>
           + r2 * (-InverseFactorial<7>
           + r2 * (InverseFactorial<9>
           + r2 * (-InverseFactorial<11>
           + r2 * (InverseFactorial<13>
           + r2 * (-InverseFactorial<15>
           + r2 * (InverseFactorial<17>)))))));
}

// (cos r - 1) / r^2, for the same r: the next term is below 2^-68.
template <class Real>
inline __attribute__((always_inline)) Real CosTail(Real r2)
{
    return -InverseFactorial<2>
           + r2 * (InverseFactorial<4>
           + r2 * (-InverseFactorial<6>
           + r2 * (InverseFactorial<8>
           + r2 * (-InverseFactorial<10>
           + r2 * (InverseFactorial<12>
           + r2 * (-InverseFactorial<14>
           + r2 * (InverseFactorial<16>
           + r2 * (-InverseFactorial<18>))))))));
}

constexpr double Ln2High = 0x1.62e42fefa39efp-1;

// 2^f for |f| <= 1/2 in double, as e^(f ln 2) to (f ln 2)^15/15!, nested
// (Horner), whose remainder is below 2^-68.
template <class Real>
inline __attribute__((always_inline)) Real Exp2Horner15(Real f)
{
    const Real u = f * Ln2High;
    return 1.0 + u * (1.0
           + u * (InverseFactorial<2>
           + u * (InverseFactorial<3>
           + u * (InverseFactorial<4>
           + u * (InverseFactorial<5>
           + u * (InverseFactorial<6>
           + u * (InverseFactorial<7>
           + u * (InverseFactorial<8>
           + u * (InverseFactorial<9>
           + u * (InverseFactorial<10>
           + u * (InverseFactorial<11>
           + u * (InverseFactorial<12>
           + u * (InverseFactorial<13>
           + u * (InverseFactorial<14>
           + u * (InverseFactorial<15>)))))))))))))));
}

// |x| reduced to r = |x| - k pi/2, |r| <= pi/4 or a hair more, and k mod 4.
struct Reduction {
    double r = 0.0;
    int32_t quadrant = 0;
    bool exactEnough = true;  // false: r too near 0 for the fast bound; take the slow path
};

// From CodyWaiteLimitBits on: Payne and Hanek's reduction, its r rounded to
// double.
Reduction ReduceLarge(uint32_t magnitudeBits);

// For a finite magnitude of 2^-12 or more. Below 2^26 the first subtraction
// is exact (Sterbenz) and the second's error is recovered (Knuth's two-sum),
// so r is off by the third product's rounding and pi/2's remaining digits,
// under 2^-82 absolutely: within 2^-50 relative while |r| is above 2^-32,
// which leaves room in the 2^-46 bound; nearer multiples of pi/2 (rare) take
// the slow path.
inline Reduction Reduce(uint32_t magnitudeBits)
{
    if (magnitudeBits >= CodyWaiteLimitBits)
        return ReduceLarge(magnitudeBits);
    const double a = static_cast<double>(BitsFloat(magnitudeBits));
    const double k = (a * TwoOverPi + RoundingShift) - RoundingShift;
    const double r1 = a - k * HalfPi1;
    const double p2 = k * HalfPi2;
    const double r2 = r1 - p2;
    const double back = r1 - r2;
    const double error = (r1 - (r2 + back)) + (back - p2);
    Reduction out;
    out.r = r2 + (error - k * HalfPi3);
    out.quadrant = static_cast<int32_t>(k) & 3;
    out.exactEnough = out.r > 0x1p-32 || out.r < -0x1p-32;
    return out;
}

// The float nearest y when y is within 2^-46 |y| of the exact value, or a
// signal to look closer: both ends of the interval must round alike.
inline bool RoundsAlike(double y, float& result)
{
    const double margin = y * 0x1p-46;
    const float low = static_cast<float>(y - margin);
    const float high = static_cast<float>(y + margin);
    result = low;
    return low == high;
}

float SineSlow(float x);
float TangentSlow(float x);
float Exp2Slow(float y);
float PowerAny(float x, float y);

// Both below 2^-12 in magnitude (subnormals too, read by their bits):
// sin x = x - x^3/6 and tan x = x + x^3/3 lie within a third of x^2 < 2^-24
// of x, less than half an ulp, so they round to x itself.
constexpr uint32_t TinyBits = 0x39800000u;

}  // namespace own_maths_detail

// sin x, correctly rounded. A NaN or infinite x gives a NaN.
inline float Sine(float x)
{
    using namespace own_maths_detail;
    const uint32_t bits = FloatBits(x);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude < TinyBits)
        return x;
    if (magnitude >= 0x7F800000u)
        return x - x;
    const Reduction reduced = Reduce(magnitude);
    if (!reduced.exactEnough)
        return SineSlow(x);
    const double r = reduced.r;
    const double r2 = r * r;
    double y = (reduced.quadrant & 1) ? 1.0 + r2 * CosTail(r2) : r + r * (r2 * SinTail(r2));
    if (((reduced.quadrant >> 1) ^ static_cast<int32_t>(bits >> 31)) & 1)
        y = -y;
    float result = 0.0f;
    return RoundsAlike(y, result) ? result : SineSlow(x);
}

// tan x, correctly rounded. A NaN or infinite x gives a NaN.
inline float Tangent(float x)
{
    using namespace own_maths_detail;
    const uint32_t bits = FloatBits(x);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude < TinyBits)
        return x;
    if (magnitude >= 0x7F800000u)
        return x - x;
    const Reduction reduced = Reduce(magnitude);
    if (!reduced.exactEnough)
        return TangentSlow(x);
    const double r = reduced.r;
    const double r2 = r * r;
    const double s = r + r * (r2 * SinTail(r2));
    const double c = 1.0 + r2 * CosTail(r2);
    double y = (reduced.quadrant & 1) ? -c / s : s / c;
    if (bits >> 31)
        y = -y;
    float result = 0.0f;
    return RoundsAlike(y, result) ? result : TangentSlow(x);
}

// 2^y, correctly rounded, subnormal results included. 2^-inf is 0, a NaN
// gives a NaN.
float Exp2(float y);

// x^y for x > 0, the float nearest it (2^y exactly so, as Exp2). A zero,
// negative or NaN x, or a NaN y, gives a NaN; y = 0 and x = 1 give 1; an
// infinite x or y gives pow's limits (0 or infinity).
float Power(float x, float y);

namespace own_maths_detail {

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

}  // namespace own_maths_detail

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
    using namespace own_maths_detail;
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
