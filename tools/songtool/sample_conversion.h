#pragma once

#include <cstdint>

// The player's output conversion: a synthesiser sample in [-1, 1] becomes a
// 16-bit frame sample, scaled by 0.95 so full scale keeps a little headroom.
// ±1.0 give ±31,128; anything at or beyond ±1/0.95 gives ±32,767; values are
// truncated toward zero, never rounded.
int16_t ConvertSample(float sample);

// count frames of interleaved left/right samples, left first.
void ConvertFrames(const float* left, const float* right, int32_t count, int16_t* frames);
