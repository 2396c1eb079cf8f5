// Runs floats through Sine, Tangent and Exp2 and compares each result, bit
// for bit, with the correctly rounded value (two NaNs count as the same).
// Not a ctest test: all 2^32 floats take minutes screened, hours with
// --mpfr-only. Usage:
//
//     maths_checker sine|tangent|exp2 [--step N] [--first HEX] [--last HEX]
//                   [--threads T] [--no-flush] [--mpfr-only]
//
// checks the bit patterns first, first + N, ... up to last (default: all,
// step 1), on T threads (default: one per core), with denormals flushed as
// the rendering threads flush them unless --no-flush.
//
// The reference is MPFR's value, except where a screen settles it: the C
// library's double function, a separate implementation whose error is a few
// units of 2^-53 at most, is rounded to float at both ends of an interval
// 2^-30 |y| wide on either side, a million times its error; where both ends
// give the same float, that float is the correctly rounded value. About 3% of
// the inputs (those within 2^-30 of a midpoint between floats, and every
// non-finite, subnormal or out-of-range case) go to MPFR, and on those the
// library's own error is measured, so the run shows the screen's margin held.
// --mpfr-only asks MPFR for every input.
//
// It prints the count checked, how many went to MPFR, the mismatches (the
// first few listed), the hardest cases met (the exact values nearest a
// midpoint between floats, in ulps), the library's largest error seen and the
// run time.

#include "base/float_bits.h"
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
    uint64_t toMpfr = 0;
    uint64_t mismatches = 0;
    double worstLibraryError = 0.0;  // in units of 2^-52 relative
    std::vector<Case> wrong;
    std::vector<Case> hardest;
};

using Function = float (*)(float);
using Library = double (*)(double);

// The screen's half-width, relative: far beyond any error of the C library's
// double sin, tan and exp2.
constexpr double ScreenMargin = 0x1p-30;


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

// A normal float's value in double, through its bits (denormals-are-zero
// does not touch normals, but the screen takes normals only anyway).
double NormalAsDouble(uint32_t bits)
{
    return static_cast<double>(FromBits(bits));
}

// The float the screen settles on, or false when it cannot: x or the
// library's result outside the normal float range, or the interval around
// the result straddling a midpoint.
bool Screen(Library library, uint32_t bits, uint32_t& expected)
{
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude < 0x00800000u || magnitude >= 0x7F800000u)
        return false;
    const double y = library(NormalAsDouble(bits));
    const double size = std::fabs(y);
    if (!(size >= 0x1p-126 && size < 0x1.fffffep127))
        return false;
    const float low = static_cast<float>(y - size * ScreenMargin);
    const float high = static_cast<float>(y + size * ScreenMargin);
    if (low != high)
        return false;
    expected = FloatBits(low);
    return true;
}

void Work(Function function, MpfrOracle::Exact exact, Library library, uint64_t first, uint64_t last, uint64_t step,
          bool flush, bool mpfrOnly, Tally& tally)
{
    std::unique_ptr<FlushDenormals> flushing;
    if (flush)
        flushing = std::make_unique<FlushDenormals>();
    MpfrOracle oracle;
    for (uint64_t b = first; b <= last; b += step) {
        const uint32_t bits = static_cast<uint32_t>(b);
        const float input = FromBits(bits);
        const uint32_t got = FloatBits(function(input));
        uint32_t expected = 0;
        double nearness = 1.0;
        ++tally.checked;
        if (mpfrOnly || !Screen(library, bits, expected)) {
            ++tally.toMpfr;
            expected = oracle.Of(exact, input);
            nearness = oracle.nearness();
            const uint32_t magnitude = bits & 0x7FFFFFFFu;
            const double y = magnitude >= 0x00800000u && magnitude < 0x7F800000u ? library(NormalAsDouble(bits)) : 0.0;
            // Where the library's result is a normal double, the screen's case.
            if (std::fabs(y) >= 0x1p-1022 && std::fabs(y) <= 0x1.fffffffffffffp1023) {
                const double error = oracle.RelativeError(y) * 0x1p52;
                tally.worstLibraryError = std::max(tally.worstLibraryError, error);
            }
        }
        const bool same = got == expected || (std::isnan(FromBits(got)) && std::isnan(FromBits(expected)));
        const Case c{bits, got, expected, nearness};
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
                             "[--threads T] [--no-flush] [--mpfr-only]\n");
        return 2;
    }
    const std::string name = argv[1];
    Function function = nullptr;
    MpfrOracle::Exact exact = nullptr;
    Library library = nullptr;
    if (name == "sine") {
        function = Sine;
        exact = mpfr_sin;
        library = [](double x) { return std::sin(x); };
    } else if (name == "tangent") {
        function = Tangent;
        exact = mpfr_tan;
        library = [](double x) { return std::tan(x); };
    } else if (name == "exp2") {
        function = Exp2Function;
        exact = mpfr_exp2;
        library = [](double x) { return std::exp2(x); };
    } else {
        std::fprintf(stderr, "maths_checker: unknown function '%s'\n", name.c_str());
        return 2;
    }
    uint64_t step = 1, first = 0, last = 0xFFFFFFFFu;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    bool flush = true;
    bool mpfrOnly = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-flush")
            flush = false;
        else if (a == "--mpfr-only")
            mpfrOnly = true;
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
        pool.emplace_back(Work, function, exact, library, begin, last, step * threads, flush, mpfrOnly,
                          std::ref(tallies[t]));
    }
    for (auto& th : pool)
        th.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Tally all;
    for (const Tally& t : tallies) {
        all.checked += t.checked;
        all.toMpfr += t.toMpfr;
        all.mismatches += t.mismatches;
        all.worstLibraryError = std::max(all.worstLibraryError, t.worstLibraryError);
        for (const Case& c : t.wrong)
            if (all.wrong.size() < Kept)
                all.wrong.push_back(c);
        for (const Case& c : t.hardest)
            Keep(all.hardest, c);
    }
    std::printf("%s: 0x%08" PRIx64 "..0x%08" PRIx64 " step %" PRIu64 ", %s, %u threads\n", name.c_str(), first, last,
                step, flush ? "denormals flushed" : "denormals kept", threads);
    std::printf("checked %" PRIu64 ", mismatches %" PRIu64 ", %.1f s\n", all.checked, all.mismatches, seconds);
    std::printf("MPFR asked for %" PRIu64 "; the C library's largest error on those: %.3g units of 2^-52 "
                "(the screen allows 2^22)\n",
                all.toMpfr, all.worstLibraryError);
    for (const Case& c : all.wrong)
        std::printf("  wrong: x 0x%08x (%.9g) got 0x%08x expected 0x%08x\n", c.input, FromBits(c.input), c.got,
                    c.expected);
    for (const Case& c : all.hardest)
        std::printf("  hard: x 0x%08x (%.9g) -> 0x%08x, %.3g ulp from a midpoint\n", c.input, FromBits(c.input),
                    c.expected, c.nearness);
    return all.mismatches == 0 ? 0 : 1;
}
