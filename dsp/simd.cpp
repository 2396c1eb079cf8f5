#include "dsp/simd.h"

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
namespace {

// Read once at load, before any render: no guard on the render path.
Tier DetectTier()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4"))
        return Tier::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return Tier::Avx2;
    return Tier::Sse2;
}

const Tier Detected = DetectTier();

}  // namespace

Tier ProcessorTier()
{
    return Detected;
}
#endif

bool TierRuns(Tier tier)
{
    return static_cast<int32_t>(tier) <= static_cast<int32_t>(ProcessorTier());
}
