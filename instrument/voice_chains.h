#pragma once

#include <cstdint>

#include "instrument/chain_lane.h"

// A lane for samples through filter and eq (their settings as they are now),
// the waveshaper's threshold and the volume.
ChainLane MakeChainLane(float* samples, ResonantFilter* filter, ThreeBandEq* eq, float threshold, float volume);

// Runs the channels' chains (filter, waveshaper, equaliser, volume, clamp)
// side by side, four or eight channels to a vector: each filter and equaliser is a
// serial recurrence, and one channel alone would leave the processor waiting
// on it sample after sample. Every lane computes exactly what the channel's
// own chain computes, sample by sample; the lanes may come in any order and
// are reordered (channels alike in which units are on share vectors).
void RunChains(ChainLane* lanes, int32_t laneCount, int32_t count);
