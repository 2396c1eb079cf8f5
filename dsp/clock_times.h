#pragma once

#include <cstdint>

// The times a clock reads that adds step after each sample: out[0] = start,
// out[i + 1] = out[i] + step, each sum rounded as the serial loop rounds it,
// bit for bit. Runs within one binade are formed a vector at a time, without
// the serial loop's chain of dependent additions.
void ClockTimes(float start, float step, float* out, int32_t count);
