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

TARVELUNE_KERNEL void NoiseSource::fillPairs(float* left, float* right, int32_t count)
{
    const uint32_t s = static_cast<uint32_t>(seed_);
    // Draws 1-4 and 5-8 after the seed; each turn moves both on by eight.
    Uints4 early = s * Uints4{PowerOfMultiplier(1), PowerOfMultiplier(2), PowerOfMultiplier(3), PowerOfMultiplier(4)};
    Uints4 late = s * Uints4{PowerOfMultiplier(5), PowerOfMultiplier(6), PowerOfMultiplier(7), PowerOfMultiplier(8)};
    const uint32_t eight = PowerOfMultiplier(8);
    uint32_t last = s;  // the last draw made, which is the seed
    int32_t i = 0;
    for (; i + Lanes <= count; i += Lanes) {
        last = late[3];
        const Ints4 even = (Ints4)__builtin_shufflevector(early, late, 0, 2, 4, 6);
        const Ints4 odd = (Ints4)__builtin_shufflevector(early, late, 1, 3, 5, 7);
        StoreFloats(left + i, __builtin_convertvector(even, Floats4) * Scale);
        StoreFloats(right + i, __builtin_convertvector(odd, Floats4) * Scale);
        early = early * eight;
        late = late * eight;
    }
    seed_ = static_cast<int32_t>(last);
    for (; i < count; ++i) {
        left[i] = next();
        right[i] = next();
    }
}
