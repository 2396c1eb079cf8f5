#pragma once

#include <cstdint>

class ResonantFilter;
class ThreeBandEq;

// One channel of one voice from the filter on: its samples (the filter's
// input, replaced in place by the clamped output) and the units it runs
// through.
struct ChainLane {
    float* samples = nullptr;
    ResonantFilter* filter = nullptr;
    ThreeBandEq* eq = nullptr;
    float threshold = 0.0f;  // the waveshaper's
    float volume = 0.0f;
};

// Runs the channels' chains (filter, waveshaper, equaliser, volume, clamp)
// side by side, four to sixteen channels to a vector: each filter and equaliser is a
// serial recurrence, and one channel alone would leave the processor waiting
// on it sample after sample. Every lane computes exactly what the channel's
// own chain computes, sample by sample; the lanes may come in any order and
// are reordered (channels alike in which units are on share vectors).
void RunChains(ChainLane* lanes, int32_t laneCount, int32_t count);
