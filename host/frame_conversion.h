#pragma once

#include <cstdint>

// The player's output conversion, shared by the render callback and by
// songtool so that a rendered file holds exactly what the device is given.
// A sample is scaled by OutputGain in double precision (full scale keeps a
// little headroom), clamped to [-1, 1], scaled by 32,767 and truncated toward
// zero: 1.0 gives 31,128 and anything at or beyond 1/0.95 gives 32,767.
constexpr float OutputGain = 0.95f;

int16_t convertSample(float sample);

// count interleaved frames, left sample first.
void convertFrames(const float* left, const float* right, int16_t* frames, int32_t count);
