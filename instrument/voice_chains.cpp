#include "instrument/voice_chains.h"

#include "dsp/own_maths_lanes.h"
#include "dsp/resonant_filter.h"
#include "dsp/simd.h"
#include "dsp/three_band_eq.h"
#include "dsp/waveshaper.h"

namespace {

// Which lanes of a vector have a unit on: none, all, or some (then each
// state update is a choice per lane).
enum class On { None, All, Some };

On Which(Ints4 on)
{
    if (AllLanes(on))
        return On::All;
    return AnyLane(on) ? On::Some : On::None;
}

Ints4 Mask(bool a, bool b, bool c, bool d)
{
    return Ints4{-static_cast<int32_t>(a), -static_cast<int32_t>(b), -static_cast<int32_t>(c),
                 -static_cast<int32_t>(d)};
}

template <class Get>
Floats4 Gather(ChainLane* const* lanes, Get get)
{
    return Floats4{get(*lanes[0]), get(*lanes[1]), get(*lanes[2]), get(*lanes[3])};
}

// Keeps a where on, b elsewhere.
inline Floats4 Keep(Ints4 on, Floats4 a, Floats4 b)
{
    return on != 0 ? a : b;
}

// Four lanes, each a channel; lanes[n..3] repeat lane 0 on copies of its
// units and are not stored.
template <On Filter, On Eq, bool Shaper>
LANES_INLINE void RunFour(ChainLane* const* lanes, int32_t n, int32_t count)
{
    const Ints4 filterOn = Mask(lanes[0]->filter->type() != FilterType::Off,
                                lanes[1]->filter->type() != FilterType::Off,
                                lanes[2]->filter->type() != FilterType::Off,
                                lanes[3]->filter->type() != FilterType::Off);
    const Floats4 b0 = Gather(lanes, [](ChainLane& l) { return l.filter->b0(); });
    const Floats4 b1 = Gather(lanes, [](ChainLane& l) { return l.filter->b1(); });
    const Floats4 b2 = Gather(lanes, [](ChainLane& l) { return l.filter->b2(); });
    const Floats4 a1 = Gather(lanes, [](ChainLane& l) { return l.filter->a1(); });
    const Floats4 a2 = Gather(lanes, [](ChainLane& l) { return l.filter->a2(); });
    Floats4 in1 = Gather(lanes, [](ChainLane& l) { return l.filter->input1(); });
    Floats4 in2 = Gather(lanes, [](ChainLane& l) { return l.filter->input2(); });
    Floats4 out1 = Gather(lanes, [](ChainLane& l) { return l.filter->output1(); });
    Floats4 out2 = Gather(lanes, [](ChainLane& l) { return l.filter->output2(); });

    const Ints4 eqOn = Mask(lanes[0]->eq->enabled() != 0, lanes[1]->eq->enabled() != 0,
                            lanes[2]->eq->enabled() != 0, lanes[3]->eq->enabled() != 0);
    const Floats4 lowC = Gather(lanes, [](ChainLane& l) { return l.eq->lowCoefficient(); });
    const Floats4 highC = Gather(lanes, [](ChainLane& l) { return l.eq->highCoefficient(); });
    const Floats4 lowGain = Gather(lanes, [](ChainLane& l) { return l.eq->lowGain(); });
    const Floats4 midGain = Gather(lanes, [](ChainLane& l) { return l.eq->midGain(); });
    const Floats4 highGain = Gather(lanes, [](ChainLane& l) { return l.eq->highGain(); });
    Floats4 lp[4];
    Floats4 hp[4];
    for (int32_t k = 0; k < 4; ++k) {
        lp[k] = Floats4{lanes[0]->eq->lowPoles()[k], lanes[1]->eq->lowPoles()[k], lanes[2]->eq->lowPoles()[k],
                        lanes[3]->eq->lowPoles()[k]};
        hp[k] = Floats4{lanes[0]->eq->highPoles()[k], lanes[1]->eq->highPoles()[k], lanes[2]->eq->highPoles()[k],
                        lanes[3]->eq->highPoles()[k]};
    }
    Floats4 delay[3];
    for (int32_t k = 0; k < 3; ++k)
        delay[k] = Floats4{lanes[0]->eq->delayLine()[k], lanes[1]->eq->delayLine()[k],
                           lanes[2]->eq->delayLine()[k], lanes[3]->eq->delayLine()[k]};

    const Floats4 threshold = Gather(lanes, [](ChainLane& l) { return l.threshold; });
    const Ints4 shaperOn = threshold > Waveshaper::Floor;
    const Floats4 span = 1.0f - threshold;
    const Floats4 volume = Gather(lanes, [](ChainLane& l) { return l.volume; });

    float* const s0 = lanes[0]->samples;
    float* const s1 = lanes[1]->samples;
    float* const s2 = lanes[2]->samples;
    float* const s3 = lanes[3]->samples;
    for (int32_t i = 0; i < count; ++i) {
        Floats4 x = Floats4{s0[i], s1[i], s2[i], s3[i]};

        if constexpr (Filter != On::None) {
            const Floats4 y = b1 * in1 + b0 * x + b2 * in2 - a1 * out1 - a2 * out2;
            if constexpr (Filter == On::All) {
                in2 = in1;
                in1 = x;
                out2 = out1;
                out1 = y;
                x = y;
            } else {
                in2 = Keep(filterOn, in1, in2);
                in1 = Keep(filterOn, x, in1);
                out2 = Keep(filterOn, out1, out2);
                out1 = Keep(filterOn, y, out1);
                x = Keep(filterOn, y, x);
            }
        }

        if constexpr (Shaper) {
            const Floats4 magnitude = AsFloats(AsInts(x) & 0x7FFFFFFF);
            const Ints4 shape = shaperOn & ~(magnitude < threshold);
            if (AnyLane(shape)) {
                // Lanes left alone take a harmless argument rather than one
                // the tangent would hand to its slow path.
                const Floats4 argument = Keep(shape & (span != 0.0f), (magnitude - threshold) / span, SplatFloats(0.5f));
                const Floats4 bent = span == 0.0f ? threshold : threshold + span * Tangent4(argument);
                x = Keep(shape, x > 0.0f ? bent : -bent, x);
            }
        }

        if constexpr (Eq != On::None) {
            const Floats4 l0 = (x - lp[0]) * lowC + lp[0] + ThreeBandEq::PoleOffset;
            const Floats4 l1 = (l0 - lp[1]) * lowC + lp[1];
            const Floats4 l2 = (l1 - lp[2]) * lowC + lp[2];
            const Floats4 l3 = (l2 - lp[3]) * lowC + lp[3];
            const Floats4 h0 = (x - hp[0]) * highC + hp[0] + ThreeBandEq::PoleOffset;
            const Floats4 h1 = (h0 - hp[1]) * highC + hp[1];
            const Floats4 h2 = (h1 - hp[2]) * highC + hp[2];
            const Floats4 h3 = (h2 - hp[3]) * highC + hp[3];
            const Floats4 d = delay[2];
            const Floats4 h = d - h3;
            const Floats4 m = d - (h + l3);
            const Floats4 y = (l3 * lowGain + h * highGain) + m * midGain;
            if constexpr (Eq == On::All) {
                lp[0] = l0, lp[1] = l1, lp[2] = l2, lp[3] = l3;
                hp[0] = h0, hp[1] = h1, hp[2] = h2, hp[3] = h3;
                delay[2] = delay[1];
                delay[1] = delay[0];
                delay[0] = x;
                x = y;
            } else {
                lp[0] = Keep(eqOn, l0, lp[0]), lp[1] = Keep(eqOn, l1, lp[1]);
                lp[2] = Keep(eqOn, l2, lp[2]), lp[3] = Keep(eqOn, l3, lp[3]);
                hp[0] = Keep(eqOn, h0, hp[0]), hp[1] = Keep(eqOn, h1, hp[1]);
                hp[2] = Keep(eqOn, h2, hp[2]), hp[3] = Keep(eqOn, h3, hp[3]);
                delay[2] = Keep(eqOn, delay[1], delay[2]);
                delay[1] = Keep(eqOn, delay[0], delay[1]);
                delay[0] = Keep(eqOn, x, delay[0]);
                x = Keep(eqOn, y, x);
            }
        }

        x = x * volume;
        x = x < -1.0f ? SplatFloats(-1.0f) : (x > 1.0f ? SplatFloats(1.0f) : x);

        s0[i] = x[0];
        if (n > 1)
            s1[i] = x[1];
        if (n > 2)
            s2[i] = x[2];
        if (n > 3)
            s3[i] = x[3];
    }

    for (int32_t k = 0; k < n; ++k) {
        if constexpr (Filter != On::None)
            if (filterOn[k] != 0)
                lanes[k]->filter->setHistory(in1[k], in2[k], out1[k], out2[k]);
        if constexpr (Eq != On::None) {
            if (eqOn[k] != 0) {
                const float low[4] = {lp[0][k], lp[1][k], lp[2][k], lp[3][k]};
                const float high[4] = {hp[0][k], hp[1][k], hp[2][k], hp[3][k]};
                const float line[3] = {delay[0][k], delay[1][k], delay[2][k]};
                lanes[k]->eq->setHistory(low, high, line);
            }
        }
    }
}

template <On Filter, On Eq>
LANES_INLINE void RunWithShaper(bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    if (shaper)
        RunFour<Filter, Eq, true>(lanes, n, count);
    else
        RunFour<Filter, Eq, false>(lanes, n, count);
}

template <On Filter>
LANES_INLINE void RunWithEq(On eq, bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    switch (eq) {
    case On::None: RunWithShaper<Filter, On::None>(shaper, lanes, n, count); break;
    case On::All: RunWithShaper<Filter, On::All>(shaper, lanes, n, count); break;
    default: RunWithShaper<Filter, On::Some>(shaper, lanes, n, count); break;
    }
}

// One copy of every combination in each compiled kernel.
TARVELUNE_KERNEL void RunGroup(On filter, On eq, bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    switch (filter) {
    case On::None: RunWithEq<On::None>(eq, shaper, lanes, n, count); break;
    case On::All: RunWithEq<On::All>(eq, shaper, lanes, n, count); break;
    default: RunWithEq<On::Some>(eq, shaper, lanes, n, count); break;
    }
}

int32_t Kind(const ChainLane& lane)
{
    return (lane.filter->type() != FilterType::Off ? 4 : 0) + (lane.eq->enabled() != 0 ? 2 : 0)
           + (lane.threshold > Waveshaper::Floor ? 1 : 0);
}

}  // namespace

