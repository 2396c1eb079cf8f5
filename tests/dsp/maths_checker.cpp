// Runs floats through Sine, Tangent and Exp2 and compares each result, bit
// for bit, with MPFR's correctly rounded value (two NaNs count as the same).
// Not a ctest test: all 2^32 floats take hours. Usage:
//
//     maths_checker sine|tangent|exp2 [--step N] [--first HEX] [--last HEX]
//                   [--threads T] [--no-flush]
//
// checks the bit patterns first, first + N, ... up to last (default: all,
// step 1), on T threads (default: one per core), with denormals flushed as
// the rendering threads flush them unless --no-flush. It prints the count
// checked, the mismatches (the first few listed), the hardest cases met (the
// exact values nearest a midpoint between floats, in ulps) and the run time.

#include "dsp/flush_denormals.h"
#include "dsp/own_maths.h"
#include "tests/dsp/mpfr_oracle.h"

#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Case {
    uint32_t input = 0;
    uint32_t got = 0;
    uint32_t expected = 0;
    double nearness = 0.0;  // distance of the exact value from a midpoint, in ulps
};

struct Tally {
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    std::vector<Case> wrong;
    std::vector<Case> hardest;
};

using Function = float (*)(float);

uint32_t Bits(float x)
{
    uint32_t b = 0;
    std::memcpy(&b, &x, 4);
    return b;
}

float FromBits(uint32_t b)
{
    float x = 0.0f;
    std::memcpy(&x, &b, 4);
    return x;
}

constexpr size_t Kept = 12;

void Keep(std::vector<Case>& hardest, const Case& c)
{
    hardest.push_back(c);
    std::sort(hardest.begin(), hardest.end(), [](const Case& a, const Case& b) { return a.nearness < b.nearness; });
    if (hardest.size() > Kept)
        hardest.pop_back();
}

void Work(Function function, MpfrOracle::Exact exact, uint64_t first, uint64_t last, uint64_t step, bool flush,
          Tally& tally)
{
    std::unique_ptr<FlushDenormals> flushing;
    if (flush)
        flushing = std::make_unique<FlushDenormals>();
    MpfrOracle oracle;
    for (uint64_t b = first; b <= last; b += step) {
        const uint32_t bits = static_cast<uint32_t>(b);
        const float input = FromBits(bits);
        const uint32_t got = Bits(function(input));
        const uint32_t expected = oracle.Of(exact, input);
        ++tally.checked;
        const bool same = got == expected || (std::isnan(FromBits(got)) && std::isnan(FromBits(expected)));
        const Case c{bits, got, expected, oracle.nearness()};
        if (!same) {
            ++tally.mismatches;
            if (tally.wrong.size() < Kept)
                tally.wrong.push_back(c);
        }
        if (c.nearness < 1e-6)
            Keep(tally.hardest, c);
        if (last - b < step)
            break;
    }
    mpfr_free_cache();
}

float Exp2Function(float y)
{
    return Exp2(y);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: maths_checker sine|tangent|exp2 [--step N] [--first HEX] [--last HEX] "
                             "[--threads T] [--no-flush]\n");
        return 2;
    }
    const std::string name = argv[1];
    Function function = nullptr;
    MpfrOracle::Exact exact = nullptr;
    if (name == "sine") {
        function = Sine;
        exact = mpfr_sin;
    } else if (name == "tangent") {
        function = Tangent;
        exact = mpfr_tan;
    } else if (name == "exp2") {
        function = Exp2Function;
        exact = mpfr_exp2;
    } else {
        std::fprintf(stderr, "maths_checker: unknown function '%s'\n", name.c_str());
        return 2;
    }
    uint64_t step = 1, first = 0, last = 0xFFFFFFFFu;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool flush = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-flush")
            flush = false;
        else if (i + 1 < argc && a == "--step")
            step = std::strtoull(argv[++i], nullptr, 0);
        else if (i + 1 < argc && a == "--first")
            first = std::strtoull(argv[++i], nullptr, 16);
        else if (i + 1 < argc && a == "--last")
            last = std::strtoull(argv[++i], nullptr, 16);
        else if (i + 1 < argc && a == "--threads")
            threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 0));
        else {
            std::fprintf(stderr, "maths_checker: bad argument '%s'\n", a.c_str());
            return 2;
        }
    }
    if (step == 0 || threads == 0 || first > last) {
        std::fprintf(stderr, "maths_checker: bad range\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    // Thread t takes every threads-th point of the range.
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        const uint64_t begin = first + t * step;
        if (begin > last)
            break;
        pool.emplace_back(Work, function, exact, begin, last, step * threads, flush, std::ref(tallies[t]));
    }
    for (auto& th : pool)
        th.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Tally all;
    for (const Tally& t : tallies) {
        all.checked += t.checked;
        all.mismatches += t.mismatches;
        for (const Case& c : t.wrong)
            if (all.wrong.size() < Kept)
                all.wrong.push_back(c);
        for (const Case& c : t.hardest)
            Keep(all.hardest, c);
    }
    std::printf("%s: 0x%08" PRIx64 "..0x%08" PRIx64 " step %" PRIu64 ", %s, %u threads\n", name.c_str(), first, last,
                step, flush ? "denormals flushed" : "denormals kept", threads);
    std::printf("checked %" PRIu64 ", mismatches %" PRIu64 ", %.1f s\n", all.checked, all.mismatches, seconds);
    for (const Case& c : all.wrong)
        std::printf("  wrong: x 0x%08x (%.9g) got 0x%08x expected 0x%08x\n", c.input, FromBits(c.input), c.got,
                    c.expected);
    for (const Case& c : all.hardest)
        std::printf("  hard: x 0x%08x (%.9g) -> 0x%08x, %.3g ulp from a midpoint\n", c.input, FromBits(c.input),
                    c.expected, c.nearness);
    return all.mismatches == 0 ? 0 : 1;
}
