#include "dsp/own_maths.h"

#include <cstring>
#include <limits>

namespace own_maths_detail {

namespace {

// 2/pi in 32-bit words, most significant first: word i holds the bits of
// weights 2^-(32i+1) to 2^-(32i+32). The largest float needs nine.
constexpr uint32_t TwoOverPiWords[12] = {
    0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u, 0xF534DDC0u, 0xDB629599u, 0x3C439041u,
    0xFE5163ABu, 0xDEBBC561u, 0xB7246E3Au, 0x424DD2E0u, 0x06492EEAu, 0x09D1921Cu,
};

// 2^n for n within the normal double range, from its bits.
double PowerOfTwo(int32_t n)
{
    const uint64_t bits = static_cast<uint64_t>(n + 1023) << 52;
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The unbiased exponent of a positive normal double.
int32_t Exponent(double x)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<int32_t>((bits >> 52) & 0x7FF) - 1023;
}

// An integer below 2^53, converted through exact 32-bit conversions (a 64-bit
// conversion goes through the x87 unit on 32-bit x86).
double Exactly(uint64_t n)
{
    return static_cast<double>(static_cast<int32_t>(n >> 31)) * 0x1p31
           + static_cast<double>(static_cast<int32_t>(n & 0x7FFFFFFFu));
}

// An unevaluated sum hi + lo, |lo| at most an ulp of hi: some 106 bits.
struct DoubleDouble {
    double hi = 0.0;
    double lo = 0.0;
};

// pi/2 and ln 2 to some 106 bits: each the double nearest, and the double
// nearest the rest.
constexpr DoubleDouble HalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DoubleDouble Ln2{Ln2High, 0x1.abc9e3b39803fp-56};

// a + b exactly, when |a| >= |b| or a is 0.
DoubleDouble QuickSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a + b exactly, for any a and b (Knuth).
DoubleDouble Sum(double a, double b)
{
    const double s = a + b;
    const double back = s - a;
    return {s, (a - (s - back)) + (b - back)};
}

// a * b exactly (Dekker's product through Veltkamp's splitting; no fused
// multiply-add to lean on).
DoubleDouble Product(double a, double b)
{
    constexpr double Splitter = 134217729.0;  // 2^27 + 1
    const double ca = Splitter * a;
    const double aHigh = ca - (ca - a);
    const double aLow = a - aHigh;
    const double cb = Splitter * b;
    const double bHigh = cb - (cb - b);
    const double bLow = b - bHigh;
    const double p = a * b;
    return {p, ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

DoubleDouble Add(DoubleDouble a, DoubleDouble b)
{
    const DoubleDouble s = Sum(a.hi, b.hi);
    return QuickSum(s.hi, s.lo + (a.lo + b.lo));
}

DoubleDouble Multiply(DoubleDouble a, DoubleDouble b)
{
    const DoubleDouble p = Product(a.hi, b.hi);
    return QuickSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DoubleDouble Negate(DoubleDouble a)
{
    return {-a.hi, -a.lo};
}

// a / b: a first quotient, then the quotient of what it leaves over.
DoubleDouble Divide(DoubleDouble a, DoubleDouble b)
{
    const double q = a.hi / b.hi;
    const DoubleDouble p = Product(q, b.hi);
    const double rest = (((a.hi - p.hi) - p.lo) + a.lo) - q * b.lo;
    return QuickSum(q, rest / b.hi);
}

// a / n for a small whole n.
DoubleDouble DivideBy(DoubleDouble a, double n)
{
    return Divide(a, {n, 0.0});
}

// sin r for |r| <= pi/4, nested so that every coefficient is a division by a
// small whole number: r (1 - r^2/(2 3) (1 - r^2/(4 5) (...))). Fourteen
// levels leave out r^30/31!, below 2^-110 relative.
DoubleDouble SineDoubleDouble(DoubleDouble r)
{
    const DoubleDouble r2 = Multiply(r, r);
    DoubleDouble t{1.0, 0.0};
    for (int k = 14; k >= 1; --k)
        t = Add({1.0, 0.0}, Negate(DivideBy(Multiply(r2, t), (2.0 * k) * (2.0 * k + 1.0))));
    return Multiply(r, t);
}

// cos r likewise: 1 - r^2/(1 2) (1 - r^2/(3 4) (...)).
DoubleDouble CosineDoubleDouble(DoubleDouble r)
{
    const DoubleDouble r2 = Multiply(r, r);
    DoubleDouble t{1.0, 0.0};
    for (int k = 14; k >= 1; --k)
        t = Add({1.0, 0.0}, Negate(DivideBy(Multiply(r2, t), (2.0 * k - 1.0) * (2.0 * k))));
    return t;
}

// e^u for |u| <= 0.35: 1 + u (1 + u/2 (1 + u/3 (...))), to u^24/24!, below
// 2^-115.
DoubleDouble ExpDoubleDouble(DoubleDouble u)
{
    DoubleDouble t{1.0, 0.0};
    for (int n = 24; n >= 1; --n)
        t = Add({1.0, 0.0}, DivideBy(Multiply(u, t), n));
    return t;
}

uint32_t Limb(const uint32_t* limbs, int32_t i)
{
    return i >= 0 && i < 7 ? limbs[i] : 0u;
}

// Bits pos to pos + 63 of a 7-limb number, least significant limb first.
uint64_t Bits64(const uint32_t* limbs, int32_t pos)
{
    const int32_t word = pos >> 5;
    const int32_t shift = pos & 31;
    const uint64_t low = Limb(limbs, word) | static_cast<uint64_t>(Limb(limbs, word + 1)) << 32;
    if (shift == 0)
        return low;
    return (low >> shift) | static_cast<uint64_t>(Limb(limbs, word + 2)) << (64 - shift);
}

int32_t LeadingZeros(uint64_t n)
{
    int32_t count = 0;
    while (!(n & 0x8000000000000000u)) {
        n <<= 1;
        ++count;
    }
    return count;
}

struct DoubleDoubleReduction {
    DoubleDouble r;
    int32_t quadrant = 0;
};

// Payne and Hanek's reduction of a finite float magnitude above pi/4: x 2/pi
// as whole number m times the bits of 2/pi that matter, those whose products
// with m are not multiples of 4 and six words on, in integer arithmetic. Its
// fraction (128 bits, rounded to the nearest whole number) has at most some 30
// leading zeros for any float, leaving more than 90 good bits after the
// omitted words' error of 2^-103.
DoubleDoubleReduction ReduceExactly(uint32_t magnitudeBits)
{
    const int32_t exponent = static_cast<int32_t>(magnitudeBits >> 23) - 150;  // x = m 2^exponent
    const uint32_t m = (magnitudeBits & 0x7FFFFFu) | 0x800000u;
    // Words before `first` weigh 2^(exponent - 32 (i + 1)) >= 4 per unit.
    const int32_t first = exponent <= 1 ? 0 : (exponent + 30) / 32 - 1;
    uint32_t limbs[7] = {};
    uint64_t carry = 0;
    for (int32_t j = 5; j >= 0; --j) {
        const uint64_t t = static_cast<uint64_t>(m) * TwoOverPiWords[first + j] + carry;
        limbs[5 - j] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    limbs[6] = static_cast<uint32_t>(carry);
    // The product is x 2/pi times 2^point.
    const int32_t point = 32 * (first + 6) - exponent;
    int32_t quadrant = static_cast<int32_t>(Bits64(limbs, point) & 3u);
    uint64_t high = Bits64(limbs, point - 64);
    uint64_t low = Bits64(limbs, point - 128);
    bool negative = false;
    if (high >> 63) {
        // Fraction 1/2 or more: round up, and take 1 - fraction.
        high = ~high;
        low = ~low + 1;
        if (low == 0)
            ++high;
        ++quadrant;
        negative = true;
    }
    DoubleDoubleReduction out;
    out.quadrant = quadrant & 3;
    if (high == 0 && low == 0)
        return out;
    int32_t zeros = 0;
    if (high == 0) {
        high = low;
        low = 0;
        zeros = 64;
    }
    const int32_t shift = LeadingZeros(high);
    if (shift != 0) {
        high = (high << shift) | (low >> (64 - shift));
        low <<= shift;
    }
    zeros += shift;
    const DoubleDouble fraction = QuickSum(Exactly(high >> 11) * PowerOfTwo(-53 - zeros),
                                   Exactly(((high & 0x7FFu) << 42) | (low >> 22)) * PowerOfTwo(-106 - zeros));
    out.r = Multiply(fraction, HalfPi);
    if (negative)
        out.r = Negate(out.r);
    return out;
}

DoubleDoubleReduction ReduceAny(uint32_t magnitudeBits)
{
    // Up to pi/4 there is nothing to take off.
    if (magnitudeBits < 0x3F490FDBu)
        return {{static_cast<double>(BitsFloat(magnitudeBits)), 0.0}, 0};
    return ReduceExactly(magnitudeBits);
}

// The float nearest the positive normal-range value v, from how v lies
// against the midpoints on either side of the float nearest v.hi. The
// differences from the midpoints are exact (Sterbenz), so their signs are
// right however small. Within tie (relative) of a midpoint, v counts as on it
// and rounds to even.
uint32_t RoundedBits(DoubleDouble v, double tie = 0.0)
{
    uint32_t bits = FloatBits(static_cast<float>(v.hi));
    if (bits == 0x7F800000u)  // rounded past the largest float: judge from it
        bits = 0x7F7FFFFFu;
    const double f = static_cast<double>(BitsFloat(bits));
    const int32_t biased = static_cast<int32_t>(bits >> 23);
    const double halfUp = PowerOfTwo(biased - 151);
    const double halfDown = (bits & 0x7FFFFFu) == 0 ? PowerOfTwo(biased - 152) : halfUp;
    const double margin = tie * f;
    const double up = (v.hi - (f + halfUp)) + v.lo;
    const double down = (v.hi - (f - halfDown)) + v.lo;
    if (up > margin || (up >= -margin && (bits & 1u)))
        ++bits;
    else if (down < -margin || (down <= margin && (bits & 1u)))
        --bits;
    return bits;
}

float RoundedSigned(DoubleDouble v)
{
    if (v.hi < 0.0)
        return BitsFloat(RoundedBits(Negate(v)) | 0x80000000u);
    return BitsFloat(RoundedBits(v));
}

}  // namespace

Reduction ReduceLarge(uint32_t magnitudeBits)
{
    const DoubleDoubleReduction exact = ReduceExactly(magnitudeBits);
    Reduction out;
    out.r = exact.r.hi;
    out.quadrant = exact.quadrant;
    out.exactEnough = out.r > 0x1p-50 || out.r < -0x1p-50;
    return out;
}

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

float SineSlow(float x)
{
    const uint32_t bits = FloatBits(x);
    const DoubleDoubleReduction reduced = ReduceAny(bits & 0x7FFFFFFFu);
    DoubleDouble y = (reduced.quadrant & 1) ? CosineDoubleDouble(reduced.r) : SineDoubleDouble(reduced.r);
    if (((reduced.quadrant >> 1) ^ static_cast<int32_t>(bits >> 31)) & 1)
        y = Negate(y);
    return RoundedSigned(y);
}

float TangentSlow(float x)
{
    const uint32_t bits = FloatBits(x);
    const DoubleDoubleReduction reduced = ReduceAny(bits & 0x7FFFFFFFu);
    const DoubleDouble s = SineDoubleDouble(reduced.r);
    const DoubleDouble c = CosineDoubleDouble(reduced.r);
    DoubleDouble y = (reduced.quadrant & 1) ? Negate(Divide(c, s)) : Divide(s, c);
    if (bits >> 31)
        y = Negate(y);
    return RoundedSigned(y);
}

namespace {

// The float nearest v 2^whole for a positive v near 1 (within 2^-90 or so).
// A subnormal is the whole number of 2^-149 nearest the value, built from its
// bits, as flush-to-zero would lose a converted one.
uint32_t ScaledBits(DoubleDouble v, int32_t whole, double tie)
{
    if (whole >= -126) {
        const double scale = PowerOfTwo(whole);
        const DoubleDouble scaled{v.hi * scale, v.lo * scale};
        if (scaled.hi >= 0x1p-126)
            return RoundedBits(scaled, tie);
    }
    const double scale = PowerOfTwo(whole + 149);
    v = {v.hi * scale, v.lo * scale};
    const double n = (v.hi + RoundingShift) - RoundingShift;
    const double margin = tie * v.hi;
    const double up = ((v.hi - n) - 0.5) + v.lo;
    const double down = ((v.hi - n) + 0.5) + v.lo;
    const bool odd = (static_cast<int32_t>(n) & 1) != 0;
    double chosen = n;
    if (up > margin || (up >= -margin && odd))
        chosen = n + 1.0;
    else if (down < -margin || (down <= margin && odd))
        chosen = n - 1.0;
    return static_cast<uint32_t>(static_cast<int32_t>(chosen));
}

// 2^z for z = whole + f, |f| <= 1/2 or a little more.
uint32_t Exp2Bits(DoubleDouble f, int32_t whole, double tie)
{
    return ScaledBits(ExpDoubleDouble(Multiply(Ln2, f)), whole, tie);
}

// ln m for m in [sqrt(1/2), sqrt(2)]: 2 atanh s, s = (m - 1)/(m + 1), |s| <=
// 0.172, as 2 s (1 + s^2/3 + s^4/5 + ...) to s^44/45, below 2^-112.
DoubleDouble LogNearOne(double m)
{
    const DoubleDouble s = Divide({m - 1.0, 0.0}, {m + 1.0, 0.0});
    const DoubleDouble s2 = Multiply(s, s);
    DoubleDouble t = DivideBy({1.0, 0.0}, 45.0);
    for (int j = 21; j >= 0; --j)
        t = Add(DivideBy({1.0, 0.0}, 2.0 * j + 1.0), Multiply(s2, t));
    const DoubleDouble l = Multiply(s, t);
    return {2.0 * l.hi, 2.0 * l.lo};
}

// log2 x for a positive finite float given by its bits.
DoubleDouble Log2DoubleDouble(uint32_t bits)
{
    int32_t exponent = static_cast<int32_t>(bits >> 23) - 127;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == -127) {
        // A subnormal: shift its leading one into the hidden bit's place.
        exponent = -126;
        while (!(mantissa & 0x800000u)) {
            mantissa <<= 1;
            --exponent;
        }
        mantissa &= 0x7FFFFFu;
    }
    double m = 1.0 + static_cast<double>(static_cast<int32_t>(mantissa)) * 0x1p-23;
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++exponent;
    }
    const DoubleDouble ln = LogNearOne(m);
    return Add({static_cast<double>(exponent), 0.0}, Divide(ln, Ln2));
}

}  // namespace

// y = k + f, k whole and |f| <= 1/2, both exact in double.
float Exp2Slow(float y)
{
    const double a = static_cast<double>(y);
    const double k = (a + RoundingShift) - RoundingShift;
    return BitsFloat(Exp2Bits({a - k, 0.0}, static_cast<int32_t>(k), 0.0));
}

// z = y log2 x to about 2^-100 relative, then 2^z. An exact power (4^0.5,
// 3^2) comes out as the float it is; an exact midpoint (4097^2) lies within
// the error of its approximation, and is rounded to even as the approximation
// is (within 2^-90 it counts as a midpoint). A true value that near a midpoint without being one would be rounded
// either way: pairs that close are not expected among 2^64.
float PowerAny(float x, float y)
{
    const DoubleDouble z = Multiply(Log2DoubleDouble(FloatBits(x)), {static_cast<double>(y), 0.0});
    if (z.hi >= 128.0)
        return BitsFloat(0x7F800000u);
    if (z.hi < -151.0)
        return 0.0f;
    const double k = (z.hi + RoundingShift) - RoundingShift;
    return BitsFloat(Exp2Bits(Sum(z.hi - k, z.lo), static_cast<int32_t>(k), 0x1p-90));
}

}  // namespace own_maths_detail

float Exp2(float y)
{
    using namespace own_maths_detail;
    const uint32_t bits = FloatBits(y);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u)
        return y + y;
    // Below 2^-25 in magnitude (subnormals and zeros too), 2^y lies within
    // 0.7 |y| of 1, nearer than half an ulp on either side.
    if (magnitude < 0x33000000u)
        return 1.0f;
    const bool negative = bits >> 31;
    if (!negative && magnitude >= 0x43000000u)  // y >= 128, +inf
        return BitsFloat(0x7F800000u);
    if (negative && magnitude >= 0x43160000u)  // y <= -150: 2^-150 ties to even, 0
        return 0.0f;
    const double a = static_cast<double>(y);
    const double k = (a + RoundingShift) - RoundingShift;
    const double f = a - k;
    const int32_t whole = static_cast<int32_t>(k);
    if (f == 0.0)
        return BitsFloat(whole >= -126 ? static_cast<uint32_t>(whole + 127) << 23 : 1u << (whole + 149));
    if (a < -126.0)
        return Exp2Slow(y);
    const double value = Exp2Horner15(f) * PowerOfTwo(whole);
    float result = 0.0f;
    return RoundsAlike(value, result) ? result : Exp2Slow(y);
}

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
