#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// Lanes of floats, ints and doubles in GCC's vector extensions: SSE2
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

// Eight and sixteen lanes, for the kernels compiled for AVX-512, where eight
// doubles or sixteen floats fill one register.
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef double Doubles8 __attribute__((vector_size(64)));
typedef int64_t Longs8 __attribute__((vector_size(64)));
typedef uint64_t Ulongs8 __attribute__((vector_size(64)));
typedef float Floats16 __attribute__((vector_size(64)));
typedef int32_t Ints16 __attribute__((vector_size(64)));

// The vectors that go with N float lanes.
template <int32_t N>
struct LaneTypes;
template <>
struct LaneTypes<4> {
    using F = Floats4;
    using I = Ints4;
    using D = Doubles4;
    using L = Longs4;
    using UL = Ulongs4;
};
template <>
struct LaneTypes<8> {
    using F = Floats8;
    using I = Ints8;
    using D = Doubles8;
    using L = Longs8;
    using UL = Ulongs8;
};
template <>
struct LaneTypes<16> {
    using F = Floats16;
    using I = Ints16;
};

template <class V>
constexpr int32_t LaneCount = static_cast<int32_t>(sizeof(V) / sizeof(std::declval<V&>()[0]));

// The lanes' companion vectors, from any vector of them.
template <class V>
using FloatsOf = typename LaneTypes<LaneCount<V>>::F;
template <class V>
using IntsOf = typename LaneTypes<LaneCount<V>>::I;
template <class V>
using DoublesOf = typename LaneTypes<LaneCount<V>>::D;
template <class V>
using LongsOf = typename LaneTypes<LaneCount<V>>::L;
template <class V>
using UlongsOf = typename LaneTypes<LaneCount<V>>::UL;

// The instruction sets a block kernel is compiled for. Where the platform
// can choose at load time every kernel is compiled for AVX-512, for AVX2 and
// for the SSE2 every x86-64 has, and the processor's copy runs; elsewhere
// (Windows, 32-bit, other compilers, the sanitizers) SSE2 only. No copy uses
// FMA: the arithmetic stays the same operations, and every copy gives the
// same bits.
// Not under the address and thread sanitizers: their instrumentation of code
// built for another target than the translation unit's crashes at load.
// WebAssembly has one instruction set, SIMD128, whose vectors are SSE2's 16
// bytes and whose float lanes compute as SSE2's do: its one copy is the
// Tier::Sse2 one, and no choice is made at load.
enum class Tier : int32_t { Sse2, Avx2, Avx512 };

#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) \
    && !defined(__SANITIZE_THREAD__)
#define TARVELUNE_KERNELS_CHOSEN_AT_LOAD 1
// The processor's tier, read once at load.
Tier ProcessorTier();
#else
constexpr Tier ProcessorTier()
{
    return Tier::Sse2;
}
#endif

// Whether this build has a copy for tier and this processor runs it.
bool TierRuns(Tier tier);

// A tier as a type, so that a kernel's body can be a generic lambda whose
// vectors depend on it.
template <Tier T>
using TierTag = std::integral_constant<Tier, T>;

constexpr int32_t RegisterBytes(Tier tier)
{
    return tier == Tier::Avx512 ? 64 : (tier == Tier::Avx2 ? 32 : 16);
}

// The width policy: a kernel's vectors fill one register of its tier with
// the widest element the kernel computes in (float, or double for a kernel
// that widens), and have four lanes at least (SSE2 holds four doubles in two
// registers).
template <Tier T, class Widest = float>
using KernelFloats =
    typename LaneTypes<(RegisterBytes(T) / static_cast<int32_t>(sizeof(Widest)) > 4
                            ? RegisterBytes(T) / static_cast<int32_t>(sizeof(Widest))
                            : 4)>::F;

// Lane routines are inlined into each kernel, so that each compiled copy
// uses its own registers.
#define LANES_INLINE inline __attribute__((always_inline))
// The same for a kernel's body, a lambda (which takes no inline).
#define KERNEL_BODY __attribute__((always_inline))

