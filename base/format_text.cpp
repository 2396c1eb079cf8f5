#include "base/format_text.h"

#include <cstring>

namespace {

// The text as it is made: every byte counted, those past the capacity (less
// the NUL's byte) not stored.
class TextOut {
public:
    TextOut(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

    void put(char c)
    {
        if (length_ + 1 < capacity_)
            out_[length_] = c;
        ++length_;
    }

    void put(const char* s)
    {
        while (*s != '\0')
            put(*s++);
    }

    int32_t finish()
    {
        if (capacity_ > 0)
            out_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
        return static_cast<int32_t>(length_);
    }

private:
    char* out_;
    size_t capacity_;
    size_t length_ = 0;
};

// Divides value by divisor (below 2^31) in place and returns the remainder:
// a bit at a time, so that a 32-bit build calls no 64-bit division of the
// compiler's runtime (which the Windows player would carry for its messages
// alone). A number is a few dozen digits: its speed does not matter.
uint32_t DivideInPlace(uint64_t& value, uint32_t divisor)
{
    uint64_t quotient = 0;
    uint32_t rest = 0;
    for (int32_t bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | static_cast<uint32_t>(value >> bit & 1);
        quotient <<= 1;
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= 1;
        }
    }
    value = quotient;
    return rest;
}

void PutWhole(TextOut& text, uint64_t value)
{
    char digits[20];
    int32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + DivideInPlace(value, 10));
    } while (value != 0);
    while (count > 0)
        text.put(digits[--count]);
}

void PutSigned(TextOut& text, int64_t value)
{
    if (value < 0)
        text.put('-');
    // The magnitude in unsigned arithmetic, which the lowest value has too.
    PutWhole(text, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

// A finite double is m 2^e, m a whole number of at most 53 bits: the whole
// number m 2^e where e >= 0, and m 5^-e times 10^e where e < 0. That whole
// number's decimal digits are worked out exactly, in limbs of nine digits,
// least significant first: m 5^1074 has 767 digits, 2^1024 has 309.
constexpr uint32_t LimbBase = 1000000000;
constexpr int32_t MaxLimbs = 90;

void Multiply(uint32_t* limbs, int32_t& count, uint32_t factor)
{
    uint64_t carry = 0;
    for (int32_t i = 0; i < count; ++i) {
        carry += static_cast<uint64_t>(limbs[i]) * factor;
        limbs[i] = DivideInPlace(carry, LimbBase);
    }
    while (carry != 0)
        limbs[count++] = DivideInPlace(carry, LimbBase);
}

// %g: six significant digits, rounded to nearest (ties to an even last
// digit) from the exact value; the exponent form where the first digit's
// power of ten is below -4 or 6 and above, trailing zeros dropped. Cold,
// so built for size: only the rare message about a value formats one.
__attribute__((cold)) void PutGeneral(TextOut& text, double value)
{
    constexpr int32_t Precision = 6;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int32_t biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    if ((bits >> 63) != 0)
        text.put('-');
    if (biased == 0x7FF) {
        text.put(m != 0 ? "nan" : "inf");
        return;
    }
    if (biased == 0 && m == 0) {
        text.put('0');
        return;
    }
    if (biased != 0)
        m |= uint64_t{1} << 52;
    const int32_t e = (biased != 0 ? biased : 1) - 1075;

    uint32_t limbs[MaxLimbs];
    int32_t count = 0;
    while (m != 0)
        limbs[count++] = DivideInPlace(m, LimbBase);
    for (int32_t left = e; left > 0; left -= 29)
        Multiply(limbs, count, uint32_t{1} << (left < 29 ? left : 29));
    for (int32_t left = -e; left > 0; left -= 13) {
        uint32_t power = 1;
        for (int32_t k = 0; k < (left < 13 ? left : 13); ++k)
            power *= 5;
        Multiply(limbs, count, power);
    }

    char digits[MaxLimbs * 9];
    int32_t length = 0;
    for (uint32_t top = limbs[count - 1]; top != 0; top /= 10)
        digits[length++] = static_cast<char>('0' + top % 10);
    for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
        const char swap = digits[i];
        digits[i] = digits[j];
        digits[j] = swap;
    }
    for (int32_t limb = count - 2; limb >= 0; --limb) {
        uint32_t v = limbs[limb];
        for (int32_t k = 8; k >= 0; --k, v /= 10)
            digits[length + k] = static_cast<char>('0' + v % 10);
        length += 9;
    }
    // The power of ten of the first digit.
    int32_t exponent = length - 1 + (e < 0 ? e : 0);

    char kept[Precision];
    for (int32_t i = 0; i < Precision; ++i)
        kept[i] = i < length ? digits[i] : '0';
    if (length > Precision) {
        bool below = false;
        for (int32_t i = Precision + 1; i < length; ++i)
            below = below || digits[i] != '0';
        const char next = digits[Precision];
        if (next > '5' || (next == '5' && (below || (kept[Precision - 1] - '0') % 2 != 0))) {
            int32_t i = Precision - 1;
            for (; i >= 0 && kept[i] == '9'; --i)
                kept[i] = '0';
            if (i >= 0) {
                ++kept[i];
            } else {
                kept[0] = '1';
                ++exponent;
            }
        }
    }
    int32_t last = Precision - 1;
    while (last > 0 && kept[last] == '0')
        --last;

    if (exponent < -4 || exponent >= Precision) {
        text.put(kept[0]);
        if (last > 0)
            text.put('.');
        for (int32_t i = 1; i <= last; ++i)
            text.put(kept[i]);
        text.put('e');
        text.put(exponent < 0 ? '-' : '+');
        const int32_t magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            text.put('0');
        PutWhole(text, static_cast<uint64_t>(magnitude));
    } else if (exponent >= 0) {
        for (int32_t i = 0; i <= exponent; ++i)
            text.put(kept[i]);
        if (last > exponent)
            text.put('.');
        for (int32_t i = exponent + 1; i <= last; ++i)
            text.put(kept[i]);
    } else {
        text.put("0.");
        for (int32_t i = exponent + 1; i < 0; ++i)
            text.put('0');
        for (int32_t i = 0; i <= last; ++i)
            text.put(kept[i]);
    }
}

}  // namespace

int32_t FormatText(char* out, size_t capacity, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int32_t length = FormatTextList(out, capacity, format, arguments);
    va_end(arguments);
    return length;
}

int32_t FormatTextList(char* out, size_t capacity, const char* format, va_list arguments)
{
    TextOut text(out, capacity);
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] != '%') {
            text.put(p[0]);
        } else if (p[1] == '%') {
            text.put('%');
            p += 1;
        } else if (p[1] == 's') {
            const char* s = va_arg(arguments, const char*);
            text.put(s != nullptr ? s : "(null)");
            p += 1;
        } else if (p[1] == 'd') {
            PutSigned(text, va_arg(arguments, int));
            p += 1;
        } else if (p[1] == 'u') {
            PutWhole(text, va_arg(arguments, unsigned));
            p += 1;
        } else if (p[1] == 'g') {
            PutGeneral(text, va_arg(arguments, double));
            p += 1;
        } else if (p[1] == 'l' && p[2] == 'u') {
            PutWhole(text, va_arg(arguments, unsigned long));
            p += 2;
        } else if (p[1] == 'l' && p[2] == 'l' && p[3] == 'd') {
            PutSigned(text, va_arg(arguments, long long));
            p += 3;
        } else {
            text.put('%');
        }
    }
    return text.finish();
}
