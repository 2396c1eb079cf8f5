/*
 * Plans how channels share vectors: OrderLanes sorts lanes by which units are on and counts the
 * plain ones, and PlanGroup takes the next four or eight ordered lanes, deciding per group whether
 * each unit runs in no lane or some, and, for eight-lane groups, where folded equaliser cascades
 * sit.
 */
#include "instrument/chain_plan.h"

#include "dsp/waveshaper.h"

bool FilterOn(const ChainLane& lane)
{
    return lane.filterOn;
}

bool EqOn(const ChainLane& lane)
{
    return lane.eqOn;
}

bool ShaperOn(const ChainLane& lane)
{
    return lane.shaper.threshold > Waveshaper::Floor;
}

namespace {

int32_t Kind(const ChainLane& lane)
{
    // A code per combination (filter 4, equaliser 2, waveshaper 1), so sorting by it keeps like
    // lanes together with unitless ones (0) first.
    return (FilterOn(lane) ? 4 : 0) + (EqOn(lane) ? 2 : 0) + (ShaperOn(lane) ? 1 : 0);
}

On Which(int32_t on)
{
    return on == 0 ? On::None : On::Some;
}

int32_t GroupWidth(int32_t left, int32_t widest)
{
    // Five channels left with widest 8 gives 8; four left gives 4.
    return left > 4 && widest >= 8 ? 8 : 4;
}

}  // namespace

int32_t OrderLanes(ChainLane* lanes, int32_t laneCount)
{
    for (int32_t i = 1; i < laneCount; ++i) {
        const ChainLane lane = lanes[i];
        int32_t j = i;
        // Strict > leaves equal kinds in order, keeping the sort stable.
        for (; j > 0 && Kind(lanes[j - 1]) > Kind(lane); --j)
            lanes[j] = lanes[j - 1];
        lanes[j] = lane;
    }
    int32_t plain = 0;
    while (plain < laneCount && Kind(lanes[plain]) == 0)
        ++plain;
    return plain;
}

ChainGroup PlanGroup(ChainLane* lanes, int32_t left, int32_t widest)
{
    ChainGroup group;
    group.width = GroupWidth(left, widest);
    group.channels = left < group.width ? left : group.width;
    int32_t filters = 0, eqs = 0, shapers = 0, ownEqs = 0;
    for (int32_t k = 0; k < group.width; ++k) {
        // Padding lanes repeat lanes[0], so the counts include them; ownEqs does not.
        ChainLane* lane = k < group.channels ? &lanes[k] : &lanes[0];
        group.lanes[k] = lane;
        filters += FilterOn(*lane) ? 1 : 0;
        eqs += EqOn(*lane) ? 1 : 0;
        shapers += ShaperOn(*lane) ? 1 : 0;
        ownEqs += k < group.channels && EqOn(*lane) ? 1 : 0;
    }
    group.filter = Which(filters);
    group.shaper = shapers > 0;
    // Folded where one vector holds both cascades of every channel, and
    // lanes are cheap to permute (eight lanes).
    const bool fold = group.width >= 8 && ownEqs > 0 && 2 * ownEqs <= group.width;
    group.eq = fold ? On::Folded : Which(eqs);
    if (fold) {
        int32_t m = 0;
        for (int32_t c = 0; c < group.channels; ++c) {
            if (!EqOn(*group.lanes[c]))
                continue;
            group.lowAt[c] = m;
            group.highAt[c] = m + ownEqs;
            group.source[m] = group.source[m + ownEqs] = c;
            ++m;
        }
    }
    return group;
}