namespace simd_detail {

// One copy of a kernel per tier: the body, inlined, compiled for the tier.
template <class Kernel>
decltype(auto) InSse2(Kernel& kernel)
{
    return kernel(TierTag<Tier::Sse2>{});
}

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
template <class Kernel>
__attribute__((target("avx2"))) decltype(auto) InAvx2(Kernel& kernel)
{
    return kernel(TierTag<Tier::Avx2>{});
}

template <class Kernel>
__attribute__((target("arch=x86-64-v4"))) decltype(auto) InAvx512(Kernel& kernel)
{
    return kernel(TierTag<Tier::Avx512>{});
}
#endif

}  // namespace simd_detail

// A block kernel: kernel(tier) run in the copy compiled for the processor's
// tier. kernel is a generic lambda marked KERNEL_BODY taking the tier as
// its argument (a TierTag), so that each copy inlines its own body:
//
//     RunKernel([&](auto tier) KERNEL_BODY { ScaleLanes<KernelFloats<tier>>(p, n); });
//
// Each call site is one kernel, compiled once per tier.
template <class Kernel>
LANES_INLINE decltype(auto) RunKernel(Kernel&& kernel)
{
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    switch (ProcessorTier()) {
    case Tier::Avx512: return simd_detail::InAvx512(kernel);
    case Tier::Avx2: return simd_detail::InAvx2(kernel);
    case Tier::Sse2: break;
    }
#endif
    return simd_detail::InSse2(kernel);
}

// A kernel body run in the tier named, which this processor must run: for
// tests that hold every copy to the same results.
template <Tier T, class Kernel>
decltype(auto) RunKernelIn(Kernel&& kernel)
{
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    if constexpr (T == Tier::Avx512)
        return simd_detail::InAvx512(kernel);
    else if constexpr (T == Tier::Avx2)
        return simd_detail::InAvx2(kernel);
    else
#endif
        return simd_detail::InSse2(kernel);
}

// A kernel body run in each tier this processor runs, one after another.
template <class Kernel>
void RunKernelInEveryTier(Kernel&& kernel)
{
    RunKernelIn<Tier::Sse2>(kernel);
    if (TierRuns(Tier::Avx2))
        RunKernelIn<Tier::Avx2>(kernel);
    if (TierRuns(Tier::Avx512))
        RunKernelIn<Tier::Avx512>(kernel);
}

// The tiers this build compiles a kernel copy for: all three where the
// processor's is chosen at load, SSE2 alone elsewhere.
constexpr bool TierBuilt(Tier tier)
{
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    return tier == Tier::Sse2 || tier == Tier::Avx2 || tier == Tier::Avx512;
#else
    return tier == Tier::Sse2;
#endif
}

// Whether the kernels take their unrolled forms as well: two independent
// vectors a turn, or a block of samples on diagonals, so that one chain of
// dependent operations overlaps another. The compact build
// (TARVELUNE_COMPACT_KERNELS) has only their loops of one vector or sample a
// turn: the same operations on every sample, in a fraction of the code.
#ifdef TARVELUNE_COMPACT_KERNELS
constexpr bool UnrolledKernels = false;
#else
constexpr bool UnrolledKernels = true;
#endif

// A long kernel's tier copies may each be compiled in a translation unit of
// their own, where one unit holding them all would be slow to build: each
// unit defines the copy for its tier, a specialisation of a function
// template on the tier whose body is RunKernelIn<T> (skipped, if constexpr,
// where !TierBuilt(T)), and the call site picks the copy:
//
//     template <Tier T> void ScaleIn(float* p, int32_t n);     // the header
//     template <> void ScaleIn<Tier::Avx2>(float* p, int32_t n) // scale_avx2.cpp
//     {
//         if constexpr (TierBuilt(Tier::Avx2))
//             RunKernelIn<Tier::Avx2>([&](auto tier) KERNEL_BODY { ... });
//     }
//     RunTierCopy(ProcessorTier(), [&](auto tier) { ScaleIn<tier>(p, n); });
//
// copy(tier) is called with tier as a TierTag; tier must be one this
// processor runs. Only the copies this build has are named.
template <class Copy>
LANES_INLINE decltype(auto) RunTierCopy(Tier tier, Copy&& copy)
{
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    switch (tier) {
    case Tier::Avx512: return copy(TierTag<Tier::Avx512>{});
    case Tier::Avx2: return copy(TierTag<Tier::Avx2>{});
    case Tier::Sse2: break;
    }
#else
    (void)tier;
#endif
    return copy(TierTag<Tier::Sse2>{});
}

