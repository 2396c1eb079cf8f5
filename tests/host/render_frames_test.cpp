/*
 * Checks convertFrames against a table of samples: scaling, clamping to ±32767, truncation toward
 * zero, NaN mapped to 0, and interleaving left then right. It also checks that nothing is written
 * past count frames.
 */
#include "host/render_frames.h"
#include "host/frame_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

TEST(ConvertFrames, ScalesClampsAndTruncatesEachChannelLeftFirst)
{
    struct Case {
        float sample;
        int16_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Traced: 1.0 scales to 31128, so 0.0001 gives 3.11 and truncates to 3, and 2.0 gives 62256,
    // which clamps to 32767.
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 31128},
        {-1.0f, -31128},
        {0.5f, 15564},
        {-0.5f, -15564},
        {2.0f, 32767},
        {-2.0f, -32767},        // never -32768
        {1.0f / 0.95f, 32767},
        {-0.00003f, 0},         // truncated toward zero, not rounded to -1
        {0.00003f, 0},
        {0.0001f, 3},           // 3.11...
        {-0.0001f, -3},
        {nan, 0},
    };
    constexpr int32_t Count = static_cast<int32_t>(sizeof cases / sizeof cases[0]);
    float left[Count];
    float right[Count];
    for (int32_t i = 0; i < Count; ++i) {
        left[i] = cases[i].sample;
        // The right channel carries the same values in the opposite order, so
        // a swap of the channels cannot go unnoticed.
        right[Count - 1 - i] = cases[i].sample;
    }
    // Two spare samples are filled with 0x55 bytes, so frames[2 * Count] still reads 0x5555 only
    // if nothing was written past count frames.
    int16_t frames[2 * Count + 2];
    std::memset(frames, 0x55, sizeof frames);
    convertFrames(left, right, frames, Count);
    for (int32_t i = 0; i < Count; ++i) {
        EXPECT_EQ(frames[2 * i], cases[i].expected) << "left sample " << cases[i].sample;
        // Right sample i holds case Count - 1 - i, because that channel was filled in reverse
        // order.
        EXPECT_EQ(frames[2 * i + 1], cases[Count - 1 - i].expected) << "right sample " << cases[Count - 1 - i].sample;
    }
    EXPECT_EQ(frames[2 * Count], 0x5555) << "nothing written past count frames";
}
