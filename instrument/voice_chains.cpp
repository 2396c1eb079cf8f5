#include "instrument/voice_chains.h"

#include "dsp/simd.h"
#include "instrument/chain_plan.h"

namespace {

// A channel with no unit on: the volume and the clamp, which hold no
// history, a vector of samples at a time.
template <class F>
LANES_INLINE void VolumeAndClampLanes(float* samples, float volume, int32_t count)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t i = 0;
    for (; i + W <= count; i += W) {
        const F x = LoadFloats<F>(samples + i) * volume;
        StoreFloats(samples + i, ClampToUnit(x));
    }
    for (; i < count; ++i) {
        const float x = samples[i] * volume;
        samples[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}

void VolumeAndClamp(const ChainLane& lane, int32_t count)
{
    RunKernel([&](auto tier) KERNEL_BODY {
        VolumeAndClampLanes<KernelFloats<tier>>(lane.samples, lane.volume, count);
    });
}

template <Tier T, int32_t Width>
void RunWidth(const ChainGroup& group, int32_t count)
{
#ifdef TARVELUNE_COMPACT_KERNELS
    RunChainGroupIn<T, Width, AtRunTime>(group, count);
#else
    if (group.filter == On::None)
        RunChainGroupIn<T, Width, Fixed<false>>(group, count);
    else
        RunChainGroupIn<T, Width, Fixed<true>>(group, count);
#endif
}

// Groups are at most MaxChainWidth lanes wide, and a four-lane group runs
// the SSE2 copy on every processor: measured side by side with
// bench/chains_bench, the AVX-512 and AVX2 copies of four lanes ran no faster
// than the SSE2 one, nor the song, on an AVX-512 processor and with the AVX2
// tier forced on it.
// The processor's copy for the group's width and filter.
void RunGroup(const ChainGroup& group, int32_t count)
{
    RunTierCopy(ProcessorTier(), [&](auto tier) {
        if constexpr (RegisterBytes(tier) >= 32) {
            if (group.width == 8)
                return RunWidth<tier, 8>(group, count);
        }
        return RunWidth<Tier::Sse2, 4>(group, count);
    });
}

}  // namespace

ChainLane MakeChainLane(float* samples, ResonantFilter* filter, ThreeBandEq* eq, float threshold, float volume)
{
    ChainLane lane;
    lane.samples = samples;
    lane.filter = filter;
    lane.eq = eq;
    lane.filterOn = filter->type() != FilterType::Off;
    lane.filterCoefficients = filter->coefficients();
    lane.eqOn = eq->enabled() != 0;
    lane.eqCoefficients = eq->coefficients();
    lane.shaper = Waveshaper::coefficientsFor(threshold);
    lane.volume = volume;
    return lane;
}

void RunChains(ChainLane* lanes, int32_t laneCount, int32_t count)
{
    if (count <= 0)
        return;
    const int32_t plain = OrderLanes(lanes, laneCount);
    for (int32_t k = 0; k < plain; ++k)
        VolumeAndClamp(lanes[k], count);
    const int32_t registerFloats = RegisterBytes(ProcessorTier()) / static_cast<int32_t>(sizeof(float));
    const int32_t widest = registerFloats < MaxChainWidth ? registerFloats : MaxChainWidth;
    for (int32_t first = plain; first < laneCount;) {
        const ChainGroup group = PlanGroup(lanes + first, laneCount - first, widest);
        RunGroup(group, count);
        first += group.channels;
    }
}
