#include "dsp/numeric.h"

#include <cstring>

float Power(float x, float y)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    if (!(x > 0.0f))
        return NaN;
    const double z = static_cast<double>(y) * std::log2(static_cast<double>(x));
    const double i = std::trunc(z);
    const double f = z - i;
    if (std::isnan(f))
        return NaN;
    // Beyond 2^+-2048 the float result is 0 or infinity anyway; the bound keeps
    // the exponent a valid int for ldexp.
    const double whole = std::fmin(std::fmax(i, -2048.0), 2048.0);
    return static_cast<float>(std::ldexp(std::exp2(f), static_cast<int>(whole)));
}

int32_t FillBytes(void* buffer, int32_t value, uint32_t byteCount)
{
    if (byteCount != 0)
        std::memset(buffer, value & 0xFF, byteCount);
    return value;
}