template <class F = Floats4>
LANES_INLINE F LoadFloats(const float* p)
{
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class F>
LANES_INLINE void StoreFloats(float* p, F v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class F = Floats4>
LANES_INLINE F SplatFloats(float x)
{
    return F{} + x;
}

// The lanes' bits as another type of the same width (GCC's vector casts
// reinterpret).
template <class F>
LANES_INLINE IntsOf<F> AsInts(F v)
{
    return (IntsOf<F>)v;
}

template <class I>
LANES_INLINE FloatsOf<I> AsFloats(I v)
{
    return (FloatsOf<I>)v;
}

template <class D>
LANES_INLINE LongsOf<D> AsLongs(D v)
{
    return (LongsOf<D>)v;
}

template <class L>
LANES_INLINE DoublesOf<L> AsDoubles(L v)
{
    return (DoublesOf<L>)v;
}

// Floats to doubles, exactly.
template <class F>
LANES_INLINE DoublesOf<F> ToDoubles(F v)
{
    return __builtin_convertvector(v, DoublesOf<F>);
}

// Whole numbers to doubles, exactly.
template <class I>
LANES_INLINE DoublesOf<I> IntsToDoubles(I v)
{
    return __builtin_convertvector(v, DoublesOf<I>);
}

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
// Eight lanes, in the Tier::Avx512 kernels only: GCC, preferring 256-bit vectors,
// converts them by halves (four instructions where one does). The
// instruction is written out: a builtin would need the AVX-512 target on
// every template it is inlined through.
LANES_INLINE Doubles8 ToDoubles(Floats8 v)
{
    Doubles8 d;
    asm("vcvtps2pd %1, %0" : "=v"(d) : "v"(v));
    return d;
}

LANES_INLINE Doubles8 IntsToDoubles(Ints8 v)
{
    Doubles8 d;
    asm("vcvtdq2pd %1, %0" : "=v"(d) : "v"(v));
    return d;
}
#endif

// Each lane converted to To's element type as a scalar conversion would (a
// 64-bit mask or small whole number to 32 bits, a double to its truncated
// int, and so on).
template <class To, class From>
LANES_INLINE To ConvertLanes(From v)
{
    static_assert(LaneCount<To> == LaneCount<From>, "as many lanes");
    return __builtin_convertvector(v, To);
}

#if defined(__wasm_simd128__)
// Four doubles to four ints as the generic conversion gives them (truncated;
// INT32_MIN where the whole part does not fit, or for a NaN), which
// WebAssembly would otherwise convert one lane at a time: the saturating
// instruction agrees within range, and the lanes outside are set apart.
template <>
LANES_INLINE Ints4 ConvertLanes<Ints4, Doubles4>(Doubles4 v)
{
    const Doubles2 low = __builtin_shufflevector(v, v, 0, 1);
    const Doubles2 high = __builtin_shufflevector(v, v, 2, 3);
    const v128_t whole = wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero((v128_t)low),
                                            wasm_i32x4_trunc_sat_f64x2_zero((v128_t)high), 0, 1, 4, 5);
    const Doubles2 limit = {2147483648.0, 2147483648.0};
    const v128_t fits = wasm_i32x4_shuffle(wasm_f64x2_lt(wasm_f64x2_abs((v128_t)low), (v128_t)limit),
                                           wasm_f64x2_lt(wasm_f64x2_abs((v128_t)high), (v128_t)limit), 0, 2, 4, 6);
    return (Ints4)wasm_v128_bitselect(whole, wasm_i32x4_splat(INT32_MIN), fits);
}
#endif

// Whole numbers to floats, rounded as a scalar conversion would.
template <class I>
LANES_INLINE FloatsOf<I> IntsToFloats(I v)
{
    return __builtin_convertvector(v, FloatsOf<I>);
}

// The even lanes (0, 2, 4, 6) and the odd ones of a followed by b.
template <class V>
LANES_INLINE V EvenLanes(V a, V b)
{
    static_assert(LaneCount<V> == 4, "four lanes");
    return __builtin_shufflevector(a, b, 0, 2, 4, 6);
}

template <class V>
LANES_INLINE V OddLanes(V a, V b)
{
    static_assert(LaneCount<V> == 4, "four lanes");
    return __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

// Rounds each lane to float as a scalar conversion would.
template <class D>
LANES_INLINE FloatsOf<D> ToFloats(D v)
{
    return __builtin_convertvector(v, FloatsOf<D>);
}

#if defined(__wasm_simd128__)
// Four doubles rounded to floats by halves, where WebAssembly would otherwise
// go lane by lane: the same rounding.
LANES_INLINE Floats4 ToFloats(Doubles4 v)
{
    const v128_t low = wasm_f32x4_demote_f64x2_zero((v128_t)__builtin_shufflevector(v, v, 0, 1));
    const v128_t high = wasm_f32x4_demote_f64x2_zero((v128_t)__builtin_shufflevector(v, v, 2, 3));
    return (Floats4)wasm_i32x4_shuffle(low, high, 0, 1, 4, 5);
}
#endif

// a where the mask's lane is all ones, b where it is zero: bitwise, so that
// no 64-bit integer comparison (beyond SSE2) is needed.
template <class L, class D>
LANES_INLINE D Select(L mask, D a, D b)
{
    return AsDoubles((AsLongs(a) & mask) | (AsLongs(b) & ~mask));
}

// Each lane clamped to [-1, 1] as Clamp does it (a NaN passes).
template <class F>
LANES_INLINE F ClampToUnit(F x)
{
    return x < -1.0f ? F{} - 1.0f : (x > 1.0f ? F{} + 1.0f : x);
}

// The same as a maximum and a minimum, which GCC does not find in the choices
// (two compares and two blends). The instructions give their second source
// where either source is a NaN or both are zeros, so max(-1, x), then
// min(1, that), is the choice above lane for lane, NaNs and signed zeros
// included. (Where the thread reads subnormals as zero, they read a
// subnormal lane as a zero of its sign, as any arithmetic would; the
// clamps' inputs are products and sums, never subnormal then.)
#if defined(__SSE__)
LANES_INLINE Floats4 ClampToUnit(Floats4 x)
{
    return __builtin_ia32_minps(Floats4{} + 1.0f, __builtin_ia32_maxps(Floats4{} - 1.0f, x));
}
#elif defined(__wasm_simd128__)
// WebAssembly's pseudo-maximum pmax(x, -1) is x < -1 ? -1 : x, and pmin(y, 1)
// is 1 < y ? 1 : y: the same choices, NaNs and signed zeros included.
LANES_INLINE Floats4 ClampToUnit(Floats4 x)
{
    return (Floats4)wasm_f32x4_pmin(wasm_f32x4_pmax((v128_t)x, wasm_f32x4_splat(-1.0f)), wasm_f32x4_splat(1.0f));
}
#endif

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
// Eight and sixteen lanes: only ever in the AVX2 and AVX-512 kernels, where
// the instructions are written out (a builtin would need the target on every
// template it is inlined through).
template <class F>
LANES_INLINE F ClampToUnitWritten(F x)
{
    const F low = F{} - 1.0f;
    const F high = F{} + 1.0f;
    F y;
    asm("vmaxps %1, %2, %0" : "=v"(y) : "v"(x), "v"(low));
    F z;
    asm("vminps %1, %2, %0" : "=v"(z) : "v"(y), "v"(high));
    return z;
}

LANES_INLINE Floats8 ClampToUnit(Floats8 x)
{
    return ClampToUnitWritten(x);
}

LANES_INLINE Floats16 ClampToUnit(Floats16 x)
{
    return ClampToUnitWritten(x);
}
#endif

// Comparisons of four doubles, with a double or lane by lane, as two pairs:
// GCC lowers a comparison of a vector wider than the target's registers lane
// by lane through scalar code, but a pair is one SSE2 instruction. Eight doubles are compared only
// in the Tier::Avx512 kernels, in one register; the mask is pinned there (the empty
// asm), or GCC, combining it with others, goes lane by lane again.
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
#define TARVELUNE_PIN_IN_REGISTER(v) asm("" : "+v"(v))
#else
#define TARVELUNE_PIN_IN_REGISTER(v)
#endif
#define TARVELUNE_PAIRWISE_COMPARE(name, op)                                                   \
    LANES_INLINE Longs4 name(Doubles4 a, double b)                                             \
    {                                                                                          \
        const Doubles2 low = __builtin_shufflevector(a, a, 0, 1);                              \
        const Doubles2 high = __builtin_shufflevector(a, a, 2, 3);                             \
        const Doubles2 bb = {b, b};                                                            \
        const Longs2 l = low op bb;                                                            \
        const Longs2 h = high op bb;                                                           \
        return __builtin_shufflevector(l, h, 0, 1, 2, 3);                                      \
    }                                                                                          \
    LANES_INLINE Longs4 name(Doubles4 a, Doubles4 b)                                           \
    {                                                                                          \
        const Doubles2 a0 = __builtin_shufflevector(a, a, 0, 1);                               \
        const Doubles2 a1 = __builtin_shufflevector(a, a, 2, 3);                               \
        const Doubles2 b0 = __builtin_shufflevector(b, b, 0, 1);                               \
        const Doubles2 b1 = __builtin_shufflevector(b, b, 2, 3);                               \
        const Longs2 l = a0 op b0;                                                             \
        const Longs2 h = a1 op b1;                                                             \
        return __builtin_shufflevector(l, h, 0, 1, 2, 3);                                      \
    }                                                                                          \
    template <class B>                                                                         \
    LANES_INLINE Longs8 name(Doubles8 a, B b)                                                  \
    {                                                                                          \
        Longs8 mask = a op b;                                                                  \
        TARVELUNE_PIN_IN_REGISTER(mask);                                                       \
        return mask;                                                                           \
    }
TARVELUNE_PAIRWISE_COMPARE(Less, <)
TARVELUNE_PAIRWISE_COMPARE(Greater, >)
TARVELUNE_PAIRWISE_COMPARE(AtLeast, >=)
TARVELUNE_PAIRWISE_COMPARE(Equal, ==)
#undef TARVELUNE_PAIRWISE_COMPARE

// Whether every lane, or any lane, of a mask (each lane all ones or zero,
// as comparisons leave them) is set: the halves combined until four lanes
// are left, whose signs one instruction gathers.
LANES_INLINE int32_t SignsOf(Ints4 m)
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps(AsFloats(m));
#elif defined(__wasm_simd128__)
    return wasm_i32x4_bitmask((v128_t)m);
#else
    return (m[0] < 0 ? 1 : 0) | (m[1] < 0 ? 2 : 0) | (m[2] < 0 ? 4 : 0) | (m[3] < 0 ? 8 : 0);
#endif
}

LANES_INLINE bool AllLanes(Ints4 m)
{
    return SignsOf(m) == 0xF;
}

LANES_INLINE bool AnyLane(Ints4 m)
{
    return SignsOf(m) != 0;
}

LANES_INLINE bool AllLanes(Ints8 m)
{
    return AllLanes(__builtin_shufflevector(m, m, 0, 1, 2, 3) & __builtin_shufflevector(m, m, 4, 5, 6, 7));
}

LANES_INLINE bool AnyLane(Ints8 m)
{
    return AnyLane(__builtin_shufflevector(m, m, 0, 1, 2, 3) | __builtin_shufflevector(m, m, 4, 5, 6, 7));
}

LANES_INLINE bool AllLanes(Ints16 m)
{
    return AllLanes(__builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7)
                    & __builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15));
}

