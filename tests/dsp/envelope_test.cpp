#include "dsp/envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// An envelope as a voice sets one up: built, given a range, then its levels.
Envelope MakeEnvelope(float attack, float decay, float sustain, float release, float rangeMin, float rangeMax,
                      float startLevel, float peakLevel, float timeScale = 1.0f)
{
    Envelope env(attack, decay, sustain, release, timeScale);
    env.setLevelRange(rangeMin, rangeMax);
    env.setStartLevel(startLevel);
    env.setPeakLevel(peakLevel);
    return env;
}

TEST(Envelope, ConstructionLeavesLevelsAtZeroUntilTheyAreSetAgain)
{
    Envelope env(0.0f, 0.0f, 0.8f, 0.0f, 1.0f);
    env.setLevelRange(0.0f, 1.5f);
    EXPECT_EQ(env.startValue(), 0.0f);
    EXPECT_EQ(env.peakValue(), 0.0f);
    EXPECT_EQ(env.stage(), EnvelopeStage::Attack);
    env.noteOn(0.0f);
    for (float t : {0.0f, 0.1f, 1.0f})
        EXPECT_EQ(env.value(t), 0.0f);

    Envelope timed(0.5f, 0.25f, 0.8f, 0.125f, 2.0f);
    EXPECT_EQ(timed.attackEnd(), 0.0f);
    EXPECT_EQ(timed.decayEnd(), timed.decayLength());
    EXPECT_EQ(timed.releaseEnd(), timed.releaseLength());
    EXPECT_EQ(timed.releaseLength(), 0.25f);
}

TEST(Envelope, LevelsMapThroughTheRangeAndSustainBetweenStartAndPeak)
{
    const Envelope amp = MakeEnvelope(0, 0, 0.8f, 0, 0.0f, 1.5f, 0.0f, 1.0f);
    EXPECT_EQ(amp.startValue(), 0.0f);
    EXPECT_EQ(amp.peakValue(), 1.5f);
    EXPECT_FLOAT_EQ(amp.sustainValue(), 1.2f);

    const Envelope pitch = MakeEnvelope(0, 0, 0.5f, 0, -48.0f, 48.0f, 0.5f, 0.75f);
    EXPECT_EQ(pitch.startValue(), 0.0f);
    EXPECT_EQ(pitch.peakValue(), 24.0f);
    EXPECT_EQ(pitch.sustainValue(), 12.0f);

    // A later range does not remap levels already set.
    Envelope remapped = MakeEnvelope(0, 0, 0.5f, 0, 0.0f, 1.0f, 0.0f, 1.0f);
    remapped.setLevelRange(0.0f, 10.0f);
    EXPECT_EQ(remapped.peakValue(), 1.0f);
}

TEST(Envelope, AttackIsMeasuredWithTheScaleInForceAtNoteOn)
{
    Envelope env = MakeEnvelope(0.25f, 1, 1, 0, 0.0f, 1.0f, 0.0f, 1.0f);
    env.noteOn(2.0f);
    EXPECT_FLOAT_EQ(env.value(2.125f), 0.5f);

    Envelope slow = MakeEnvelope(0.25f, 1, 1, 0, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f);
    slow.noteOn(2.0f);
    EXPECT_FLOAT_EQ(slow.value(2.125f), 0.25f);
}

