#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/simd.h"
#include "instrument/chain_lane.h"

// How RunChains lays the channels out in vectors: plain scalar decisions,
// made once a block, that the lane kernel then follows.

// The widest group of channels: eight lanes, whatever the tier's registers
// hold. Measured side by side with bench/chains_bench: sixteen lanes ran
// eighteen channels no better than eight (6% faster with filters alone, four
// times slower with waveshapers), and their copies took a third of the
// build's time.
constexpr int32_t MaxChainWidth = 8;

// Which lanes of a group have a unit on: none, or some (then each state
// update is a choice per lane; units on in every lane take this too: fewer
// copies of a long unrolled loop, for a blend a sample).
// Folded: some, both of the equaliser's cascades of every such lane side by
// side in one vector of their own (see ChainGroup::lowAt).
enum class On { None, Some, Folded };

// Channels that run side by side in one vector of width lanes.
struct ChainGroup {
    int32_t width = 4;
    // The group's own channels are lanes[0..channels-1]; the lanes past them
    // repeat lanes[0] (read, never stored), so they agree with it on which
    // units are on.
    int32_t channels = 0;
    ChainLane* lanes[MaxChainWidth] = {};
    On filter = On::None;
    On eq = On::None;
    bool shaper = false;
    // Folded: the cascades of the e lanes with the equaliser on (at most
    // half as many as lanes) share one vector, the low ones in its first e
    // lanes and the high ones in the next e. Lane k's low cascade is at
    // lowAt[k], its high one at highAt[k]; cascade lane j takes its input
    // from lane source[j]. All zero where unused.
    int32_t lowAt[MaxChainWidth] = {};
    int32_t highAt[MaxChainWidth] = {};
    int32_t source[MaxChainWidth] = {};
};

bool FilterOn(const ChainLane& lane);
bool EqOn(const ChainLane& lane);
bool ShaperOn(const ChainLane& lane);

// Puts channels alike in their units side by side (a stable sort: a voice's
// two channels stay together), those with no unit on first; returns how
// many have none (they need no lane: the volume and the clamp only).
int32_t OrderLanes(ChainLane* lanes, int32_t laneCount);

// The next group of ordered lanes, from the left ones at lanes: no wider than
// the channels need (a lane costs the same whether it carries a channel or
// not, and a waveshaper's tangent is dear), nor than widest, 4 or 8 (the
// floats a register of the processor's tier holds, at most MaxChainWidth).
ChainGroup PlanGroup(ChainLane* lanes, int32_t left, int32_t widest);

// Whether a copy of the lane kernel runs a unit: a constant of the copy
// (Fixed), so that a copy which skips the unit carries none of it, or a flag
// it reads at run time (AtRunTime). The compact build (TARVELUNE_COMPACT_KERNELS:
// the size-bound players) has one copy of each tier and width, which reads
// every mode at run time; the others a copy for each combination.
template <bool Runs>
using Fixed = std::integral_constant<bool, Runs>;
struct AtRunTime {};

// Runs a group of Width lanes in tier T's copy of the lane kernel
// (instrument/chain_kernel.h) for the group's filter: Filter is Fixed<false>
// for On::None, Fixed<true> for On::Some, or AtRunTime for either.
template <Tier T, int32_t Width, class Filter>
void RunChainGroupIn(const ChainGroup& group, int32_t count);