LANES_INLINE bool AnyLane(Ints16 m)
{
    return AnyLane(__builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7)
                   | __builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15));
}

// A spinning thread's hint to the processor that it waits.
inline void SpinPause()
{
#if defined(__SSE2__)
    __builtin_ia32_pause();
#endif
}

namespace simd_detail {

template <class F, std::size_t... K>
LANES_INLINE F LaneIndices(std::index_sequence<K...>)
{
    return F{static_cast<float>(K)...};
}

}  // namespace simd_detail

// 0, 1, 2, ... in the lanes: a constant, where lane-by-lane stores were
// left as a loop by the WebAssembly compiler.
template <class F>
LANES_INLINE F LaneIndices()
{
    return simd_detail::LaneIndices<F>(std::make_index_sequence<LaneCount<F>>());
}

namespace simd_detail {

template <class F, std::size_t... J>
LANES_INLINE F InterleaveLow(F a, F b, std::index_sequence<J...>)
{
    return __builtin_shufflevector(a, b, (J % 2 == 0 ? J / 2 : LaneCount<F> + J / 2)...);
}

template <class F, std::size_t... J>
LANES_INLINE F InterleaveHigh(F a, F b, std::index_sequence<J...>)
{
    return __builtin_shufflevector(a, b, (J % 2 == 0 ? LaneCount<F> / 2 + J / 2 : LaneCount<F> * 3 / 2 + J / 2)...);
}

}  // namespace simd_detail

