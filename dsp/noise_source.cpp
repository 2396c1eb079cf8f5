#include "dsp/noise_source.h"

#include "dsp/simd.h"

namespace {

constexpr uint32_t PowerOfMultiplier(int32_t n)
{
    uint32_t p = 1;
    for (int32_t i = 0; i < n; ++i)
        p *= NoiseSource::Multiplier;
    return p;
}

}  // namespace

void NoiseSource::fillPairs(float* left, float* right, int32_t count)
{
    // Eight draws a turn, four pairs, in every tier: a wider turn would need
    // more powers of the multiplier for no fewer multiplications.
    seed_ = RunKernel([&](auto) KERNEL_BODY {
        const uint32_t s = static_cast<uint32_t>(seed_);
        // Draws 1-4 and 5-8 after the seed; each turn moves both on by eight.
        Uints4 early =
            s * Uints4{PowerOfMultiplier(1), PowerOfMultiplier(2), PowerOfMultiplier(3), PowerOfMultiplier(4)};
        Uints4 late = s * Uints4{PowerOfMultiplier(5), PowerOfMultiplier(6), PowerOfMultiplier(7), PowerOfMultiplier(8)};
        const uint32_t eight = PowerOfMultiplier(8);
        uint32_t last = s;  // the last draw made, which is the seed
        for (int32_t i = 0; i + 4 <= count; i += 4) {
            last = late[3];
            StoreFloats(left + i, IntsToFloats(AsInts(EvenLanes(early, late))) * Scale);
            StoreFloats(right + i, IntsToFloats(AsInts(OddLanes(early, late))) * Scale);
            early = early * eight;
            late = late * eight;
        }
        return static_cast<int32_t>(last);
    });
    for (int32_t i = count - count % 4; i < count; ++i) {
        left[i] = next();
        right[i] = next();
    }
}
