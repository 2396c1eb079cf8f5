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
typedef uint64_t Ulongs4 __attribute__((vector_size(32)));
typedef double Doubles2 __attribute__((vector_size(16)));
typedef int64_t Longs2 __attribute__((vector_size(16)));

constexpr int32_t Lanes = 4;

// The block kernels are compiled twice where the platform can choose at load
// time: for AVX2, whose registers hold four doubles (no FMA: the arithmetic
// stays the same operations), and for the SSE2 every x86-64 has. Both give
// the same bits.
// Not under the address and thread sanitizers: the copy is chosen by a
// resolver that runs while the program is being linked at load, before their
// runtimes exist, and their instrumentation of it crashes.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) \
    && !defined(__SANITIZE_THREAD__)
#define TARVELUNE_KERNEL __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define TARVELUNE_KERNELS_CHOSEN_AT_LOAD 1
#else
#define TARVELUNE_KERNEL
#endif

// Lane routines are inlined into each kernel, so that each compiled copy
// uses its own registers.
#define LANES_INLINE inline __attribute__((always_inline))

LANES_INLINE Floats4 LoadFloats(const float* p)
{
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

LANES_INLINE void StoreFloats(float* p, Floats4 v)
{
    std::memcpy(p, &v, sizeof v);
}

LANES_INLINE Floats4 SplatFloats(float x)
{
    return Floats4{x, x, x, x};
}

// The lanes' bits as another type of the same width (GCC's vector casts
// reinterpret).
LANES_INLINE Ints4 AsInts(Floats4 v)
{
    return (Ints4)v;
}

LANES_INLINE Floats4 AsFloats(Ints4 v)
{
    return (Floats4)v;
}

LANES_INLINE Longs4 AsLongs(Doubles4 v)
{
    return (Longs4)v;
}

LANES_INLINE Doubles4 AsDoubles(Longs4 v)
{
    return (Doubles4)v;
}

LANES_INLINE Doubles4 Widen(Floats4 v)
{
    return __builtin_convertvector(v, Doubles4);
}

// Rounds each lane to float as a scalar conversion would.
LANES_INLINE Floats4 Narrow(Doubles4 v)
{
    return __builtin_convertvector(v, Floats4);
}

// a where the mask's lane is all ones, b where it is zero: bitwise, so that
// no 64-bit integer comparison (beyond SSE2) is needed.
LANES_INLINE Doubles4 Select(Longs4 mask, Doubles4 a, Doubles4 b)
{
    return AsDoubles((AsLongs(a) & mask) | (AsLongs(b) & ~mask));
}

// Comparisons of four doubles as two pairs: GCC lowers a comparison of a
// vector wider than the target's registers lane by lane through scalar
// code, but a pair is one SSE2 instruction.
#define TARVELUNE_PAIRWISE_COMPARE(name, op)                                                   \
    LANES_INLINE Longs4 name(Doubles4 a, double b)                                                   \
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

LANES_INLINE bool AllLanes(Ints4 m)
{
    return (m[0] & m[1] & m[2] & m[3]) != 0;
}

LANES_INLINE bool AnyLane(Ints4 m)
{
    return (m[0] | m[1] | m[2] | m[3]) != 0;
}
