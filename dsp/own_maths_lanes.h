#pragma once

#include "dsp/numeric.h"
#include "dsp/own_maths.h"
#include "dsp/simd.h"

// Sine, Tangent, Exp2 and Remainder four lanes at a time. Each lane takes the
// scalar routine's fast path operation for operation, so a lane's result is
// the scalar result's bits. Lanes off the fast path (tiny, huge or special
// arguments, a result too near a midpoint, subnormals) are flagged, and the
// callers hand those lanes to the scalar routine: rare in rendering.

namespace own_maths_detail {

LANES_INLINE Doubles4 NotANumber()
{
    return Doubles4{} + __builtin_nan("");
}

struct Reduction4 {
    Doubles4 r = {};
    Longs4 quadrant = {};
    Ints4 inRange = {};  // the magnitude lies in the fast path's range
};

// Reduce for magnitudes from TinyBits up to CodyWaiteLimitBits; r is a NaN
// where it lies too near 0 for the fast bound.
LANES_INLINE Reduction4 Reduce4(Ints4 magnitude)
{
    const Doubles4 a = Widen(AsFloats(magnitude));
    const Doubles4 shifted = a * TwoOverPi + RoundingShift;
    const Doubles4 k = shifted - RoundingShift;
    const Doubles4 r1 = a - k * HalfPi1;
    const Doubles4 p2 = k * HalfPi2;
    const Doubles4 r2 = r1 - p2;
    const Doubles4 back = r1 - r2;
    const Doubles4 error = (r1 - (r2 + back)) + (back - p2);
    const Doubles4 r = r2 + (error - k * HalfPi3);
    Reduction4 out;
    out.r = Select(Greater(r, 0x1p-32) | Less(r, -0x1p-32), r, NotANumber());
    // shifted holds k in its low mantissa bits: its ulp is 1.
    out.quadrant = AsLongs(shifted) & 3;
    out.inRange = (magnitude >= static_cast<int32_t>(TinyBits)) & (magnitude < static_cast<int32_t>(CodyWaiteLimitBits));
    return out;
}

// The nearest floats, and where both ends of y's error interval round alike.
// A NaN y never does.
LANES_INLINE Ints4 RoundsAlike4(Doubles4 y, Floats4& result)
{
    const Doubles4 margin = y * 0x1p-46;
    const Floats4 low = Narrow(y - margin);
    const Floats4 high = Narrow(y + margin);
    result = low;
    return low == high;
}

constexpr int64_t DoubleSign = static_cast<int64_t>(0x8000000000000000u);

// The sign bit of each lane of x, in double lanes.
LANES_INLINE Longs4 SignBits(Floats4 x)
{
    return AsLongs(Widen(x)) & DoubleSign;
}

// sin r and cos r of each reduced lane, as the scalar fast paths form them.
struct SinCos4 {
    Doubles4 sine = {};
    Doubles4 cosine = {};
};

LANES_INLINE SinCos4 SineAndCosine(Doubles4 r)
{
    const Doubles4 r2 = r * r;
    return {r + r * (r2 * SinTail(r2)), 1.0 + r2 * CosTail(r2)};
}

}  // namespace own_maths_detail

// Sine of each lane; ok flags the lanes whose result is final.
LANES_INLINE Floats4 SineLanes(Floats4 x, Ints4& ok)
{
    using namespace own_maths_detail;
    const Reduction4 reduced = Reduce4(AsInts(x) & 0x7FFFFFFF);
    const SinCos4 sc = SineAndCosine(reduced.r);
    const Doubles4 y = Select(-(reduced.quadrant & 1), sc.cosine, sc.sine);
    const Longs4 flip = ((reduced.quadrant >> 1) << 63) ^ SignBits(x);
    Floats4 result;
    ok = RoundsAlike4(AsDoubles(AsLongs(y) ^ flip), result) & reduced.inRange;
    return result;
}

LANES_INLINE Floats4 TangentLanes(Floats4 x, Ints4& ok)
{
    using namespace own_maths_detail;
    const Reduction4 reduced = Reduce4(AsInts(x) & 0x7FFFFFFF);
    const SinCos4 sc = SineAndCosine(reduced.r);
    const Doubles4 y = Select(-(reduced.quadrant & 1), -sc.cosine / sc.sine, sc.sine / sc.cosine);
    Floats4 result;
    ok = RoundsAlike4(AsDoubles(AsLongs(y) ^ SignBits(x)), result) & reduced.inRange;
    return result;
}

