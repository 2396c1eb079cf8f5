#pragma once

#include "dsp/own_maths.h"
#include "dsp/simd.h"

// Sine, Tangent, Exp2 and Remainder four or eight lanes at a time (the
// latter in the Tier::Avx512 kernels only). Each lane takes the scalar routine's fast
// path operation for operation, or for the sine a shorter one within the
// same error bound, so a lane's result is the scalar result's bits. Lanes
// off the fast path (tiny, huge or special arguments, a result too near a
// midpoint, subnormals) are flagged, and the callers hand those lanes to the
// scalar routine: rare in rendering.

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
    const D a = ToDoubles(AsFloats(magnitude));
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
    const FloatsOf<D> low = ToFloats(y - margin);
    const FloatsOf<D> high = ToFloats(y + margin);
    result = low;
    return low == high;
}

constexpr int64_t DoubleSign = static_cast<int64_t>(0x8000000000000000u);

// The sign bit of each lane of x, in double lanes.
template <class F>
LANES_INLINE LongsOf<F> SignBits(F x)
{
    return AsLongs(ToDoubles(x)) & DoubleSign;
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

// The sine lanes' own evaluation, shorter than the scalar fast path's but
// well within its error bound, so that wherever its result rounds alike it
// is the same correctly rounded float. Magnitudes from 2^-12 below 2^22 (a
// phase of 33 s at 20 kHz, over 5 minutes at 2 kHz): then k is below 2^22,
// and pi/2 in two parts does, the first of 31 bits (k times it is exact, and
// |x| less that too, a multiple of 2^-35 below 1), the second within 2^-87
// of the rest. r is then off by under 2^-64 + 2^-53 |r|: within 2^-51
// relatively where |r| is at least 2^-12; nearer multiples of pi/2 go to the
// scalar routine.
constexpr uint32_t NearLimitBits = 0x4A800000u;  // 2^22
constexpr double HalfPi31Bits = 0x1.921fb544p+0;
constexpr double HalfPiPast31Bits = 0x1.0b4611a626331p-34;

template <class I>
LANES_INLINE LaneReduction<I> ReduceNearLanes(I magnitude)
{
    using D = DoublesOf<I>;
    const D a = ToDoubles(AsFloats(magnitude));
    const D shifted = a * TwoOverPi + RoundingShift;
    const D k = shifted - RoundingShift;
    const D r = (a - k * HalfPi31Bits) - k * HalfPiPast31Bits;
    LaneReduction<I> out;
    // r goes on to the polynomial as it is (no choice on the way); a lane
    // too near a multiple of pi/2 is flagged beside it.
    out.r = r;
    out.quadrant = AsLongs(shifted) & 3;
    const I away = ConvertLanes<I>(Greater(r, 0x1p-12) | Less(r, -0x1p-12));
    out.inRange = (magnitude >= static_cast<int32_t>(TinyBits)) & (magnitude < static_cast<int32_t>(NearLimitBits)) & away;
    return out;
}

// Taylor's terms to r^15 for the sine and r^16 for the cosine: for |r| up to
// pi/4 the next ones are below 2^-54 and 2^-58 relatively. The tail is the
// sum over k < Terms of (-1)^(k+1) r2^k / (First + 2k)!, in pairs (Estrin), so
// that its chain is three products deep rather than seven.
constexpr double TaylorTerm(int32_t first, int32_t k)
{
    return (k % 2 == 0 ? -1.0 : 1.0) / Factorial(first + 2 * k);
}

template <int32_t First, int32_t Terms, class D>
LANES_INLINE D TaylorTail(D r2)
{
    static_assert(Terms == 7 || Terms == 8, "three levels of pairs");
    constexpr double c[8] = {TaylorTerm(First, 0), TaylorTerm(First, 1), TaylorTerm(First, 2), TaylorTerm(First, 3),
                             TaylorTerm(First, 4), TaylorTerm(First, 5), TaylorTerm(First, 6), TaylorTerm(First, 7)};
    const D r4 = r2 * r2;
    const D r8 = r4 * r4;
    // The last pair, or a lone last term.
    D top;
    if constexpr (Terms == 8)
        top = r4 * (c[6] + r2 * c[7]);
    else
        top = r4 * c[6];
    return ((c[0] + r2 * c[1]) + r4 * (c[2] + r2 * c[3])) + r8 * ((c[4] + r2 * c[5]) + top);
}

template <class D>
LANES_INLINE D ShortSinePolynomial(D r)
{
    const D r2 = r * r;
    return r + r * (r2 * TaylorTail<3, 7>(r2));
}

template <class D>
LANES_INLINE D ShortCosinePolynomial(D r)
{
    const D r2 = r * r;
    return 1.0 + r2 * TaylorTail<2, 8>(r2);
}

}  // namespace own_maths_detail

