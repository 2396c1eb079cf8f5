#include "tools/songtool/sample_conversion.h"

#include "dsp/numeric.h"

int16_t ConvertSample(float sample)
{
    // The scale is the float nearest 0.95, applied in double precision.
    double x = static_cast<double>(sample) * static_cast<double>(0.95f);
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    // Only the low 16 bits are kept (a NaN truncates to INT32_MIN and so to 0).
    const uint32_t bits = static_cast<uint32_t>(TruncateToInt(x * 32767.0)) & 0xFFFFu;
    return static_cast<int16_t>(bits >= 0x8000u ? static_cast<int32_t>(bits) - 0x10000 : static_cast<int32_t>(bits));
}

void ConvertFrames(const float* left, const float* right, int32_t count, int16_t* frames)
{
    for (int32_t i = 0; i < count; ++i) {
        frames[2 * i] = ConvertSample(left[i]);
        frames[2 * i + 1] = ConvertSample(right[i]);
    }
}
