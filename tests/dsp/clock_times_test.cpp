#include "dsp/clock_times.h"

#include "base/float_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

void ExpectSerialSums(float start, float step, int32_t count)
{
    std::vector<float> out(count + 1, -7.0f);
    ClockTimes(start, step, out.data(), count);
    float t = start;
    for (int32_t i = 0; i < count; ++i) {
        if (t != t && out[i] != out[i])
            continue;
        ASSERT_EQ(FloatBits(out[i]), FloatBits(t))
            << "time " << i << " of " << count << " from " << start << " by " << step;
        t = t + step;
    }
    EXPECT_EQ(out[count], -7.0f) << "wrote past the end";
}

}  // namespace

// The times against the serial sum, bit for bit: the engine's steps from
// note-long times, across binades, from 0 and from subnormals; steps that
// fall exactly halfway between two floats of a binade (ties to even), that
// round away to nothing, that are not positive or not finite.
TEST(ClockTimes, AreTheSerialSumsBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float steps[] = {1.0f / 44100.0f, 1.0f / 48000.0f, 0x1.8p-20f, 0x1p-21f, 0x1.7p-22f, 0x1p-24f, 3.0f, 0.1f,
                           0x1p-140f, 0.0f, -1.0f / 44100.0f, inf, nan, 0x1p126f};
    const float starts[] = {0.0f, 0x1p-130f, 0x1p-126f, 8.0f, std::nextafter(8.0f, 0.0f), 8.0f - 3e-5f,
                            1.0f, 123.456f, 1e7f, -0.5f, inf, nan};
    for (float step : steps)
        for (float start : starts)
            for (int32_t count : {0, 1, 2, 3, 17, 882, 5000})
                ExpectSerialSums(start, step, count);

    std::mt19937 random(3);
    for (int32_t n = 0; n < 3000; ++n) {
        const float start = n % 2 == 0 ? std::uniform_real_distribution<float>(0.0f, 100.0f)(random)
                                       : BitsFloat(static_cast<uint32_t>(random()) & 0x7FFFFFFFu);
        const float step = n % 3 == 0 ? BitsFloat(static_cast<uint32_t>(random()) & 0x7FFFFFFFu)
                                      : std::ldexp(std::uniform_real_distribution<float>(1.0f, 2.0f)(random),
                                                   std::uniform_int_distribution<int>(-30, -10)(random));
        ExpectSerialSums(start, step, std::uniform_int_distribution<int32_t>(1, 3000)(random));
    }
}
