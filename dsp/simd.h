#pragma once

#include <cstdint>
#include <cstring>

// Four lanes of floats, ints and doubles in GCC's vector extensions: SSE2
// registers on every build (two of them for four doubles), wider ones where a
// kernel is compiled for them. Each lane does exactly what the scalar code
// does to its value; IEEE arithmetic is the same in a lane as in a scalar
// register, which is what keeps the block routines bit for bit with the
// scalar ones.

typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef uint32_t Uints4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef int64_t Longs4 __attribute__((vector_size(32)));
typedef double Doubles2 __attribute__((vector_size(16)));
typedef int64_t Longs2 __attribute__((vector_size(16)));

constexpr int32_t Lanes = 4;

inline Floats4 LoadFloats(const float* p)
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreFloats(float* p, Floats4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline Floats4 SplatFloats(float x)
{
    return Floats4{x, x, x, x};
}

// The lanes' bits as another type of the same width (GCC's vector casts
// reinterpret).
inline Ints4 AsInts(Floats4 v)
{
    return (Ints4)v;
}

inline Floats4 AsFloats(Ints4 v)
{
    return (Floats4)v;
}

inline Longs4 AsLongs(Doubles4 v)
{
    return (Longs4)v;
}

inline Doubles4 AsDoubles(Longs4 v)
{
    return (Doubles4)v;
}

inline Doubles4 Widen(Floats4 v)
{
    return __builtin_convertvector(v, Doubles4);
}

// Rounds each lane to float as a scalar conversion would.
inline Floats4 Narrow(Doubles4 v)
{
    return __builtin_convertvector(v, Floats4);
}

// a where the mask's lane is all ones, b where it is zero: bitwise, so that
// no 64-bit integer comparison (beyond SSE2) is needed.
inline Doubles4 Select(Longs4 mask, Doubles4 a, Doubles4 b)
{
    return AsDoubles((AsLongs(a) & mask) | (AsLongs(b) & ~mask));
}

// Comparisons of four doubles as two pairs: GCC lowers a comparison of a
// vector wider than the target's registers lane by lane through scalar
// code, but a pair is one SSE2 instruction.
#define TARVELUNE_PAIRWISE_COMPARE(name, op)                                                   \
    inline Longs4 name(Doubles4 a, double b)                                                   \
    {                                                                                          \
        const Doubles2 low = __builtin_shufflevector(a, a, 0, 1);                              \
        const Doubles2 high = __builtin_shufflevector(a, a, 2, 3);                             \
        const Doubles2 bb = {b, b};                                                            \
        const Longs2 l = low op bb;                                                            \
        const Longs2 h = high op bb;                                                           \
        return __builtin_shufflevector(l, h, 0, 1, 2, 3);                                      \
    }
TARVELUNE_PAIRWISE_COMPARE(Less, <)
TARVELUNE_PAIRWISE_COMPARE(Greater, >)
TARVELUNE_PAIRWISE_COMPARE(AtLeast, >=)
TARVELUNE_PAIRWISE_COMPARE(Equal, ==)
#undef TARVELUNE_PAIRWISE_COMPARE

inline bool AllLanes(Ints4 m)
{
    return (m[0] & m[1] & m[2] & m[3]) != 0;
}

inline bool AnyLane(Ints4 m)
{
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}
