#pragma once

#include "dsp/numeric.h"
#include "dsp/own_maths.h"
#include "dsp/simd.h"

// Sine, Tangent, Exp2 and Remainder four or eight lanes at a time (the
// latter in the wide kernels only). Each lane takes the
// scalar routine's fast path operation for operation, so a lane's result is
// the scalar result's bits. Lanes off the fast path (tiny, huge or special
// arguments, a result too near a midpoint, subnormals) are flagged, and the
// callers hand those lanes to the scalar routine: rare in rendering.

namespace own_maths_detail {

template <class D>
LANES_INLINE D NotANumber()
{
    return D{} + __builtin_nan("");
}

template <class I>
struct LaneReduction {
    DoublesOf<I> r = {};
    LongsOf<I> quadrant = {};
    I inRange = {};  // the magnitude lies in the fast path's range
};

// Reduce for magnitudes from TinyBits up to CodyWaiteLimitBits; r is a NaN
// where it lies too near 0 for the fast bound.
template <class I>
LANES_INLINE LaneReduction<I> ReduceLanes(I magnitude)
{
    using D = DoublesOf<I>;
    const D a = Widen(AsFloats(magnitude));
    const D shifted = a * TwoOverPi + RoundingShift;
    const D k = shifted - RoundingShift;
    const D r1 = a - k * HalfPi1;
    const D p2 = k * HalfPi2;
    const D r2 = r1 - p2;
    const D back = r1 - r2;
    const D error = (r1 - (r2 + back)) + (back - p2);
    const D r = r2 + (error - k * HalfPi3);
    LaneReduction<I> out;
    out.r = Select(Greater(r, 0x1p-32) | Less(r, -0x1p-32), r, NotANumber<D>());
    // shifted holds k in its low mantissa bits: its ulp is 1.
    out.quadrant = AsLongs(shifted) & 3;
    out.inRange = (magnitude >= static_cast<int32_t>(TinyBits)) & (magnitude < static_cast<int32_t>(CodyWaiteLimitBits));
    return out;
}

// The nearest floats, and where both ends of y's error interval round alike.
// A NaN y never does.
template <class D>
LANES_INLINE IntsOf<D> RoundsAlikeLanes(D y, FloatsOf<D>& result)
{
    const D margin = y * 0x1p-46;
    const FloatsOf<D> low = Narrow(y - margin);
    const FloatsOf<D> high = Narrow(y + margin);
    result = low;
    return low == high;
}

constexpr int64_t DoubleSign = static_cast<int64_t>(0x8000000000000000u);

// The sign bit of each lane of x, in double lanes.
template <class F>
LANES_INLINE LongsOf<F> SignBits(F x)
{
    return AsLongs(Widen(x)) & DoubleSign;
}

// sin r and cos r of each reduced lane, as the scalar fast paths form them.
template <class D>
struct LaneSinCos {
    D sine = {};
    D cosine = {};
};

template <class D>
LANES_INLINE D SinePolynomial(D r)
{
    const D r2 = r * r;
    return r + r * (r2 * SinTail(r2));
}

template <class D>
LANES_INLINE D CosinePolynomial(D r)
{
    const D r2 = r * r;
    return 1.0 + r2 * CosTail(r2);
}

template <class D>
LANES_INLINE LaneSinCos<D> SineAndCosine(D r)
{
    return {SinePolynomial(r), CosinePolynomial(r)};
}

}  // namespace own_maths_detail

// Sine of each lane; ok flags the lanes whose result is final.
template <class F>
LANES_INLINE F SineLanes(F x, IntsOf<F>& ok)
{
    using namespace own_maths_detail;
    const auto reduced = ReduceLanes(AsInts(x) & 0x7FFFFFFF);
    // Odd quadrants take the cosine. A slow phase keeps a vector's lanes in
    // one quadrant for long runs, and then one polynomial serves them all.
    const IntsOf<F> odd = __builtin_convertvector(reduced.quadrant & 1, IntsOf<F>);
    DoublesOf<F> y;
    if (!AnyLane(odd)) {
        y = SinePolynomial(reduced.r);
    } else if (AllLanes(odd)) {
        y = CosinePolynomial(reduced.r);
    } else {
        const auto sc = SineAndCosine(reduced.r);
        y = Select(-(reduced.quadrant & 1), sc.cosine, sc.sine);
    }
    const LongsOf<F> flip = ((reduced.quadrant >> 1) << 63) ^ SignBits(x);
    F result;
    ok = RoundsAlikeLanes(AsDoubles(AsLongs(y) ^ flip), result) & reduced.inRange;
    return result;
}

template <class F>
LANES_INLINE F TangentLanes(F x, IntsOf<F>& ok)
{
    using namespace own_maths_detail;
    const auto reduced = ReduceLanes(AsInts(x) & 0x7FFFFFFF);
    const auto sc = SineAndCosine(reduced.r);
    const DoublesOf<F> y = Select(-(reduced.quadrant & 1), -sc.cosine / sc.sine, sc.sine / sc.cosine);
    F result;
    ok = RoundsAlikeLanes(AsDoubles(AsLongs(y) ^ SignBits(x)), result) & reduced.inRange;
    return result;
}

