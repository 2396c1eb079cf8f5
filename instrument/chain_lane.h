#pragma once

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
