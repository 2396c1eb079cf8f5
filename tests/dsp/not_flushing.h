#pragma once

#include "dsp/flush_denormals.h"

#include <cstdint>

// The test main flushes denormals. This clears both bits for its lifetime, so
// that a test can run as a thread that does not flush (a new thread on
// Windows, say) or compare with a library that assumes it does not.
class NotFlushing {
public:
    NotFlushing() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~FlushDenormals::Bits); }
    ~NotFlushing() { _mm_setcsr(saved_); }
    NotFlushing(const NotFlushing&) = delete;
    NotFlushing& operator=(const NotFlushing&) = delete;

private:
    uint32_t saved_ = 0;
};