void RunChains(ChainLane* lanes, int32_t laneCount, int32_t count)
{
    if (count <= 0)
        return;
    // Channels alike in their units side by side (a stable insertion sort:
    // a voice's two channels stay together).
    for (int32_t i = 1; i < laneCount; ++i) {
        const ChainLane lane = lanes[i];
        int32_t j = i;
        for (; j > 0 && Kind(lanes[j - 1]) > Kind(lane); --j)
            lanes[j] = lanes[j - 1];
        lanes[j] = lane;
    }
    for (int32_t first = 0; first < laneCount; first += Lanes) {
        const int32_t n = laneCount - first < Lanes ? laneCount - first : Lanes;
        // Missing lanes repeat the first on copies of its units, so they
        // agree with it on which units are on.
        ResonantFilter filter = *lanes[first].filter;
        ThreeBandEq eq = *lanes[first].eq;
        ChainLane spare = lanes[first];
        spare.filter = &filter;
        spare.eq = &eq;
        ChainLane* four[Lanes];
        for (int32_t k = 0; k < Lanes; ++k)
            four[k] = k < n ? &lanes[first + k] : &spare;
        Ints4 filterOn{}, eqOn{}, shaperOn{};
        for (int32_t k = 0; k < Lanes; ++k) {
            filterOn[k] = -static_cast<int32_t>(four[k]->filter->type() != FilterType::Off);
            eqOn[k] = -static_cast<int32_t>(four[k]->eq->enabled() != 0);
            shaperOn[k] = -static_cast<int32_t>(four[k]->threshold > Waveshaper::Floor);
        }
        RunGroup(Which(filterOn), Which(eqOn), AnyLane(shaperOn), four, n, count);
    }
}