// Sine of each lane; ok flags the lanes whose result is final.
template <class F>
LANES_INLINE F SineLanes(F x, IntsOf<F>& ok)
{
    using namespace own_maths_detail;
    const auto reduced = ReduceNearLanes(AsInts(x) & 0x7FFFFFFF);
    // Odd quadrants take the cosine. A slow phase keeps a vector's lanes in
    // one quadrant for long runs, and then one polynomial serves them all.
    const IntsOf<F> odd = -ConvertLanes<IntsOf<F>>(reduced.quadrant & 1);
    DoublesOf<F> y;
    if (!AnyLane(odd)) {
        y = ShortSinePolynomial(reduced.r);
    } else if (AllLanes(odd)) {
        y = ShortCosinePolynomial(reduced.r);
    } else {
        y = Select(-(reduced.quadrant & 1), ShortCosinePolynomial(reduced.r), ShortSinePolynomial(reduced.r));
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

namespace own_maths_detail {

// 2^(j/16), each the double nearest, and 2^f for |f| <= 1/32 in double, as
// e^(f ln 2) to (f ln 2)^7/7!, whose remainder is below 2^-59: together,
// within 2^-51 of 2^(j/16 + f), well inside Exp2's error bound.
constexpr double Sixteenths[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0,
};

template <class Real>
LANES_INLINE Real Exp2Estrin7(Real f)
{
    const Real u = f * Ln2High;
    const Real u2 = u * u;
    const Real u4 = u2 * u2;
    // In pairs (Estrin): a chain three products deep rather than seven.
    return ((1.0 + u) + u2 * (InverseFactorial<2> + u * (InverseFactorial<3>)))
           + u4 * ((InverseFactorial<4> + u * (InverseFactorial<5>))
                   + u2 * (InverseFactorial<6> + u * (InverseFactorial<7>)));
}

// 2^a for whole multiples k of 1/16 plus f, the lanes' sixteenths picked by
// j = k mod 16 from two registers of eight: in eight lanes only, where that
// is one permutation.
LANES_INLINE Doubles8 Exp2BySixteenths(Doubles8 a, Longs8& whole)
{
    const Doubles8 shifted = a * 16.0 + RoundingShift;
    const Doubles8 k = shifted - RoundingShift;
    // a * 16 is exact, and so is a less k/16 (below 1/32, and a multiple of
    // a's last bit where k is not 0).
    const Doubles8 f = a - k * 0.0625;
    const Longs8 sixteenths = AsLongs(shifted) - AsLongs(Doubles8{} + RoundingShift);
    whole = sixteenths >> 4;
    const Doubles8 low = {Sixteenths[0], Sixteenths[1], Sixteenths[2], Sixteenths[3],
                          Sixteenths[4], Sixteenths[5], Sixteenths[6], Sixteenths[7]};
    const Doubles8 high = {Sixteenths[8], Sixteenths[9], Sixteenths[10], Sixteenths[11],
                           Sixteenths[12], Sixteenths[13], Sixteenths[14], Sixteenths[15]};
    const Doubles8 table = PermuteTwo(low, high, sixteenths & 15);
    return Exp2Estrin7(f) * table;
}

}  // namespace own_maths_detail

// 2^y of each lane, for the lanes Exp2 takes through its double evaluation
// (a y so near 0 that 2^y rounds to 1 is settled here too). Eight lanes take
// a shorter evaluation, within the same error bound.
template <class F>
LANES_INLINE F Exp2Lanes(F y, IntsOf<F>& ok)
{
    using namespace own_maths_detail;
    using I = IntsOf<F>;
    using D = DoublesOf<F>;
    using UL = UlongsOf<F>;
    const I bits = AsInts(y);
    const I magnitude = bits & 0x7FFFFFFF;
    const D a = ToDoubles(y);
    D power;
    UL whole;
    if constexpr (LaneCount<F> == 8) {
        LongsOf<F> w;
        power = Exp2BySixteenths(a, w);
        whole = (UL)w;
    } else {
        const D shifted = a + RoundingShift;
        const D k = shifted - RoundingShift;
        power = Exp2Horner15(a - k);
        // k is whole and small: the difference of the bits is k itself.
        // Unsigned: the lanes off the fast path may hold any bits.
        whole = (UL)AsLongs(shifted) - (UL)AsLongs(D{} + RoundingShift);
    }
    const D value = power * AsDoubles((LongsOf<F>)((whole + 1023) << 52));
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
    const D dividend = ToDoubles(AsFloats(x));
    const D divisor = ToDoubles(AsFloats(y));
    const D ratio = dividend / divisor;
    const LongsOf<F> small = Less(ratio, 0x1p29);
    const D quotient = IntsToDoubles(ConvertLanes<I>(Select(small, ratio, D{})));
    const D r = dividend - quotient * divisor;
    // A NaN marks the lanes left to the scalar routine: a quotient too large,
    // a subnormal remainder (which flush-to-zero would lose in conversion).
    const F rounded = ToFloats(Select(small & (Equal(r, 0.0) | AtLeast(r, 0x1p-126)), r, NotANumber<D>()));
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
    const D dividend = ToDoubles(a);
    const D divisor = ToDoubles(b);
    const D quotient = IntsToDoubles(ConvertLanes<IntsOf<F>>(dividend * inverseBelow));
    const D r = dividend - quotient * divisor;
    return ToFloats(Select(AtLeast(r, divisor), r - divisor, r));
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
