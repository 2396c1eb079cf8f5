#pragma once

#include <cstdint>

#if defined(__wasm__)

// WebAssembly computes floats as IEEE arithmetic says, subnormals included,
// and has no flush-to-zero mode to set: nothing here changes how a thread
// computes. The guard is kept so that a renderer is written the same way for
// every platform; the samples it renders may differ from the flushed ones
// where a value decays into the subnormal range, far below the 16-bit output.
class FlushDenormals {
public:
    FlushDenormals() = default;
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

    static uint32_t controlBits() { return 0; }
    static void takeControlBits(uint32_t) {}
    static bool active() { return false; }
};

#else

#if !(defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#error "the engine computes with SSE2 arithmetic: build with -msse2 -mfpmath=sse"
#endif

#include <xmmintrin.h>

// Sets flush-to-zero and denormals-are-zero in the calling thread's SSE
// control register for its lifetime, and puts those two bits back as they were
// on destruction (rounding mode and exception flags are left alone). A decaying filter or envelope otherwise crawls through
// subnormal values at many times the cost of a normal sample, and whether it
// does depends on the thread's inherited state; with both bits set every
// thread that renders computes the same samples at the same speed. Create one
// at the top of every thread that renders, before the first sample.
class FlushDenormals {
public:
    // FTZ (bit 15): a subnormal result becomes zero. DAZ (bit 6): a subnormal
    // operand is read as zero.
    static constexpr uint32_t FlushToZero = 0x8000u;
    static constexpr uint32_t DenormalsAreZero = 0x0040u;
    static constexpr uint32_t Bits = FlushToZero | DenormalsAreZero;
    static constexpr uint32_t ExceptionFlags = 0x3Fu;

    FlushDenormals() : previous_(_mm_getcsr()) { _mm_setcsr(previous_ | Bits); }
    ~FlushDenormals() { _mm_setcsr((_mm_getcsr() & ~Bits) | (previous_ & Bits)); }

    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

    // The calling thread's control bits: everything in the SSE control
    // register above the exception flags (bits 0-5, sticky results), which
    // decides how the thread computes: exception masks, rounding,
    // flush-to-zero, denormals-are-zero.
    static uint32_t controlBits() { return _mm_getcsr() & ~ExceptionFlags; }
    // Makes the calling thread compute as bits say; its exception flags are
    // kept.
    static void takeControlBits(uint32_t bits)
    {
        const uint32_t now = _mm_getcsr();
        if ((now & ~ExceptionFlags) != bits)
            _mm_setcsr(bits | (now & ExceptionFlags));
    }

    // Whether the calling thread flushes now.
    static bool active() { return (_mm_getcsr() & Bits) == Bits; }

private:
    uint32_t previous_ = 0;
};

#endif
