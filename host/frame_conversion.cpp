#include "host/frame_conversion.h"

#include "base/numeric.h"

int16_t convertSample(float sample)
{
    double x = static_cast<double>(sample) * static_cast<double>(OutputGain);
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    // The low 16 bits of the truncated value; a NaN sample truncates to
    // INT32_MIN, whose low bits are silence.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt(x * 32767.0))));
}

void convertFrames(const float* left, const float* right, int16_t* frames, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        frames[2 * i] = convertSample(left[i]);
        frames[2 * i + 1] = convertSample(right[i]);
    }
}