TEST(Envelope, StagesAdvanceOneStepPerCall)
{
    struct Step { float t; float value; int32_t stage; };
    // Zero attack and decay: the note-on time already gives the peak, the next
    // call the sustain.
    Envelope instant = MakeEnvelope(0, 0, 0.5f, 0, 0.0f, 1.0f, 0.0f, 1.0f);
    instant.noteOn(1.0f);
    const Step instantSteps[] = {{1.0f, 1.0f, EnvelopeStage::Decay}, {1.001f, 0.5f, EnvelopeStage::Sustain}};
    for (const Step& s : instantSteps) {
        EXPECT_EQ(instant.value(s.t), s.value) << s.t;
        EXPECT_EQ(instant.stage(), s.stage) << s.t;
    }

    // Leaving Attack late evaluates the Decay line past its end: extrapolated.
    Envelope late = MakeEnvelope(0.25f, 0.125f, 0.5f, 0, 0.0f, 1.0f, 0.0f, 1.0f);
    late.noteOn(0.0f);
    const Step lateSteps[] = {{1.0f, -2.0f, EnvelopeStage::Decay}, {1.5f, 0.5f, EnvelopeStage::Sustain}};
    for (const Step& s : lateSteps) {
        EXPECT_EQ(late.value(s.t), s.value) << s.t;
        EXPECT_EQ(late.stage(), s.stage) << s.t;
        EXPECT_EQ(late.currentValue(), s.value);
    }

    // A NaN time never advances a stage.
    Envelope nan = MakeEnvelope(0.25f, 0.125f, 0.5f, 0, 0.0f, 1.0f, 0.0f, 1.0f);
    nan.noteOn(0.0f);
    EXPECT_TRUE(std::isnan(nan.value(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(nan.stage(), EnvelopeStage::Attack);
}

TEST(Envelope, ReleaseRunsFromTheSustainValueToTheStartValue)
{
    // Released mid-attack: jumps to the sustain line, not from the current value.
    Envelope env = MakeEnvelope(1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 1.0f, 0.2f, 1.0f);
    env.noteOn(0.0f);
    EXPECT_FLOAT_EQ(env.value(0.5f), 0.6f);
    env.noteOff(0.5f);
    EXPECT_EQ(env.stage(), EnvelopeStage::Release);
    EXPECT_FLOAT_EQ(env.value(0.5f), 0.6f);
    EXPECT_FLOAT_EQ(env.value(0.75f), 0.4f);
    EXPECT_FLOAT_EQ(env.value(1.0f), 0.2f);
    EXPECT_EQ(env.stage(), EnvelopeStage::Off);
    EXPECT_FLOAT_EQ(env.value(5.0f), 0.2f); // rests at the start value, not zero

    // A noteOff after Off starts a new release from the sustain value.
    env.noteOff(6.0f);
    EXPECT_FLOAT_EQ(env.value(6.0f), 0.6f);

    Envelope instant = MakeEnvelope(0, 0, 0.8f, 0, 0.0f, 1.5f, 0.0f, 1.0f);
    instant.noteOn(0.0f);
    instant.noteOff(0.25f);
    EXPECT_EQ(instant.value(0.25f), 0.0f);
    EXPECT_EQ(instant.stage(), EnvelopeStage::Off);
}

TEST(Envelope, SettersDuringANoteMoveOnlyTheEndTheyRefresh)
{
    Envelope env = MakeEnvelope(0.25f, 0.5f, 0.5f, 0.25f, 0.0f, 1.0f, 0.0f, 1.0f);
    env.noteOn(1.0f);
    EXPECT_EQ(env.decayEnd(), 1.75f);
    env.setTimeScale(2.0f);
    EXPECT_EQ(env.decayLength(), 1.0f);
    EXPECT_EQ(env.attackEnd(), 1.25f);
    EXPECT_EQ(env.decayEnd(), 1.75f); // the running decay keeps its end

    env.setDecay(0.25f); // measured from the stored attack end
    EXPECT_EQ(env.decayEnd(), 1.75f);
    env.setDecay(0.5f);
    EXPECT_EQ(env.decayEnd(), 2.25f);

    env.setRelease(1.0f); // measured from the previous note-off time, still 0
    EXPECT_EQ(env.releaseEnd(), 2.0f);
    env.noteOff(3.0f);
    EXPECT_EQ(env.releaseEnd(), 5.0f);
}

} // namespace

// render must step and value exactly as value() does sample by sample: runs
// cut at every stage end, zero-length stages that pass in one sample each,
// a release begun mid-attack, and a NaN time that never advances a stage.
TEST(Envelope, RenderMatchesValueSampleBySample)
{
    struct Case {
        float attack, decay, sustain, release;
        float noteOffAt;  // seconds, or a negative number for no release
        float step;
    };
    const Case cases[] = {
        {0.01f, 0.02f, 0.6f, 0.03f, 0.05f, 1.0f / 44100.0f},
        {0.0f, 0.0f, 0.3f, 0.0f, 0.001f, 1.0f / 44100.0f},
        {0.2f, 0.1f, 0.5f, 0.05f, 0.07f, 1.0f / 8000.0f},
        {0.001f, 0.5f, 1.0f, 0.2f, -1.0f, 1.0f / 44100.0f},
    };
    for (const Case& c : cases) {
        Envelope a = MakeEnvelope(c.attack, c.decay, c.sustain, c.release, 0.0f, 1.5f, 0.1f, 0.9f);
        Envelope b = a;
        a.noteOn(0.25f);
        b.noteOn(0.25f);
        float t = 0.25f;
        bool released = false;
        for (int32_t block = 0; block < 40; ++block) {
            const int32_t count = 1 + (block * 37) % 300;
            std::vector<float> times(count);
            for (int32_t i = 0; i < count; ++i) {
                times[i] = block == 7 && i == 3 ? std::numeric_limits<float>::quiet_NaN() : t;
                t = t + c.step;
            }
            if (!released && c.noteOffAt >= 0.0f && times[0] >= 0.25f + c.noteOffAt) {
                a.noteOff(times[0]);
                b.noteOff(times[0]);
                released = true;
            }
            std::vector<float> out = times;
            a.render(out.data(), out.data(), count);
            for (int32_t i = 0; i < count; ++i) {
                const float expected = b.value(times[i]);
                ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                    << "block " << block << " sample " << i << ": " << out[i] << " vs " << expected;
            }
            ASSERT_EQ(a.stage(), b.stage());
            ASSERT_EQ(a.currentValue(), b.currentValue());
        }
    }
}