// 2^y of each lane, for the lanes Exp2 takes through its double evaluation
// (a y so near 0 that 2^y rounds to 1 is settled here too).
template <class F>
LANES_INLINE F Exp2Lanes(F y, IntsOf<F>& ok)
{
    using namespace own_maths_detail;
    using I = IntsOf<F>;
    using D = DoublesOf<F>;
    using UL = UlongsOf<F>;
    const I bits = AsInts(y);
    const I magnitude = bits & 0x7FFFFFFF;
    const D a = Widen(y);
    const D shifted = a + RoundingShift;
    const D k = shifted - RoundingShift;
    const D f = a - k;
    // k is whole and small: the difference of the bits is k itself.
    // Unsigned: the lanes off the fast path may hold any bits.
    const UL whole = (UL)AsLongs(shifted) - (UL)AsLongs(D{} + RoundingShift);
    const D value = Exp2Near(f) * AsDoubles((LongsOf<F>)((whole + 1023) << 52));
    F result;
    const I alike = RoundsAlikeLanes(value, result);
    const I tiny = magnitude < 0x33000000;
    const I inRange = ((bits >= 0) & (magnitude < 0x43000000)) | ((bits < 0) & (y >= -126.0f));
    ok = tiny | (alike & inRange);
    return tiny != 0 ? SplatFloats<F>(1.0f) : result;
}

// Remainder(a, b) of each lane for normal magnitudes whose quotient is below
// 2^29 and whose remainder is 0 or normal.
template <class F>
LANES_INLINE F RemainderLanes(F a, F b, IntsOf<F>& ok)
{
    using namespace own_maths_detail;
    using I = IntsOf<F>;
    using D = DoublesOf<F>;
    const I aBits = AsInts(a);
    const I sign = aBits & static_cast<int32_t>(0x80000000u);
    const I x = aBits & 0x7FFFFFFF;
    const I y = AsInts(b) & 0x7FFFFFFF;
    const I normal = (x >= 0x00800000) & (x < 0x7F800000) & (y >= 0x00800000) & (y < 0x7F800000);
    const D dividend = Widen(AsFloats(x));
    const D divisor = Widen(AsFloats(y));
    const D ratio = dividend / divisor;
    const LongsOf<F> small = Less(ratio, 0x1p29);
    const D quotient = __builtin_convertvector(__builtin_convertvector(Select(small, ratio, D{}), I), D);
    const D r = dividend - quotient * divisor;
    // A NaN marks the lanes left to the scalar routine: a quotient too large,
    // a subnormal remainder (which flush-to-zero would lose in conversion).
    const F rounded = Narrow(Select(small & (Equal(r, 0.0) | AtLeast(r, 0x1p-126)), r, NotANumber<D>()));
    const I rBits = AsInts(rounded) | sign;
    // |a| below |b| gives a; equal magnitudes give a zero of a's sign.
    const I bits = x < y ? aBits : (x == y ? sign : rBits);
    ok = normal & ((x <= y) | (rounded == rounded));
    return AsFloats(bits);
}

// Remainder(a, b) of each lane where the caller knows that no lane needs a
// check: every a is +0 or normal and positive, every b positive with
// 2^-100 <= b < 2^100, every a / b below 2^21. And inverseBelow is no division
// but a double within 2^-21 below 1 / b relatively (a frequency a little
// lowered, for its period). The product a * inverseBelow then lies below
// a / b by less than one: its whole part is the whole quotient or one less.
// Either way a - q b is exact (q b fits 53 bits; a, unless below b, and q b
// are multiples of b's last bit, and the difference is below 2 b), so one step
// down from [b, 2 b) gives the remainder, which is 0 or normal (a multiple of
// that bit).
template <class F>
LANES_INLINE F RemainderBelowInverseLanes(F a, F b, DoublesOf<F> inverseBelow)
{
    using D = DoublesOf<F>;
    const D dividend = Widen(a);
    const D divisor = Widen(b);
    const D quotient = __builtin_convertvector(__builtin_convertvector(dividend * inverseBelow, IntsOf<F>), D);
    const D r = dividend - quotient * divisor;
    return Narrow(Select(AtLeast(r, divisor), r - divisor, r));
}

// The four functions whole: the lanes off the fast path go to the scalar
// routine one by one.
template <class F, F (*FastLanes)(F, IntsOf<F>&), float (*Scalar)(float)>
LANES_INLINE F Whole(F x)
{
    IntsOf<F> ok;
    F result = FastLanes(x, ok);
    if (!AllLanes(ok))
        for (int32_t i = 0; i < LaneCount<F>; ++i)
            if (ok[i] == 0)
                result[i] = Scalar(x[i]);
    return result;
}

template <class F>
LANES_INLINE F SineWhole(F x)
{
    return Whole<F, SineLanes<F>, Sine>(x);
}

template <class F>
LANES_INLINE F TangentWhole(F x)
{
    return Whole<F, TangentLanes<F>, Tangent>(x);
}

template <class F>
LANES_INLINE F Exp2Whole(F y)
{
    return Whole<F, Exp2Lanes<F>, Exp2>(y);
}

template <class F>
LANES_INLINE F RemainderWhole(F a, F b)
{
    IntsOf<F> ok;
    F result = RemainderLanes(a, b, ok);
    if (!AllLanes(ok))
        for (int32_t i = 0; i < LaneCount<F>; ++i)
            if (ok[i] == 0)
                result[i] = Remainder(a[i], b[i]);
    return result;
}

LANES_INLINE Floats4 Sine4(Floats4 x)
{
    return SineWhole(x);
}

LANES_INLINE Floats4 Tangent4(Floats4 x)
{
    return TangentWhole(x);
}

LANES_INLINE Floats4 Exp2x4(Floats4 y)
{
    return Exp2Whole(y);
}

LANES_INLINE Floats4 Remainder4(Floats4 a, Floats4 b)
{
    return RemainderWhole(a, b);
}
