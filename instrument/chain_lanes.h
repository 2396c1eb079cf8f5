#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/resonant_filter.h"
#include "dsp/simd.h"
#include "dsp/three_band_eq.h"
#include "dsp/waveshaper.h"
#include "instrument/chain_plan.h"

// A group's channels as vectors of lanes, lane k channel k: the units'
// settings and histories gathered from the channels' structs of floats into
// the same structs of vectors, and the histories stored back after the run.

namespace chain_lanes {

// A unit's struct of floats as the same struct of vectors, or back.
template <class Unit, class T>
struct Rebound;
template <template <class> class Unit, class U, class T>
struct Rebound<Unit<U>, T> {
    using From = U;
    using Type = Unit<T>;
};

// The structs hold their members and nothing else, in the same order for
// floats and for vectors: member j of a struct of floats is float j of it,
// and of a struct of vectors vector j.
template <class Scalar, class Vector>
constexpr int32_t MembersOf()
{
    constexpr int32_t members = sizeof(Scalar) / sizeof(float);
    static_assert(sizeof(Scalar) == members * sizeof(float), "a unit's struct holds its members only");
    static_assert(sizeof(Vector) == members * sizeof(typename Rebound<Vector, float>::From),
                  "a unit's struct holds its members only");
    return members;
}

// Every lane's copy of a unit's struct, from get, as the struct of vectors
// whose lane k is lane k's copy.
template <class F, class Get>
LANES_INLINE auto GatherUnit(const ChainGroup& group, Get get)
{
    using Scalar = decltype(get(*group.lanes[0]));
    using Vector = typename Rebound<Scalar, F>::Type;
    constexpr int32_t Members = MembersOf<Scalar, Vector>();
    F members[Members];
    for (int32_t k = 0; k < LaneCount<F>; ++k) {
        const Scalar unit = get(*group.lanes[k]);
        float values[Members];
        std::memcpy(values, &unit, sizeof values);
        for (int32_t j = 0; j < Members; ++j)
            members[j][k] = values[j];
    }
    Vector unit;
    std::memcpy(&unit, members, sizeof unit);
    return unit;
}

// Lane k of a unit's struct of vectors, as the struct of floats.
template <class Vector>
LANES_INLINE auto LaneOf(const Vector& unit, int32_t k)
{
    using Scalar = typename Rebound<Vector, float>::Type;
    constexpr int32_t Members = MembersOf<Scalar, Vector>();
    typename Rebound<Vector, float>::From members[Members];
    std::memcpy(members, &unit, sizeof members);
    float values[Members];
    for (int32_t j = 0; j < Members; ++j)
        values[j] = members[j][k];
    Scalar lane;
    std::memcpy(&lane, values, sizeof lane);
    return lane;
}

template <class F, class Get>
LANES_INLINE F Gather(const ChainGroup& group, Get get)
{
    F v = {};
    for (int32_t k = 0; k < LaneCount<F>; ++k)
        v[k] = get(*group.lanes[k]);
    return v;
}

template <class F, class Test>
LANES_INLINE IntsOf<F> MaskOf(const ChainGroup& group, Test test)
{
    IntsOf<F> m = {};
    for (int32_t k = 0; k < LaneCount<F>; ++k)
        m[k] = test(*group.lanes[k]) ? -1 : 0;
    return m;
}

template <class F>
LANES_INLINE IntsOf<F> IndexOf(const int32_t (&at)[MaxChainWidth])
{
    IntsOf<F> v;
    for (int32_t k = 0; k < LaneCount<F>; ++k)
        v[k] = at[k];
    return v;
}

}  // namespace chain_lanes

// A group's units, a vector of each setting and history. Lanes whose unit is
// off carry it too, on a history that is never stored.
template <class F>
struct ChainState {
    using I = IntsOf<F>;
    I filterOn;
    ResonantFilter::Coefficients<F> filterCoefficients;
    ResonantFilter::History<F> filterHistory;
    I eqOn;
    ThreeBandEq::Coefficients<F> eqCoefficients;
    // Folded, eqHistory.low holds both cascades (see ChainGroup::lowAt) and
    // poleC each cascade lane's coefficient; otherwise poleC is the low
    // cascade's.
    ThreeBandEq::History<F> eqHistory;
    F poleC;
    I sourceIndex, lowIndex, highIndex;
    Waveshaper::Coefficients<F> shaper;
    I shaperOn;
    F volume;
};

template <class F>
LANES_INLINE ChainState<F> LoadChainState(const ChainGroup& group)
{
    using namespace chain_lanes;
    ChainState<F> s;
    s.filterOn = MaskOf<F>(group, FilterOn);
    s.filterCoefficients = GatherUnit<F>(group, [](const ChainLane& l) { return l.filterCoefficients; });
    s.filterHistory = GatherUnit<F>(group, [](const ChainLane& l) { return l.filter->history(); });
    s.eqOn = MaskOf<F>(group, EqOn);
    s.eqCoefficients = GatherUnit<F>(group, [](const ChainLane& l) { return l.eqCoefficients; });
    s.eqHistory = GatherUnit<F>(group, [](const ChainLane& l) { return l.eq->history(); });
    s.poleC = s.eqCoefficients.low;
    if (group.eq == On::Folded) {
        s.poleC = F{};
        for (int32_t j = 0; j < 4; ++j)
            s.eqHistory.low[j] = F{};
        for (int32_t c = 0; c < group.channels; ++c) {
            if (!EqOn(*group.lanes[c]))
                continue;
            const int32_t low = group.lowAt[c], high = group.highAt[c];
            s.poleC[low] = s.eqCoefficients.low[c];
            s.poleC[high] = s.eqCoefficients.high[c];
            for (int32_t j = 0; j < 4; ++j) {
                s.eqHistory.low[j][low] = group.lanes[c]->eq->lowPoles()[j];
                s.eqHistory.low[j][high] = group.lanes[c]->eq->highPoles()[j];
            }
        }
    }
    s.sourceIndex = IndexOf<F>(group.source);
    s.lowIndex = IndexOf<F>(group.lowAt);
    s.highIndex = IndexOf<F>(group.highAt);
    s.shaper = GatherUnit<F>(group, [](const ChainLane& l) { return l.shaper; });
    s.shaperOn = s.shaper.threshold > Waveshaper::Floor;
    s.volume = Gather<F>(group, [](const ChainLane& l) { return l.volume; });
    return s;
}

// The histories of the group's own channels with a unit on, back into
// their units.
template <class F>
LANES_INLINE void StoreHistories(const ChainGroup& group, const ChainState<F>& s)
{
    using namespace chain_lanes;
    for (int32_t k = 0; k < group.channels; ++k) {
        ChainLane& lane = *group.lanes[k];
        if (FilterOn(lane))
            lane.filter->setHistory(LaneOf(s.filterHistory, k));
        if (EqOn(lane)) {
            ThreeBandEq::History<float> history = LaneOf(s.eqHistory, k);
            if (group.eq == On::Folded) {
                for (int32_t j = 0; j < 4; ++j) {
                    history.low[j] = s.eqHistory.low[j][group.lowAt[k]];
                    history.high[j] = s.eqHistory.low[j][group.highAt[k]];
                }
            }
            lane.eq->setHistory(history);
        }
    }
}
