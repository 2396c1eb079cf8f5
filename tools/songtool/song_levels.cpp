/*
 * Measures the converted 16-bit output two ways: libebur128 takes every block for integrated
 * loudness, loudness range and true peak, while add() keeps a sample peak, a count of float
 * samples at or beyond full scale, and a sum of squares per order position. add() must see the
 * song in order, since the frame counter decides each frame's order; report() turns the totals
 * into decibels.
 */
#include "tools/songtool/song_levels.h"

#include "base/engine_constants.h"
#include "host/frame_conversion.h"
#include "tools/songtool/tool_error.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Amplitude ratio to decibels, e.g. 0.5 gives -6.0; zero gives -inf instead of a log error.
double Decibels(double ratio)
{
    return ratio > 0.0 ? 20.0 * std::log10(ratio) : -std::numeric_limits<double>::infinity();
}

// Full scale of the 16-bit output, as libebur128 and other meters read it.
constexpr double FullScale = 32768.0;

void PrintFigure(const char* key, double value, const char* unit)
{
    // Non-finite values print as -inf when negative, else nan.
    if (std::isfinite(value))
        std::printf("%s: %.1f %s\n", key, value, unit);
    else
        std::printf("%s: %s %s\n", key, value < 0 ? "-inf" : "nan", unit);
}

} // namespace

struct LevelMeter::Loudness {
    // The three modes are those report() queries; a null state is turned into an error by the
    // constructor.
    ebur128_state* state = ebur128_init(2, SampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    ~Loudness()
    {
        if (state != nullptr)
            ebur128_destroy(&state);
    }
};

LevelMeter::LevelMeter(std::vector<int32_t> orderStarts)
    : loudness(std::make_unique<Loudness>()), starts(std::move(orderStarts))
{
    if (loudness->state == nullptr)
        throw ToolError(ExitBadData, "cannot set up the loudness meter");
    // With no starts every frame counts to one order, so the vectors are never empty.
    if (starts.empty())
        starts.push_back(0);
    sumSquares.assign(starts.size(), 0.0);
    samples.assign(starts.size(), 0);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::add(const float* left, const float* right, int32_t count)
{
    // Works a block at a time so the 16-bit buffer can stay on the stack.
    int16_t frames[2 * BlockFrames];
    while (count > 0) {
        const int32_t n = count < BlockFrames ? count : BlockFrames;
        convertFrames(left, right, frames, n);
        if (ebur128_add_frames_short(loudness->state, frames, static_cast<size_t>(n)) != EBUR128_SUCCESS)
            throw ToolError(ExitBadData, "the loudness meter failed");
        size_t order = 0;
        for (int32_t i = 0; i < n; ++i, ++frame) {
            // Example: starts {0, 1000} and frame 1500 move order to 1; frames before starts[0]
            // stay at 0. Restarting at 0 each chunk works because frame persists.
            while (order + 1 < starts.size() && frame >= starts[order + 1])
                ++order;
            for (int c = 0; c < 2; ++c) {
                const int32_t s = frames[2 * i + c];
                const double x = s / FullScale;
                sumSquares[order] += x * x;
                peak = std::max(peak, s < 0 ? -s : s);
            }
            samples[order] += 2;
            // Clipping is judged per channel on the float mix, before conversion.
            clipped += (std::fabs(left[i]) >= 1.0f ? 1 : 0) + (std::fabs(right[i]) >= 1.0f ? 1 : 0);
        }
        left += n;
        right += n;
        count -= n;
    }
}

LevelMeter::Report LevelMeter::report() const
{
    Report r;
    ebur128_state* s = loudness->state;
    if (ebur128_loudness_global(s, &r.integratedLufs) != EBUR128_SUCCESS ||
        ebur128_loudness_range(s, &r.rangeLu) != EBUR128_SUCCESS)
        throw ToolError(ExitBadData, "the loudness meter failed");
    double truePeak = 0.0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        double value = 0.0;
        if (ebur128_true_peak(s, channel, &value) != EBUR128_SUCCESS)
            throw ToolError(ExitBadData, "the loudness meter failed");
        // The louder channel's linear true peak stands for both.
        truePeak = std::max(truePeak, value);
    }
    r.truePeakDbtp = Decibels(truePeak);
    // Example: a peak of 32767 gives about -0.0003 dBFS.
    r.samplePeakDbfs = Decibels(peak / FullScale);
    r.clippedSamples = clipped;
    // A constant 16384 gives x = 0.5 and -6.0 dBFS; an order with no frames reads -inf.
    for (size_t o = 0; o < starts.size(); ++o)
        r.orderRmsDbfs.push_back(samples[o] > 0 ? Decibels(std::sqrt(sumSquares[o] / samples[o]))
                                                : -std::numeric_limits<double>::infinity());
    return r;
}

void PrintLevels(const LevelMeter::Report& report)
{
    PrintFigure("integrated loudness", report.integratedLufs, "LUFS");
    PrintFigure("loudness range", report.rangeLu, "LU");
    PrintFigure("true peak", report.truePeakDbtp, "dBTP");
    PrintFigure("sample peak", report.samplePeakDbfs, "dBFS");
    std::printf("clipped samples: %lld\n", static_cast<long long>(report.clippedSamples));
    char key[48];
    for (size_t o = 0; o < report.orderRmsDbfs.size(); ++o) {
        std::snprintf(key, sizeof key, "order %zu rms", o);
        PrintFigure(key, report.orderRmsDbfs[o], "dBFS");
    }
}
