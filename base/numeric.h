#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/float_bits.h"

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

// Sets byteCount bytes to the low 8 bits of value; returns value.
int32_t FillBytes(void* buffer, int32_t value, uint32_t byteCount);
