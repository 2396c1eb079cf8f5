#include "dsp/oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/engine_constants.h"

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