// 2^y of each lane, for the lanes Exp2 takes through its double evaluation
// (a y so near 0 that 2^y rounds to 1 is settled here too).
LANES_INLINE Floats4 Exp2Lanes(Floats4 y, Ints4& ok)
{
    using namespace own_maths_detail;
    const Ints4 bits = AsInts(y);
    const Ints4 magnitude = bits & 0x7FFFFFFF;
    const Doubles4 a = Widen(y);
    const Doubles4 shifted = a + RoundingShift;
    const Doubles4 k = shifted - RoundingShift;
    const Doubles4 f = a - k;
    // k is whole and small: the difference of the bits is k itself.
    // Unsigned: the lanes off the fast path may hold any bits.
    const Ulongs4 whole = (Ulongs4)AsLongs(shifted) - (Ulongs4)AsLongs(Doubles4{} + RoundingShift);
    const Doubles4 value = Exp2Near(f) * AsDoubles((Longs4)((whole + 1023) << 52));
    Floats4 result;
    const Ints4 alike = RoundsAlike4(value, result);
    const Ints4 tiny = magnitude < 0x33000000;
    const Ints4 inRange = ((bits >= 0) & (magnitude < 0x43000000)) | ((bits < 0) & (y >= -126.0f));
    ok = tiny | (alike & inRange);
    return tiny != 0 ? SplatFloats(1.0f) : result;
}

// Remainder(a, b) of each lane for normal magnitudes whose quotient is below
// 2^29 and whose remainder is 0 or normal.
LANES_INLINE Floats4 RemainderLanes(Floats4 a, Floats4 b, Ints4& ok)
{
    using namespace own_maths_detail;
    const Ints4 aBits = AsInts(a);
    const Ints4 sign = aBits & static_cast<int32_t>(0x80000000u);
    const Ints4 x = aBits & 0x7FFFFFFF;
    const Ints4 y = AsInts(b) & 0x7FFFFFFF;
    const Ints4 normal = (x >= 0x00800000) & (x < 0x7F800000) & (y >= 0x00800000) & (y < 0x7F800000);
    const Doubles4 dividend = Widen(AsFloats(x));
    const Doubles4 divisor = Widen(AsFloats(y));
    const Doubles4 ratio = dividend / divisor;
    const Longs4 small = Less(ratio, 0x1p29);
    const Doubles4 quotient = __builtin_convertvector(__builtin_convertvector(Select(small, ratio, Doubles4{}), Ints4),
                                                      Doubles4);
    const Doubles4 r = dividend - quotient * divisor;
    // A NaN marks the lanes left to the scalar routine: a quotient too large,
    // a subnormal remainder (which flush-to-zero would lose in conversion).
    const Floats4 rounded = Narrow(Select(small & (Equal(r, 0.0) | AtLeast(r, 0x1p-126)), r, NotANumber()));
    const Ints4 rBits = AsInts(rounded) | sign;
    // |a| below |b| gives a; equal magnitudes give a zero of a's sign.
    const Ints4 bits = x < y ? aBits : (x == y ? sign : rBits);
    ok = normal & ((x <= y) | (rounded == rounded));
    return AsFloats(bits);
}

// The four functions whole: the lanes off the fast path go to the scalar
// routine one by one.
template <Floats4 (*FastLanes)(Floats4, Ints4&), float (*Scalar)(float)>
LANES_INLINE Floats4 Whole(Floats4 x)
{
    Ints4 ok;
    Floats4 result = FastLanes(x, ok);
    if (!AllLanes(ok))
        for (int32_t i = 0; i < Lanes; ++i)
            if (ok[i] == 0)
                result[i] = Scalar(x[i]);
    return result;
}

LANES_INLINE Floats4 Sine4(Floats4 x)
{
    return Whole<SineLanes, Sine>(x);
}

LANES_INLINE Floats4 Tangent4(Floats4 x)
{
    return Whole<TangentLanes, Tangent>(x);
}

LANES_INLINE Floats4 Exp2x4(Floats4 y)
{
    return Whole<Exp2Lanes, Exp2>(y);
}

LANES_INLINE Floats4 Remainder4(Floats4 a, Floats4 b)
{
    Ints4 ok;
    Floats4 result = RemainderLanes(a, b, ok);
    if (!AllLanes(ok))
        for (int32_t i = 0; i < Lanes; ++i)
            if (ok[i] == 0)
                result[i] = Remainder(a[i], b[i]);
    return result;
}
