// Runs every float through the four-lane Sine, Tangent and Exp2 and compares
// each lane's result, bit for bit, with the scalar routine's, which
// maths_checker holds to the correctly rounded value. Both compiled forms of
// the lanes are checked: the kernel copy this processor picks at load (AVX2
// or AVX-512 where it has them) and the plain SSE2 one. Not a ctest test:
// all 2^32 floats take a few minutes. Usage:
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
using Four = Floats4 (*)(Floats4);

float Exp2Scalar(float y)
{
    return Exp2(y);
}

// The same lanes compiled as a render kernel is.
TARVELUNE_KERNEL Floats4 SineKernel(Floats4 x)
{
    return Sine4(x);
}
TARVELUNE_KERNEL Floats4 TangentKernel(Floats4 x)
{
    return Tangent4(x);
}
TARVELUNE_KERNEL Floats4 Exp2Kernel(Floats4 x)
{
    return Exp2x4(x);
}
Floats4 SinePlain(Floats4 x)
{
    return Sine4(x);
}
Floats4 TangentPlain(Floats4 x)
{
    return Tangent4(x);
}
Floats4 Exp2Plain(Floats4 x)
{
    return Exp2x4(x);
}

struct Tally {
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    uint32_t firstWrong = 0;
};

// Four consecutive bit patterns to a call, each lane against the scalar.
void Work(Scalar scalar, Four kernel, Four plain, uint64_t first, uint64_t last, uint64_t stride, Tally& tally)
{
    const FlushDenormals flush;
    for (uint64_t b = first; b <= last; b += stride) {
        Floats4 x;
        uint32_t expected[4];
        for (int32_t k = 0; k < Lanes; ++k) {
            x[k] = BitsFloat(static_cast<uint32_t>(b + k));
            expected[k] = FloatBits(scalar(x[k]));
        }
        const Floats4 fromKernel = kernel(x);
        const Floats4 fromPlain = plain(x);
        for (int32_t k = 0; k < Lanes; ++k) {
            ++tally.checked;
            if (FloatBits(fromKernel[k]) != expected[k] || FloatBits(fromPlain[k]) != expected[k]) {
                if (tally.mismatches++ == 0)
                    tally.firstWrong = static_cast<uint32_t>(b + k);
            }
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
    Four kernel = nullptr, plain = nullptr;
    if (name == "sine") {
        scalar = Sine, kernel = SineKernel, plain = SinePlain;
    } else if (name == "tangent") {
        scalar = Tangent, kernel = TangentKernel, plain = TangentPlain;
    } else if (name == "exp2") {
        scalar = Exp2Scalar, kernel = Exp2Kernel, plain = Exp2Plain;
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
        pool.emplace_back(Work, scalar, kernel, plain, uint64_t{4} * t, uint64_t{0xFFFFFFFC}, uint64_t{4} * threads,
                          std::ref(tallies[t]));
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
