#pragma once

#include <cstdint>

#include "dsp/resonant_filter.h"
#include "dsp/three_band_eq.h"
#include "dsp/waveshaper.h"

// One channel of one voice from the filter on: its samples (the filter's
// input, replaced in place by the clamped output), the units whose histories
// it carries on, and their settings as they were when the lane was made, so
// that the settings may change for the next block while this one runs.
struct ChainLane {
    float* samples = nullptr;
    ResonantFilter* filter = nullptr;
    ThreeBandEq* eq = nullptr;
    bool filterOn = false;
    ResonantFilter::Coefficients<float> filterCoefficients;
    bool eqOn = false;
    ThreeBandEq::Coefficients<float> eqCoefficients;
    Waveshaper::Coefficients<float> shaper;
    float volume = 0.0f;
};

// A lane for samples through filter and eq (their settings as they are now),
// the waveshaper's threshold and the volume.
ChainLane MakeChainLane(float* samples, ResonantFilter* filter, ThreeBandEq* eq, float threshold, float volume);

// Runs the channels' chains (filter, waveshaper, equaliser, volume, clamp)
// side by side, four to sixteen channels to a vector: each filter and equaliser is a
// serial recurrence, and one channel alone would leave the processor waiting
// on it sample after sample. Every lane computes exactly what the channel's
// own chain computes, sample by sample; the lanes may come in any order and
// are reordered (channels alike in which units are on share vectors).
void RunChains(ChainLane* lanes, int32_t laneCount, int32_t count);
