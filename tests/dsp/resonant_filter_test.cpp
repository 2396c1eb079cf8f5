/*
 * Checks the biquad behind ResonantFilter: its coefficients and impulse response at a cutoff of
 * 11025 Hz, its gain at DC, at the alternating (Nyquist) signal and at the cutoff, the Off bypass,
 * and which setters recompute coefficients. Each filter is built through MakeFilter, which fixes
 * the order of the setters the other tests depend on.
 */
#include "dsp/resonant_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/engine_constants.h"

namespace {

constexpr float SampleStep = 1.0f / SampleRateHz;

// The sample step is set before the type, cutoff and resonance because setSampleStep alone does
// not recompute the coefficients (see the last test); the later setters then compute with the
// right step.
ResonantFilter MakeFilter(int32_t type, float cutoff, float resonance)
{
    ResonantFilter filter(FilterType::Off, 0.0f, 0.0f);
    filter.setSampleStep(SampleStep);
    filter.setType(type);
    filter.setCutoff(cutoff);
    filter.setResonance(resonance);
    return filter;
}

std::vector<float> Impulse(ResonantFilter& filter, int length)
{
    std::vector<float> out;
    for (int i = 0; i < length; ++i)
        out.push_back(filter.process(i == 0 ? 1.0f : 0.0f));
    return out;
}

TEST(ResonantFilter, QuarterBandCoefficientsAndImpulseResponses)
{
    // b1 is the only coefficient that differs between the two types: plus two thirds for low pass,
    // minus two thirds for high pass.
    struct Case { int32_t type; float b1; std::vector<float> impulse; };
    // The impulses follow y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]. For low
    // pass: y0 = 1/3, y1 = 2/3, y2 = 1/3 - (1/3)(1/3) = 2/9, and from then on each sample is minus
    // a third of the one two before: -2/9, -2/27, 2/27.
    const Case cases[] = {
        {FilterType::LowPass, 2.0f / 3, {1.0f / 3, 2.0f / 3, 2.0f / 9, -2.0f / 9, -2.0f / 27, 2.0f / 27}},
        {FilterType::HighPass, -2.0f / 3, {1.0f / 3, -2.0f / 3, 2.0f / 9, 2.0f / 9, -2.0f / 27, -2.0f / 27}},
    };
    for (const Case& c : cases) {
        ResonantFilter filter = MakeFilter(c.type, 11025.0f, 1.0f);
        EXPECT_NEAR(filter.b0(), 1.0f / 3, 1e-6f);
        EXPECT_NEAR(filter.b1(), c.b1, 1e-6f);
        EXPECT_NEAR(filter.b2(), 1.0f / 3, 1e-6f);
        EXPECT_NEAR(filter.a1(), 0.0f, 1e-6f);
        EXPECT_NEAR(filter.a2(), 1.0f / 3, 1e-6f);
        const std::vector<float> response = Impulse(filter, 6);
        for (size_t i = 0; i < response.size(); ++i)
            EXPECT_NEAR(response[i], c.impulse[i], 1e-6f) << "type " << c.type << " sample " << i;
    }
}

// Settles a periodic input and returns the peak output over the last period.
float SettledPeak(ResonantFilter& filter, float (*input)(int))
{
    float peak = 0.0f;
    // The first 39000 samples let the transient die out; only the last 1000 count toward the peak.
    for (int i = 0; i < 40000; ++i) {
        const float y = filter.process(input(i));
        if (i >= 39000)
            peak = std::fmax(peak, std::fabs(y));
    }
    return peak;
}

TEST(ResonantFilter, PassAndStopBands)
{
    auto constant = [](int) { return 1.0f; };
    auto alternating = [](int i) { return i % 2 == 0 ? 1.0f : -1.0f; };
    struct Case { int32_t type; float dc; float nyquist; };
    // A low pass passes a constant at unit gain and stops the alternating signal; a high pass does
    // the reverse.
    const Case cases[] = {{FilterType::LowPass, 1.0f, 0.0f}, {FilterType::HighPass, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        ResonantFilter dcFilter = MakeFilter(c.type, 1000.0f, 0.70710677f);
        EXPECT_NEAR(SettledPeak(dcFilter, constant), c.dc, 1e-3f) << c.type;
        ResonantFilter nyquistFilter = MakeFilter(c.type, 1000.0f, 0.70710677f);
        EXPECT_NEAR(SettledPeak(nyquistFilter, alternating), c.nyquist, 1e-3f) << c.type;
    }
}

TEST(ResonantFilter, GainAtTheCutoffIsTheInverseDamping)
{
    for (float r : {0.70710677f, 0.1f, 0.01f}) {
        ResonantFilter filter = MakeFilter(FilterType::LowPass, 1000.0f, r);
        float peak = 0.0f;
        // The first 400000 samples are skipped because a resonance as low as 0.01 rings for a long
        // time before the sine settles.
        for (int i = 0; i < 10 * SampleRate; ++i) {
            const float x = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / SampleRate));
            const float y = filter.process(x);
            if (i > 400000)
                peak = std::fmax(peak, std::fabs(y));
        }
        // The tolerance scales with the expected peak, so each resonance is held to 2 percent of
        // 1/r.
        EXPECT_NEAR(peak, 1.0f / r, 0.02f / r) << r;
    }
}

TEST(ResonantFilter, OffBypassesAndFreezesTheHistory)
{
    ResonantFilter filter = MakeFilter(FilterType::LowPass, 11025.0f, 1.0f);
    filter.process(1.0f);
    filter.process(0.5f);
    const float held[] = {filter.input1(), filter.input2(), filter.output1(), filter.output2()};

    // Off returns the input unchanged and leaves the two input and two output history values as
    // they were.
    filter.setType(FilterType::Off);
    for (float x : {0.3f, -7.0f, 123.0f})
        EXPECT_EQ(filter.process(x), x);
    EXPECT_EQ(filter.input1(), held[0]);
    EXPECT_EQ(filter.input2(), held[1]);
    EXPECT_EQ(filter.output1(), held[2]);
    EXPECT_EQ(filter.output2(), held[3]);

    // Back on, it resumes from the frozen history exactly as if never bypassed.
    ResonantFilter reference = MakeFilter(FilterType::LowPass, 11025.0f, 1.0f);
    reference.process(1.0f);
    reference.process(0.5f);
    filter.setType(FilterType::LowPass);
    for (float x : {0.0f, 0.25f, -1.0f})
        EXPECT_EQ(filter.process(x), reference.process(x));
}

TEST(ResonantFilter, CoefficientsFollowOnlyTheRecomputingSetters)
{
    ResonantFilter filter = MakeFilter(FilterType::LowPass, 11025.0f, 1.0f);
    const float b0 = filter.b0();
    // setSampleStep does not recompute, so b0 stays; setCutoff then recomputes with the new step,
    // so the same cutoff now gives a different b0.
    filter.setSampleStep(1.0f / 22050.0f);
    EXPECT_EQ(filter.b0(), b0);
    filter.setCutoff(11025.0f);
    EXPECT_NE(filter.b0(), b0);

    // An unknown type keeps the coefficients and keeps filtering with them.
    ResonantFilter unknown = MakeFilter(FilterType::LowPass, 11025.0f, 1.0f);
    unknown.setType(3);
    EXPECT_NEAR(unknown.b1(), 2.0f / 3, 1e-6f);
    EXPECT_NEAR(unknown.process(1.0f), 1.0f / 3, 1e-6f);
}

} // namespace
