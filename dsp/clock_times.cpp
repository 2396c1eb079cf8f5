#include "dsp/clock_times.h"

#include "base/float_bits.h"
#include "dsp/simd.h"

// Within a binade [2^e, 2^(e+1)) the floats are the multiples of
// u = 2^(e-23), so a step from a multiple of u adds step rounded to a
// multiple of u: the same d every time. (Should step lie halfway between two
// multiples, the tie goes to the even sum; every time after the first step
// is then an even multiple, and d the same from there on.) So once three
// times lie in one binade, the rest of it is t + k d, each product and sum
// exact (k d stays below 2^e, and t + k d is a multiple of u below 2^(e+1)).

namespace {

template <class F>
LANES_INLINE void RunLanes(float t, float d, float* out, int32_t count)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t k = 0;
    for (; k + W <= count; k += W)
        StoreFloats(out + k, t + (static_cast<float>(k) + LaneIndices<F>()) * d);
    for (; k < count; ++k)
        out[k] = t + static_cast<float>(k) * d;
}

void Run(float t, float d, float* out, int32_t count)
{
    RunKernel([&](auto tier) KERNEL_BODY { RunLanes<KernelFloats<tier>>(t, d, out, count); });
}

}  // namespace

void ClockTimes(float start, float step, float* out, int32_t count)
{
    // Only a positive normal step keeps the times rising through binades;
    // any other is summed serially throughout.
    const bool rising = step >= 0x1p-126f && step <= 0x1p127f;
    float t = start;
    int32_t i = 0;
    while (i < count) {
        const uint32_t bits = FloatBits(t);
        // Two times before t in t's binade, all three positive and normal
        // (so are the ones between): the rest of the binade from t in a run.
        if (rising && i >= 2 && bits < 0x7F800000u && bits >= 0x00800000u
            && (FloatBits(out[i - 2]) >> 23) == (bits >> 23)) {
            // In units of u: from t to the binade's top, and d.
            const int32_t toTop = static_cast<int32_t>(0x00800000u - (bits & 0x007FFFFFu));
            const int32_t d = static_cast<int32_t>(bits - FloatBits(out[i - 1]));
            const int32_t left = count - i;
            const int32_t run = d == 0 || (toTop - 1) / d + 1 > left ? left : (toTop - 1) / d + 1;
            Run(t, t - out[i - 1], out + i, run);
            i += run;
            t = out[i - 1] + step;
            continue;
        }
        out[i++] = t;
        t = t + step;
    }
}