namespace simd_detail {

template <class V, std::size_t... J>
LANES_INLINE auto LanesFrom(V v, std::index_sequence<J...>)
{
    return __builtin_shufflevector(v, v, J...);
}

template <class V, std::size_t... J>
LANES_INLINE auto Joined(V low, V high, std::index_sequence<J...>)
{
    return __builtin_shufflevector(low, high, J...);
}

template <std::size_t Offset, std::size_t... J>
constexpr std::index_sequence<(Offset + J)...> Shifted(std::index_sequence<J...>)
{
    return {};
}

}  // namespace simd_detail

// The first and the second half of a vector's lanes, as a vector of half as
// many (a Floats8's halves are Floats4), and two halves joined back.
template <class V>
LANES_INLINE auto LowHalf(V v)
{
    return simd_detail::LanesFrom(v, std::make_index_sequence<LaneCount<V> / 2>());
}

template <class V>
LANES_INLINE auto HighHalf(V v)
{
    return simd_detail::LanesFrom(v, simd_detail::Shifted<LaneCount<V> / 2>(std::make_index_sequence<LaneCount<V> / 2>()));
}

template <class V>
LANES_INLINE auto JoinHalves(V low, V high)
{
    return simd_detail::Joined(low, high, std::make_index_sequence<2 * LaneCount<V>>());
}

