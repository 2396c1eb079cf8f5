#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/own_maths_lanes.h"
#include "dsp/resonant_filter.h"
#include "dsp/simd.h"
#include "dsp/three_band_eq.h"
#include "dsp/waveshaper.h"
#include "instrument/chain_lanes.h"
#include "instrument/chain_plan.h"

// The chains of a group of channels, a vector of lanes, run sample by sample:
// the filter, the waveshaper, the equaliser, the volume and the clamp. Each
// tier's copies are compiled in a translation unit of its own
// group width and filter mode, which includes this header; the compact
// build's in one of each tier and width, which reads the modes at run time.

namespace chain_kernel {

// Keeps a where on, b elsewhere.
template <class F, class I>
LANES_INLINE F Keep(I on, F a, F b)
{
    return on != 0 ? a : b;
}

LANES_INLINE Floats4 TangentOf(Floats4 x, Ints4)
{
    return TangentWhole(x);
}

// Four doubles a half.
LANES_INLINE Floats8 TangentOf(Floats8 x, Ints8)
{
    return JoinHalves(TangentWhole(LowHalf(x)), TangentWhole(HighHalf(x)));
}

// Which units a run of the kernel has: each a constant of its copy
// (Fixed) or a flag read at run time (AtRunTime), so that the same
// `if (modes.filter)` either compiles the stage in or out of a copy or
// tests it as the copy runs.
template <class Filter, class Eq, class Folded, class Shaper>
struct Modes {
    Filter filter;
    // The equaliser in some lanes, and then whether its cascades are folded
    // (On::Folded).
    Eq eq;
    Folded folded;
    Shaper shaper;
};

// A group of LaneCount<F> channels with the filter, the equaliser and the
// waveshaper as modes say. Where the modes are Fixed each combination is a
// copy of its own: a stage left in a copy that skips it at run time still
// costs the unrolled loop its registers.
template <class F, class M>
LANES_INLINE void RunLanes(const ChainGroup& group, int32_t count, M modes)
{
    using I = IntsOf<F>;
    constexpr int32_t W = LaneCount<F>;
    // The state as values of their own, each a register or a few, that the
    // unrolled loop below reads and updates in place; the histories go back
    // into the state to be stored.
    ChainState<F> state = LoadChainState<F>(group);
    const I filterOn = state.filterOn;
    const ResonantFilter::Coefficients<F> filterCoefficients = state.filterCoefficients;
    ResonantFilter::History<F> filterHistory = state.filterHistory;
    const I eqOn = state.eqOn;
    const ThreeBandEq::Coefficients<F> eqCoefficients = state.eqCoefficients;
    ThreeBandEq::History<F> eqHistory = state.eqHistory;
    const F poleC = state.poleC;
    const I sourceIndex = state.sourceIndex, lowIndex = state.lowIndex, highIndex = state.highIndex;
    const Waveshaper::Coefficients<F> shaper = state.shaper;
    const I shaperOn = state.shaperOn;
    const F volume = state.volume;

    // The chain in stages, each a sample of every lane: the filter and the
    // waveshaper; the equaliser's two four-pole cascades, a pole at a time;
    // the bands mixed, the volume and the clamp. Lanes whose unit is off run
    // it too, on a history that is never stored: only their sample keeps its
    // own value.
    const auto filterAndShaper = [&](F x) __attribute__((always_inline)) {
        if (modes.filter)
            x = Keep(filterOn, ResonantFilter::step(filterHistory, filterCoefficients, x), x);
        if (modes.shaper) {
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
        if (modes.eq)
            x = Keep(eqOn, ThreeBandEq::mix(eqCoefficients, d, l3, h3), x);
        x = x * volume;
        return ClampToUnit(x);
    };
    F(&lp)[4] = eqHistory.low;
    F(&hp)[4] = eqHistory.high;
    F(&delay)[3] = eqHistory.delay;

    float* samples[W];
    for (int32_t k = 0; k < W; ++k)
        samples[k] = group.lanes[k]->samples;

    int32_t i = 0;
    if constexpr (UnrolledKernels) {
        // A block of samples at a time, turned so that each vector holds one
        // sample of every lane (whole vectors in and out instead of a lane at
        // a time).
        // The recurrent stages run on a diagonal: pole j of sample t beside
        // the filter of sample t + j + 1, so that each diagonal's stages are
        // independent and only one stage's recurrence is waited on per sample,
        // not the chain's whole depth. Every sample sees the same operations in
        // the same order.
#if defined(__wasm__)
        // WebAssembly engines keep fewer values in registers than a native
        // compiler and spill much of a longer block: eight ran the song
        // there 10% faster than sixteen.
        constexpr int32_t Block = 8;
#else
        constexpr int32_t Block = 16;
#endif
        // The filter, the poles, then the mix: each value lives a few
        // diagonals, in registers.
        const int32_t poles = modes.eq ? 4 : 0;
        const int32_t levels = poles + 2;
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
            _Pragma("GCC unroll 21") for (int32_t diagonal = 0; diagonal < Block + levels - 1; ++diagonal)
            {
                _Pragma("GCC unroll 6") for (int32_t level = 0; level < levels; ++level)
                {
                    const int32_t t = diagonal - level;
                    if (t < 0 || t >= Block)
                        continue;
                    if (level == 0) {
                        e[t] = filterAndShaper(x[t]);
                    } else if (level == levels - 1) {
                        F d = {}, l3 = {}, h3 = {};
                        if (modes.eq) {
                            d = t >= 3 ? e[t - 3] : delay[2 - t];
                            if (modes.folded) {
                                l3 = Permute(low[3][t], lowIndex);
                                h3 = Permute(low[3][t], highIndex);
                            } else {
                                l3 = low[3][t];
                                h3 = high[3][t];
                            }
                        }
                        x[t] = mixAndClamp(e[t], d, l3, h3);
                    } else if (modes.folded) {
                        const int32_t j = level - 1;
                        const F in = j == 0 ? Permute(e[t], sourceIndex) : low[j - 1][t];
                        low[j][t] = ThreeBandEq::pole(lp[j], poleC, j, in);
                    } else {
                        const int32_t j = level - 1;
                        low[j][t] = ThreeBandEq::pole(lp[j], poleC, j, j == 0 ? e[t] : low[j - 1][t]);
                        high[j][t] =
                            ThreeBandEq::pole(hp[j], eqCoefficients.high, j, j == 0 ? e[t] : high[j - 1][t]);
                    }
                }
            }
            if (modes.eq) {
                delay[0] = e[Block - 1];
                delay[1] = e[Block - 2];
                delay[2] = e[Block - 3];
            }
            for (int32_t b = 0; b < Block; b += W) {
                Transpose(x + b);
                for (int32_t k = 0; k < group.channels; ++k)
                    StoreFloats(samples[k] + i + b, x[b + k]);
            }
        }
    }
    // The rest (all of it in the compact build) a sample at a time.
    for (; i < count; ++i) {
        F x;
        for (int32_t k = 0; k < W; ++k)
            x[k] = samples[k][i];
        const F e = filterAndShaper(x);
        F l3 = {}, h3 = {}, d = {};
        if (modes.folded) {
            const F v = ThreeBandEq::cascade(lp, poleC, Permute(e, sourceIndex));
            l3 = Permute(v, lowIndex);
            h3 = Permute(v, highIndex);
        } else if (modes.eq) {
            l3 = ThreeBandEq::cascade(lp, poleC, e);
            h3 = ThreeBandEq::cascade(hp, eqCoefficients.high, e);
        }
        if (modes.eq) {
            d = delay[2];
            delay[2] = delay[1];
            delay[1] = delay[0];
            delay[0] = e;
        }
        x = mixAndClamp(e, d, l3, h3);
        for (int32_t k = 0; k < group.channels; ++k)
            samples[k][i] = x[k];
    }
    state.filterHistory = filterHistory;
    state.eqHistory = eqHistory;
    StoreHistories(group, state);
}

// The filter mode fixed by the copy, the others chosen among fixed copies.
template <class F, bool Filter, bool Eq, bool Folded>
LANES_INLINE void RunLanesWithShaper(const ChainGroup& group, int32_t count)
{
    if (group.shaper)
        RunLanes<F>(group, count, Modes<Fixed<Filter>, Fixed<Eq>, Fixed<Folded>, Fixed<true>>{});
    else
        RunLanes<F>(group, count, Modes<Fixed<Filter>, Fixed<Eq>, Fixed<Folded>, Fixed<false>>{});
}

template <class F, bool Filter>
LANES_INLINE void RunLanesIn(const ChainGroup& group, int32_t count, Fixed<Filter>)
{
    switch (group.eq) {
    case On::None: RunLanesWithShaper<F, Filter, false, false>(group, count); break;
    case On::Some: RunLanesWithShaper<F, Filter, true, false>(group, count); break;
    case On::Folded:
        // Planned for eight lanes only, where lanes are cheap to permute.
        if constexpr (LaneCount<F> >= 8)
            RunLanesWithShaper<F, Filter, true, true>(group, count);
        break;
    }
}

// Every mode read at run time, in one copy (folded cascades, planned for
// eight lanes only, ruled out in a copy for four).
template <class F>
LANES_INLINE void RunLanesIn(const ChainGroup& group, int32_t count, AtRunTime)
{
    using Folded = std::conditional_t<(LaneCount<F> >= 8), bool, Fixed<false>>;
    Modes<bool, bool, Folded, bool> modes{group.filter != On::None, group.eq != On::None, {}, group.shaper};
    if constexpr (LaneCount<F> >= 8)
        modes.folded = group.eq == On::Folded;
    RunLanes<F>(group, count, modes);
}

}  // namespace chain_kernel

// Each copy is instantiated in a translation unit of its own (see
// instrument/CMakeLists.txt); one for a width wider than the tier's
// registers, or a tier this build has no copies for, is empty.
template <Tier T, int32_t Width, class Filter>
void RunChainGroupIn(const ChainGroup& group, int32_t count)
{
    if constexpr (TierBuilt(T) && Width * static_cast<int32_t>(sizeof(float)) <= RegisterBytes(T)) {
        RunKernelIn<T>([&](auto) KERNEL_BODY {
            chain_kernel::RunLanesIn<typename LaneTypes<Width>::F>(group, count, Filter{});
        });
    }
}
