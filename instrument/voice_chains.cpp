#include "instrument/voice_chains.h"

#include "dsp/own_maths_lanes.h"
#include "dsp/resonant_filter.h"
#include "dsp/simd.h"
#include "dsp/three_band_eq.h"

namespace {

// A vector of W channels: sixteen where the processor has AVX-512, eight
// where it has AVX2, four everywhere (wider groups in SSE2 would be lowered
// lane by lane).
template <int32_t W>
using Width = LaneTypes<W>;

// Which lanes of a vector have a unit on: none, or some (then each state
// update is a choice per lane; units on in every lane take this too: fewer
// copies of a long unrolled loop, for a blend a sample).
// Folded: some, both cascades of every such lane side by side in one
// vector of their own (see RunLanes).
enum class On { None, Some, Folded };

template <int32_t W, class Get>
LANES_INLINE typename Width<W>::F Gather(ChainLane* const* lanes, Get get)
{
    typename Width<W>::F v = {};
    for (int32_t k = 0; k < W; ++k)
        v[k] = get(*lanes[k]);
    return v;
}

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
template <int32_t W, class Get>
LANES_INLINE auto GatherUnit(ChainLane* const* lanes, Get get)
{
    using Scalar = decltype(get(*lanes[0]));
    using Vector = typename Rebound<Scalar, typename Width<W>::F>::Type;
    constexpr int32_t Members = MembersOf<Scalar, Vector>();
    typename Width<W>::F members[Members];
    for (int32_t k = 0; k < W; ++k) {
        const Scalar unit = get(*lanes[k]);
        float values[Members];
        __builtin_memcpy(values, &unit, sizeof values);
        for (int32_t j = 0; j < Members; ++j)
            members[j][k] = values[j];
    }
    Vector unit;
    __builtin_memcpy(&unit, members, sizeof unit);
    return unit;
}

// Lane k of a unit's struct of vectors, as the struct of floats.
template <class Vector>
LANES_INLINE auto LaneOf(const Vector& unit, int32_t k)
{
    using Scalar = typename Rebound<Vector, float>::Type;
    constexpr int32_t Members = MembersOf<Scalar, Vector>();
    typename Rebound<Vector, float>::From members[Members];
    __builtin_memcpy(members, &unit, sizeof members);
    float values[Members];
    for (int32_t j = 0; j < Members; ++j)
        values[j] = members[j][k];
    Scalar lane;
    __builtin_memcpy(&lane, values, sizeof lane);
    return lane;
}

template <int32_t W, class Test>
LANES_INLINE typename Width<W>::I MaskOf(ChainLane* const* lanes, Test test)
{
    typename Width<W>::I m = {};
    for (int32_t k = 0; k < W; ++k)
        m[k] = test(*lanes[k]) ? -1 : 0;
    return m;
}

// Keeps a where on, b elsewhere.
template <class F, class I>
LANES_INLINE F Keep(I on, F a, F b)
{
    return on != 0 ? a : b;
}

LANES_INLINE Floats4 TangentOf(Floats4 x)
{
    return TangentWhole(x);
}

LANES_INLINE Floats8 TangentOf(Floats8 x)
{
    const Floats4 low = TangentWhole(__builtin_shufflevector(x, x, 0, 1, 2, 3));
    const Floats4 high = TangentWhole(__builtin_shufflevector(x, x, 4, 5, 6, 7));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Eight doubles a half, in the wide kernels only; a half with no lane to
// shape is left as it is.
LANES_INLINE Floats16 TangentOf(Floats16 x, Ints16 shape)
{
    Floats8 low = __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7);
    Floats8 high = __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15);
    if (AnyLane(__builtin_shufflevector(shape, shape, 0, 1, 2, 3, 4, 5, 6, 7)))
        low = TangentWhole(low);
    if (AnyLane(__builtin_shufflevector(shape, shape, 8, 9, 10, 11, 12, 13, 14, 15)))
        high = TangentWhole(high);
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

template <class F, class I>
LANES_INLINE F TangentOf(F x, I)
{
    return TangentOf(x);
}

bool FilterOn(const ChainLane& l)
{
    return l.filterOn;
}

bool EqOn(const ChainLane& l)
{
    return l.eqOn;
}

bool ShaperOn(const ChainLane& l)
{
    return l.shaper.threshold > Waveshaper::Floor;
}

// W lanes, each a channel; lanes[n..W-1] repeat lane 0 on copies of its
// units and are not stored.
template <int32_t W, On Filter, On Eq, bool Shaper>
LANES_INLINE void RunLanes(ChainLane* const* lanes, int32_t n, int32_t count)
{
    using F = typename Width<W>::F;
    using I = typename Width<W>::I;
    const I filterOn = MaskOf<W>(lanes, FilterOn);
    const ResonantFilter::Coefficients<F> filterCoefficients =
        GatherUnit<W>(lanes, [](ChainLane& l) { return l.filterCoefficients; });
    ResonantFilter::History<F> filterHistory = GatherUnit<W>(lanes, [](ChainLane& l) { return l.filter->history(); });

    const I eqOn = MaskOf<W>(lanes, EqOn);
    const ThreeBandEq::Coefficients<F> eqCoefficients =
        GatherUnit<W>(lanes, [](ChainLane& l) { return l.eqCoefficients; });
    ThreeBandEq::History<F> eqHistory = GatherUnit<W>(lanes, [](ChainLane& l) { return l.eq->history(); });
    F(&lp)[4] = eqHistory.low;
    F(&hp)[4] = eqHistory.high;
    F(&delay)[3] = eqHistory.delay;
    // Folded: the cascades of the e lanes with the equaliser on (at most
    // half as many as lanes) share one vector, the low ones in its first e
    // lanes and the high ones in the next e, each pole with its own
    // coefficient and history; the channels' inputs go in and the results
    // come back by permutations. The same operations on the same values, in
    // one vector instead of two, most of whose lanes had nothing to keep.
    int32_t lowAt[W] = {};   // the lane of k's low cascade
    int32_t highAt[W] = {};  // the lane of k's high cascade
    int32_t source[W] = {};  // the lane whose input cascade lane k takes
    F poleC = eqCoefficients.low;
    if constexpr (Eq == On::Folded) {
        int32_t e = 0;
        for (int32_t c = 0; c < n; ++c)
            e += eqOn[c] != 0 ? 1 : 0;
        poleC = F{};
        for (int32_t j = 0; j < 4; ++j)
            lp[j] = F{};
        int32_t m = 0;
        for (int32_t c = 0; c < n; ++c) {
            if (eqOn[c] == 0)
                continue;
            lowAt[c] = m;
            highAt[c] = m + e;
            source[m] = source[m + e] = c;
            poleC[m] = eqCoefficients.low[c];
            poleC[m + e] = eqCoefficients.high[c];
            for (int32_t j = 0; j < 4; ++j) {
                lp[j][m] = lanes[c]->eq->lowPoles()[j];
                lp[j][m + e] = lanes[c]->eq->highPoles()[j];
            }
            ++m;
        }
    }
    I sourceIndex, lowIndex, highIndex;
    for (int32_t k = 0; k < W; ++k) {
        sourceIndex[k] = source[k];
        lowIndex[k] = lowAt[k];
        highIndex[k] = highAt[k];
    }

    const Waveshaper::Coefficients<F> shaper = GatherUnit<W>(lanes, [](ChainLane& l) { return l.shaper; });
    const I shaperOn = shaper.threshold > Waveshaper::Floor;
    const F volume = Gather<W>(lanes, [](ChainLane& l) { return l.volume; });

    // The chain in stages, each a sample of every lane: the filter and the
    // waveshaper; the equaliser's two four-pole cascades, a pole at a time;
    // the bands mixed, the volume and the clamp. Lanes whose unit is off run
    // it too, on a history that is never stored: only their sample keeps its
    // own value.
    const auto filterAndShaper = [&](F x) __attribute__((always_inline)) {
        if constexpr (Filter != On::None) {
            x = Keep(filterOn, ResonantFilter::step(filterHistory, filterCoefficients, x), x);
        }
        if constexpr (Shaper) {
            const F magnitude = (F)((I)x & 0x7FFFFFFF);
            const I shape = shaperOn & ~(magnitude < shaper.threshold);
            if (AnyLane(shape)) {
                // Lanes left alone take a harmless argument rather than one
                // the tangent would hand to its slow path.
                const F argument =
                    Keep(shape & (shaper.span != 0.0f), Waveshaper::argument(shaper, magnitude), F{} + 0.5f);
                x = Keep(shape, Waveshaper::bend(shaper, x, TangentOf(argument, shape)), x);
            }
        }
        return x;
    };
    // x the equaliser's input, d its input three samples before.
    const auto mixAndClamp = [&](F x, F d, F l3, F h3) __attribute__((always_inline)) {
        if constexpr (Eq != On::None) {
            x = Keep(eqOn, ThreeBandEq::mix(eqCoefficients, d, l3, h3), x);
        }
        x = x * volume;
        return ClampToUnit(x);
    };

    float* samples[W];
    for (int32_t k = 0; k < W; ++k)
        samples[k] = lanes[k]->samples;

    // Sixteen samples at a time, turned so that each vector holds one sample
    // of every lane (whole vectors in and out instead of a lane at a time).
    // The recurrent stages run on a diagonal: pole j of sample t beside
    // the filter of sample t + j + 1, so that each diagonal's stages are
    // independent and only one stage's recurrence is waited on per sample,
    // not the chain's whole depth. Every sample sees the same operations in
    // the same order.
    constexpr int32_t Block = 16;
    // The filter, the poles, then the mix: each value lives a few
    // diagonals, in registers.
    constexpr int32_t Poles = Eq != On::None ? 4 : 0;
    constexpr int32_t Levels = Poles + 2;
    int32_t i = 0;
    for (; i + Block <= count; i += Block) {
        F x[Block];
        for (int32_t b = 0; b < Block; b += W) {
            for (int32_t k = 0; k < W; ++k)
                x[b + k] = LoadFloats<F>(samples[k] + i + b);
            Transpose(x + b);
        }
        F e[Block];
        F low[4][Block];
        F high[4][Block];
        _Pragma("GCC unroll 21") for (int32_t diagonal = 0; diagonal < Block + Levels - 1; ++diagonal)
        {
            _Pragma("GCC unroll 6") for (int32_t level = 0; level < Levels; ++level)
            {
                const int32_t t = diagonal - level;
                if (t < 0 || t >= Block)
                    continue;
                if (level == 0) {
                    e[t] = filterAndShaper(x[t]);
                } else if (level == Levels - 1) {
                    F d = {}, l3 = {}, h3 = {};
                    if constexpr (Eq != On::None) {
                        d = t >= 3 ? e[t - 3] : delay[2 - t];
                        if constexpr (Eq == On::Folded) {
                            l3 = Permute(low[3][t], lowIndex);
                            h3 = Permute(low[3][t], highIndex);
                        } else {
                            l3 = low[3][t];
                            h3 = high[3][t];
                        }
                    }
                    x[t] = mixAndClamp(e[t], d, l3, h3);
                } else if constexpr (Eq == On::Folded) {
                    const int32_t j = level - 1;
                    const F in = j == 0 ? Permute(e[t], sourceIndex) : low[j - 1][t];
                    low[j][t] = ThreeBandEq::pole(lp[j], poleC, j, in);
                } else {
                    const int32_t j = level - 1;
                    low[j][t] = ThreeBandEq::pole(lp[j], poleC, j, j == 0 ? e[t] : low[j - 1][t]);
                    high[j][t] = ThreeBandEq::pole(hp[j], eqCoefficients.high, j, j == 0 ? e[t] : high[j - 1][t]);
                }
            }
        }
        if constexpr (Eq != On::None) {
            delay[0] = e[Block - 1];
            delay[1] = e[Block - 2];
            delay[2] = e[Block - 3];
        }
        for (int32_t b = 0; b < Block; b += W) {
            Transpose(x + b);
            for (int32_t k = 0; k < n; ++k)
                StoreFloats(samples[k] + i + b, x[b + k]);
        }
    }
    for (; i < count; ++i) {
        F x;
        for (int32_t k = 0; k < W; ++k)
            x[k] = samples[k][i];
        const F e = filterAndShaper(x);
        F l3 = {}, h3 = {}, d = {};
        if constexpr (Eq == On::Folded) {
            const F v = ThreeBandEq::cascade(eqHistory.low, poleC, Permute(e, sourceIndex));
            l3 = Permute(v, lowIndex);
            h3 = Permute(v, highIndex);
        } else if constexpr (Eq != On::None) {
            l3 = ThreeBandEq::cascade(eqHistory.low, poleC, e);
            h3 = ThreeBandEq::cascade(eqHistory.high, eqCoefficients.high, e);
        }
        if constexpr (Eq != On::None) {
            d = delay[2];
            delay[2] = delay[1];
            delay[1] = delay[0];
            delay[0] = e;
        }
        x = mixAndClamp(e, d, l3, h3);
        for (int32_t k = 0; k < n; ++k)
            samples[k][i] = x[k];
    }

    for (int32_t k = 0; k < n; ++k) {
        if constexpr (Filter != On::None)
            if (filterOn[k] != 0)
                lanes[k]->filter->setHistory(LaneOf(filterHistory, k));
        if constexpr (Eq != On::None) {
            if (eqOn[k] != 0) {
                ThreeBandEq::History<float> history = LaneOf(eqHistory, k);
                if constexpr (Eq == On::Folded) {
                    for (int32_t j = 0; j < 4; ++j) {
                        history.low[j] = lp[j][lowAt[k]];
                        history.high[j] = lp[j][highAt[k]];
                    }
                }
                lanes[k]->eq->setHistory(history);
            }
        }
    }
}

template <int32_t W, On Filter, On Eq>
LANES_INLINE void RunWithShaper(bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    if (shaper)
        RunLanes<W, Filter, Eq, true>(lanes, n, count);
    else
        RunLanes<W, Filter, Eq, false>(lanes, n, count);
}

template <int32_t W, On Filter>
LANES_INLINE void RunWithEq(On eq, bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    switch (eq) {
    case On::None: RunWithShaper<W, Filter, On::None>(shaper, lanes, n, count); break;
    case On::Folded:
        // Lanes are permuted only where they are cheap to permute.
        if constexpr (W >= 8)
            RunWithShaper<W, Filter, On::Folded>(shaper, lanes, n, count);
        else
            RunWithShaper<W, Filter, On::Some>(shaper, lanes, n, count);
        break;
    default: RunWithShaper<W, Filter, On::Some>(shaper, lanes, n, count); break;
    }
}

template <int32_t W>
LANES_INLINE void RunWith(On filter, On eq, bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    switch (filter) {
    case On::None: RunWithEq<W, On::None>(eq, shaper, lanes, n, count); break;
    default: RunWithEq<W, On::Some>(eq, shaper, lanes, n, count); break;
    }
}

// The widest group the processor's registers hold: sixteen floats to an
// AVX-512 register, eight to AVX2, four to SSE2 (wider groups in SSE2 would
// be lowered lane by lane).
int32_t WidestGroup()
{
    return RegisterBytes(ProcessorTier()) / static_cast<int32_t>(sizeof(float));
}

// No wider than the channels need: a lane costs the same whether it carries
// a channel or not, and a waveshaper's tangent is dear.
int32_t GroupWidth(int32_t left)
{
    const int32_t widest = WidestGroup();
    if (widest >= 16 && left > 8)
        return 16;
    return left > 4 && widest >= 8 ? 8 : 4;
}

// One copy of every combination for each group width a tier's registers
// hold.
void RunGroup(int32_t width, On filter, On eq, bool shaper, ChainLane* const* lanes, int32_t n, int32_t count)
{
    RunKernel([&](auto tier) KERNEL_BODY {
        constexpr int32_t Widest = RegisterBytes(tier) / static_cast<int32_t>(sizeof(float));
        if constexpr (Widest >= 16) {
            if (width == 16)
                return RunWith<16>(filter, eq, shaper, lanes, n, count);
        }
        if constexpr (Widest >= 8) {
            if (width == 8)
                return RunWith<8>(filter, eq, shaper, lanes, n, count);
        }
        RunWith<4>(filter, eq, shaper, lanes, n, count);
    });
}

int32_t Kind(const ChainLane& lane)
{
    return (FilterOn(lane) ? 4 : 0) + (EqOn(lane) ? 2 : 0) + (ShaperOn(lane) ? 1 : 0);
}

On Which(int32_t on)
{
    return on == 0 ? On::None : On::Some;
}

// A channel with no unit on: the volume and the clamp, which hold no
// history, a vector of samples at a time.
template <class F>
LANES_INLINE void VolumeAndClampLanes(float* samples, float volume, int32_t count)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t i = 0;
    for (; i + W <= count; i += W) {
        const F x = LoadFloats<F>(samples + i) * volume;
        StoreFloats(samples + i, ClampToUnit(x));
    }
    for (; i < count; ++i) {
        const float x = samples[i] * volume;
        samples[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}

void VolumeAndClamp(const ChainLane& lane, int32_t count)
{
    RunKernel([&](auto tier) KERNEL_BODY {
        VolumeAndClampLanes<KernelFloats<tier>>(lane.samples, lane.volume, count);
    });
}

}  // namespace

ChainLane MakeChainLane(float* samples, ResonantFilter* filter, ThreeBandEq* eq, float threshold, float volume)
{
    ChainLane lane;
    lane.samples = samples;
    lane.filter = filter;
    lane.eq = eq;
    lane.filterOn = filter->type() != FilterType::Off;
    lane.filterCoefficients = filter->coefficients();
    lane.eqOn = eq->enabled() != 0;
    lane.eqCoefficients = eq->coefficients();
    lane.shaper = Waveshaper::coefficientsFor(threshold);
    lane.volume = volume;
    return lane;
}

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
    // Channels with no unit on (first in that order) need no lane.
    int32_t first = 0;
    for (; first < laneCount && Kind(lanes[first]) == 0; ++first)
        VolumeAndClamp(lanes[first], count);
    while (first < laneCount) {
        const int32_t left = laneCount - first;
        const int32_t width = GroupWidth(left);
        const int32_t n = left < width ? left : width;
        // Missing lanes repeat the first (read, never stored), so they agree
        // with it on which units are on.
        ChainLane* group[16];
        int32_t filters = 0, eqs = 0, shapers = 0, ownEqs = 0;
        for (int32_t k = 0; k < width; ++k) {
            group[k] = k < n ? &lanes[first + k] : &lanes[first];
            filters += FilterOn(*group[k]);
            eqs += EqOn(*group[k]);
            shapers += ShaperOn(*group[k]);
            ownEqs += k < n && EqOn(*group[k]) ? 1 : 0;
        }
        const On filterOn = Which(filters);
        // Folded where one vector holds both cascades of every channel.
        const On eqOn = ownEqs > 0 && 2 * ownEqs <= width ? On::Folded : Which(eqs);
        RunGroup(width, filterOn, eqOn, shapers > 0, group, n, count);
        first += n;
    }
}
