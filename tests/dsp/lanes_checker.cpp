// Runs every float through the lanes' Sine, Tangent and Exp2 and compares
// each lane's result, bit for bit, with the scalar routine's, which
// maths_checker holds to the correctly rounded value. Every compiled form of
// the lanes is checked: four lanes in the Tier::Sse2 and Tier::Avx2 copies
// and eight in the Tier::Avx512 one, each where this processor runs it. Not a
// ctest test: all 2^32 floats take a few minutes. Usage:
//
//     lanes_checker sine|tangent|exp2 [--threads T]

#include "dsp/flush_denormals.h"
#include "dsp/own_maths.h"
#include "dsp/own_maths_lanes.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Scalar = float (*)(float);
// Eight lanes from in to out.
using Lanes8 = void (*)(const float* in, float* out);

float Exp2Scalar(float y)
{
    return Exp2(y);
}

template <class F, F (*Function)(F)>
LANES_INLINE void Apply(const float* in, float* out)
{
    for (int32_t i = 0; i < 8; i += LaneCount<F>)
        StoreFloats(out + i, Function(LoadFloats<F>(in + i)));
}

// The lanes compiled as each tier's render kernels take them.
#define TARVELUNE_CHECKED_FORMS(Name, Function)                                     \
    template <Tier T>                                                               \
    void Name##In(const float* in, float* out)                                      \
    {                                                                               \
        RunKernelIn<T>([&](auto tier) KERNEL_BODY {                                 \
            using F = KernelFloats<tier, double>;                                   \
            Apply<F, Function<F>>(in, out);                                         \
        });                                                                         \
    }

TARVELUNE_CHECKED_FORMS(Sine, SineWhole)
TARVELUNE_CHECKED_FORMS(Tangent, TangentWhole)
TARVELUNE_CHECKED_FORMS(Exp2, Exp2Whole)

// How many tiers this processor runs, from SSE2 up.
int32_t TiersRun()
{
    return TierRuns(Tier::Avx512) ? 3 : (TierRuns(Tier::Avx2) ? 2 : 1);
}

struct Tally {
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    uint32_t firstWrong = 0;
};

// Eight consecutive bit patterns to a call, each lane of each form against
// the scalar.
void Work(Scalar scalar, const Lanes8* forms, int32_t formCount, uint64_t first, uint64_t last, uint64_t stride,
          Tally& tally)
{
    const FlushDenormals flush;
    for (uint64_t b = first; b <= last; b += stride) {
        float x[8];
        uint32_t expected[8];
        for (int32_t k = 0; k < 8; ++k) {
            x[k] = BitsFloat(static_cast<uint32_t>(b + k));
            expected[k] = FloatBits(scalar(x[k]));
        }
        bool wrong[8] = {};
        for (int32_t f = 0; f < formCount; ++f) {
            float got[8];
            forms[f](x, got);
            for (int32_t k = 0; k < 8; ++k)
                wrong[k] = wrong[k] || FloatBits(got[k]) != expected[k];
        }
        for (int32_t k = 0; k < 8; ++k) {
            ++tally.checked;
            if (wrong[k] && tally.mismatches++ == 0)
                tally.firstWrong = static_cast<uint32_t>(b + k);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lanes_checker sine|tangent|exp2 [--threads T]\n");
        return 2;
    }
    const std::string name = argv[1];
    Scalar scalar = nullptr;
    Lanes8 forms[3] = {};
    if (name == "sine") {
        scalar = Sine, forms[0] = SineIn<Tier::Sse2>, forms[1] = SineIn<Tier::Avx2>, forms[2] = SineIn<Tier::Avx512>;
    } else if (name == "tangent") {
        scalar = Tangent, forms[0] = TangentIn<Tier::Sse2>, forms[1] = TangentIn<Tier::Avx2>, forms[2] = TangentIn<Tier::Avx512>;
    } else if (name == "exp2") {
        scalar = Exp2Scalar, forms[0] = Exp2In<Tier::Sse2>, forms[1] = Exp2In<Tier::Avx2>, forms[2] = Exp2In<Tier::Avx512>;
    } else {
        std::fprintf(stderr, "lanes_checker: unknown function '%s'\n", name.c_str());
        return 2;
    }
    unsigned threads = std::thread::hardware_concurrency() > 0 ? std::thread::hardware_concurrency() : 1;
    if (argc == 4 && std::string(argv[2]) == "--threads")
        threads = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0));
    else if (argc != 2) {
        std::fprintf(stderr, "lanes_checker: bad arguments\n");
        return 2;
    }
    if (threads == 0) {
        std::fprintf(stderr, "lanes_checker: bad thread count\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(Work, scalar, forms, TiersRun(), uint64_t{8} * t, uint64_t{0xFFFFFFF8},
                          uint64_t{8} * threads, std::ref(tallies[t]));
    for (auto& th : pool)
        th.join();
    Tally all;
    for (const Tally& t : tallies) {
        all.checked += t.checked;
        if (all.mismatches == 0 && t.mismatches != 0)
            all.firstWrong = t.firstWrong;
        all.mismatches += t.mismatches;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s lanes: checked %" PRIu64 ", mismatches %" PRIu64 ", %.1f s\n", name.c_str(), all.checked,
                all.mismatches, seconds);
    if (all.mismatches != 0)
        std::printf("  first wrong: x 0x%08x\n", all.firstWrong);
    return all.mismatches == 0 ? 0 : 1;
}
