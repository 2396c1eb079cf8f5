#pragma once

#include <cstdint>
#include <cstring>

// A float's IEEE bits and back, without undefined behaviour: the exact
// routines of the engine (Remainder, Sine, Tangent, Exp2) read signs,
// exponents and subnormals from the bits rather than through arithmetic that
// flush-to-zero would alter.

inline uint32_t FloatBits(float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline float BitsFloat(uint32_t bits)
{
    float x = 0.0f;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