// Transposes a square of vectors: lane k of vector j becomes lane j of
// vector k. Each round pairs vector i with vector i + W/2 and interleaves
// them; after log2 W rounds every lane is where the transpose puts it.
template <class F>
LANES_INLINE void Transpose(F* rows)
{
    constexpr int32_t W = LaneCount<F>;
    const auto lanes = std::make_index_sequence<W>();
    _Pragma("GCC unroll 4") for (int32_t round = 1; round < W; round *= 2)
    {
        F next[W];
        _Pragma("GCC unroll 8") for (int32_t i = 0; i < W / 2; ++i)
        {
            next[2 * i] = simd_detail::InterleaveLow(rows[i], rows[i + W / 2], lanes);
            next[2 * i + 1] = simd_detail::InterleaveHigh(rows[i], rows[i + W / 2], lanes);
        }
        _Pragma("GCC unroll 16") for (int32_t i = 0; i < W; ++i) rows[i] = next[i];
    }
}

// Lane k of the result is lane index[k] of v.
template <class F>
LANES_INLINE F Permute(F v, IntsOf<F> index)
{
#if defined(__clang__)
    F out = {};
    for (int32_t k = 0; k < LaneCount<F>; ++k)
        out[k] = v[index[k]];
    return out;
#else
    return __builtin_shuffle(v, index);
#endif
}

#if defined(__wasm_simd128__)
// Four lanes: one byte swizzle, bytes 4 index[k] to 4 index[k] + 3 into
// lane k, where the generic routine goes lane by lane.
LANES_INLINE Floats4 Permute(Floats4 v, Ints4 index)
{
    const Ints4 bytes = index * 0x04040404 + 0x03020100;
    return (Floats4)wasm_i8x16_swizzle((v128_t)v, (v128_t)bytes);
}
#endif

// Lane k of the result is lane index[k] of a followed by b (index's lanes
// 0 to 2W - 1).
template <class V, class I>
LANES_INLINE V PermuteTwo(V a, V b, I index)
{
#if defined(__clang__)
    V out = {};
    for (int32_t k = 0; k < LaneCount<V>; ++k)
        out[k] = index[k] < LaneCount<V> ? a[index[k]] : b[index[k] - LaneCount<V>];
    return out;
#else
    return __builtin_shuffle(a, b, index);
#endif
}
