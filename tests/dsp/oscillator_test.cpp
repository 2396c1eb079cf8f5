#include "dsp/oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/engine_constants.h"
#include "base/float_bits.h"
#include "base/numeric.h"
#include "dsp/own_maths.h"

namespace {

// Eight samples to the period.
constexpr float EighthRate = SampleRateHz / 8.0f;

std::vector<float> Render(int32_t waveform, float phase, const std::vector<float>& frequencies, float firstIndex,
                          float fill = 0.0f)
{
    Oscillator osc;
    osc.setWaveform(waveform);
    osc.setPhase(phase);
    osc.setSampleStep(1.0f / SampleRateHz);
    std::vector<float> out(frequencies.size(), fill);
    osc.render(out.data(), frequencies.data(), static_cast<int32_t>(out.size()), firstIndex);
    return out;
}

} // namespace

TEST(Oscillator, OnePeriodOfEachWaveform)
{
    struct Case {
        const char* name;
        int32_t waveform;
        float phase;
        float expected[8];
    };
    const float h = std::sqrt(0.5f);
    // The square is offset half a sample so that no sample sits on an edge.
    const Case cases[] = {
        {"sine", Waveform::Sine, 0.0f, {0, h, 1, h, 0, -h, -1, -h}},
        {"triangle", Waveform::Triangle, 0.0f, {0, 0.5f, 1, 0.5f, 0, -0.5f, -1, -0.5f}},
        {"square", Waveform::Square, 0.5f, {1, 1, 1, 1, -1, -1, -1, -1}},
        {"saw", Waveform::Saw, 0.0f, {-1, -0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Render(c.waveform, c.phase, std::vector<float>(16, EighthRate), 0.0f);
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_NEAR(out[k], c.expected[k % 8], 1e-4) << c.name << ", sample " << k;
    }
}

TEST(Oscillator, KeepsNoPhaseBetweenSamplesOrCalls)
{
    for (int32_t waveform : {Waveform::Sine, Waveform::Triangle, Waveform::Square, Waveform::Saw}) {
        // A frequency that jumps mid-buffer gives, from there on, the samples a
        // steady tone of the new frequency has at the same indices.
        std::vector<float> jumping(64, 440.0f);
        for (size_t i = 32; i < jumping.size(); ++i)
            jumping[i] = 1250.0f;
        const std::vector<float> out = Render(waveform, 0.3f, jumping, 1000.0f);
        const std::vector<float> steady = Render(waveform, 0.3f, std::vector<float>(64, 1250.0f), 1000.0f);
        for (size_t i = 32; i < out.size(); ++i)
            EXPECT_EQ(out[i], steady[i]) << "waveform " << waveform << ", sample " << i;

        // Two calls that continue the index equal one call.
        const std::vector<float> first = Render(waveform, 0.3f, std::vector<float>(32, 440.0f), 1000.0f);
        const std::vector<float> second = Render(waveform, 0.3f, std::vector<float>(32, 1250.0f), 1032.0f);
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(out[i], first[i]) << "waveform " << waveform << ", sample " << i;
            EXPECT_EQ(out[32 + i], second[i]) << "waveform " << waveform << ", sample " << 32 + i;
        }
    }
}

TEST(Oscillator, CodeOutsideTheWaveformsWritesNothing)
{
    for (int32_t waveform : {-1, 4}) {
        for (float v : Render(waveform, 0.0f, std::vector<float>(8, 440.0f), 0.0f, 0.25f))
            EXPECT_EQ(v, 0.25f) << "waveform " << waveform;
    }
}

namespace {

// A sample by the waveforms' definitions, one at a time: the block routines
// must give these bits whichever lanes they take.
float Defined(int32_t waveform, float n, float frequency, float phase, float step)
{
    switch (waveform) {
    case Waveform::Sine: return Sine(n * (step * frequency * TwoPi) + phase);
    case Waveform::Triangle: {
        const float period = 1.0f / frequency;
        const float half = period * 0.5f;
        const float t = (n + phase) * step + half * 0.5f;
        const float r = Remainder(t, half);
        return Remainder(t, period) < half ? 2.0f * r * (1.0f / half) - 1.0f : 1.0f - 2.0f * r * (1.0f / half);
    }
    case Waveform::Square: {
        const float period = 1.0f / frequency;
        return Remainder((n + phase) * step, period) < period * 0.5f ? 1.0f : -1.0f;
    }
    default: return 2.0f * Remainder((n + phase) * step, 1.0f / frequency) * frequency - 1.0f;
    }
}

} // namespace

// Blocks of every kind against the definitions, bit for bit: steady and
// gliding frequencies, the first block of a note and late ones, phases on
// either side of 0, a power-of-two step and periods that land phases exactly
// on period boundaries, quotients near the limits of the lanes' shortcuts,
// frequencies out of every range.
TEST(Oscillator, BlocksGiveTheDefinedSamplesBitForBit)
{
    std::mt19937 random(5);
    const auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    for (int32_t trial = 0; trial < 3000; ++trial) {
        const int32_t waveform = trial % 4;
        const int32_t kind = (trial / 4) % 6;
        const float step = kind == 1 ? 0x1p-10f : 1.0f / SampleRateHz;
        const float phase = trial % 3 == 0 ? 0.0f : uniform(-1.0f, 1.0f);
        const int32_t count = std::uniform_int_distribution<int32_t>(1, 300)(random);
        float firstIndex = static_cast<float>(std::uniform_int_distribution<int32_t>(0, 400000)(random));
        if (trial % 5 == 0)
            firstIndex = 0.0f;
        std::vector<float> frequencies(count, uniform(20.0f, 5000.0f));
        switch (kind) {
        case 1: std::fill(frequencies.begin(), frequencies.end(), std::ldexp(1.0f, trial % 7)); break;
        case 2:
            for (int32_t i = 0; i < count; ++i)
                frequencies[i] = frequencies[0] * (1.0f + 0.001f * static_cast<float>(i));
            break;
        case 3: // quotients about the in-range limit, 2^19
            firstIndex = static_cast<float>(std::uniform_int_distribution<int32_t>(1 << 21, 1 << 23)(random));
            std::fill(frequencies.begin(), frequencies.end(), uniform(1000.0f, 12000.0f));
            break;
        case 4: frequencies[count / 2] = trial % 2 == 0 ? 0.0f : 0x1p70f; break;
        case 5: std::fill(frequencies.begin(), frequencies.end(), uniform(1e-30f, 1e-20f)); break;
        default: break;
        }
        Oscillator osc(waveform, phase);
        osc.setSampleStep(step);
        // A block with one frequency throughout, also as the caller that knows it.
        const bool one = std::all_of(frequencies.begin(), frequencies.end(),
                                     [&](float f) { return FloatBits(f) == FloatBits(frequencies[0]); });
        for (const bool oneFrequency : {false, true}) {
            if (oneFrequency && !one)
                continue;
            std::vector<float> out(count);
            osc.render(out.data(), frequencies.data(), count, firstIndex, oneFrequency);
            for (int32_t i = 0; i < count; ++i) {
                const float expected =
                    Defined(waveform, firstIndex + static_cast<float>(i), frequencies[i], phase, step);
                if (out[i] != out[i] && expected != expected)
                    continue;
                ASSERT_EQ(FloatBits(out[i]), FloatBits(expected))
                    << "waveform " << waveform << ", kind " << kind << ", first index " << firstIndex << ", sample "
                    << i << " of " << count << ", frequency " << frequencies[i] << ", phase " << phase
                    << (oneFrequency ? ", one frequency" : "");
            }
        }
    }
}
