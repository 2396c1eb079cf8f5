/*
 * Renders notes through Instrument and compares each sample with a reference built independently:
 * the single-precision sine formula, ideal double-precision waveforms, a fresh voice's first
 * oscillator, or a NoiseSource drawn in the same order. Most tests start from MakeUnityVoice,
 * change a few parameters and render with RenderBlock, using either an internal or a caller-owned
 * NoiseSource. The tests cover the sounding and silent states and when clocks and filters freeze,
 * how pitch, phase, velocity, retrigger and release reach the output, the mix and noise modes, and
 * noiseDraws' prediction of draws. They also cover the full chain's bounds, failed buffer
 * allocation and rendering in pieces.
 */
#include "instrument/instrument.h"

#include "base/engine_constants.h"
#include "dsp/noise_source.h"
#include "base/numeric.h"
#include "dsp/own_maths.h"
#include "test_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace {

// The ideal references are built in double precision, so the single-precision output is allowed a
// 2e-4 tolerance against them.
constexpr double TwoPiDouble = 6.283185307179586;
// The engine's block size is used, so the tests exercise the same block length as normal
// rendering.
constexpr int32_t Block = BlockFrames;

// An empty vector counts as all zero.
bool AllZero(const std::vector<float>& samples)
{
    for (float s : samples)
        if (s != 0.0f)
            return false;
    return true;
}

// Output of a unity voice (the first oscillator's samples) for one note.
std::vector<float> OscillatorSamples(const std::function<void(Instrument&)>& configure, int32_t count)
{
    // Each call uses a fresh voice, so the samples always start at note-on with no filter or
    // envelope history.
    Instrument v;
    MakeUnityVoice(v);
    configure(v);
    v.noteOn(57, 1.0f);
    return RenderBlock(v, count).left;
}

TEST(InstrumentSilence, AVoiceWithoutANoteOrVolumeRendersZeros)
{
    Instrument fresh;
    // With no note held, the clock must not advance, unlike the zero-volume case below.
    Stereo out = RenderBlock(fresh, Block);
    EXPECT_TRUE(AllZero(out.left));
    EXPECT_TRUE(AllZero(out.right));
    EXPECT_EQ(fresh.clockSamples(), 0.0);

    // noteOff on a silent voice releases the envelopes but the voice stays silent.
    fresh.noteOff();
    out = RenderBlock(fresh, Block);
    EXPECT_TRUE(AllZero(out.left));
    EXPECT_EQ(fresh.note(), -1);
    EXPECT_EQ(fresh.clockSamples(), 0.0);

    // The first note therefore starts its envelopes at time 0.
    fresh.noteOn(57, 1.0f);
    EXPECT_EQ(fresh.ampEnvelope().noteOnTime(), 0.0f);
    EXPECT_EQ(fresh.pitchEnvelope().noteOnTime(), 0.0f);

    // Sounding, with a full amplitude envelope, but no master volume set.
    Instrument noVolume;
    MakeUnityVoice(noVolume);
    noVolume.setMasterVolume(0.0f);
    noVolume.noteOn(57, 1.0f);
    out = RenderBlock(noVolume, Block);
    EXPECT_TRUE(AllZero(out.left));
    EXPECT_TRUE(AllZero(out.right));
    // A note is sounding, so the clock advances by a block even though the zero master volume
    // silences the output.
    EXPECT_EQ(noVolume.clockSamples(), Block);
}

TEST(InstrumentOscillators, SineSampleKFollowsTheSinglePrecisionFormula)
{
    Instrument v;
    MakeUnityVoice(v);
    ASSERT_EQ(v.ampEnvelope().peakValue(), 1.0f);
    ASSERT_EQ(v.ampEnvelope().sustainValue(), 1.0f);
    v.noteOn(57, 1.0f);
    // The exact comparison below requires the same float operation order: one over the rate, times
    // 440, times TwoPi.
    const float w = (1.0f / SampleRateHz) * 440.0f * TwoPi;
    for (int32_t block = 0; block < 2; ++block) {
        const Stereo out = RenderBlock(v, Block);
        for (int32_t i = 0; i < Block; ++i) {
            const int32_t k = block * Block + i;
            // Each sample is Sine of k times w, computed from the sample count rather than an
            // accumulated phase, so the second block continues without drift.
            const float expected = Sine(static_cast<float>(k) * w);
            ASSERT_EQ(out.left[i], expected) << "sample " << k;
            ASSERT_EQ(out.right[i], expected) << "sample " << k;
        }
    }
    EXPECT_EQ(v.samplesSinceNoteOn(), 2 * Block);
}

// Ideal waveforms of a 440 Hz note; u is the position in cycles.
double IdealTriangle(double u)
{
    // Only the fractional part is kept, so negative positions wrap into [0, 1). This is needed for
    // the shift of k minus the offset at k = 0.
    u -= std::floor(u);
    // Rises from 0 to 1 over the first quarter cycle: u = 0.25 gives 1, u = 0.5 gives 0 and u =
    // 0.75 gives -1.
    if (u < 0.25)
        return 4 * u;
    if (u < 0.75)
        return 2 - 4 * u;
    return 4 * u - 4;
}

TEST(InstrumentOscillators, WaveformsStartAfreshAndUseTheirPhaseOffset)
{
    const double cyclesPerSample = 440.0 / SampleRate;
    // The offset produced by a phase value of 1.0, while a phase value of 0.5 maps to no offset at
    // all.
    const double phaseOffset = 0.6366197;
    struct Case {
        const char* name;
        float waveX;
        float phaseX;
        std::function<double(int32_t)> ideal;
    };
    // The sine adds the offset to its angle in radians, while saw and triangle shift their
    // position by that many samples. A phase value of 0 gives the negative offset, so the triangle
    // case subtracts it.
    const Case cases[] = {
        {"sine", 0.0f, 0.5f, [&](int32_t k) { return std::sin(TwoPiDouble * cyclesPerSample * k); }},
        {"sine, phase in radians", 0.0f, 1.0f,
         [&](int32_t k) { return std::sin(TwoPiDouble * cyclesPerSample * k + phaseOffset); }},
        {"triangle from 0 rising", 0.5f, 0.5f, [&](int32_t k) { return IdealTriangle(cyclesPerSample * k); }},
        {"square from +1", 0.999f, 0.5f,
         [&](int32_t k) { return cyclesPerSample * k - std::floor(cyclesPerSample * k) < 0.5 ? 1.0 : -1.0; }},
        {"saw from -1", 1.0f, 0.5f,
         [&](int32_t k) {
             const double u = cyclesPerSample * k;
             return 2 * (u - std::floor(u)) - 1;
         }},
        {"saw, phase in samples", 1.0f, 1.0f,
         [&](int32_t k) {
             const double u = cyclesPerSample * (k + phaseOffset);
             return 2 * (u - std::floor(u)) - 1;
         }},
        {"triangle, phase in samples", 0.5f, 0.0f,
         [&](int32_t k) { return IdealTriangle(cyclesPerSample * (k - phaseOffset)); }},
        {"code 4 writes nothing", 1.5f, 0.5f, [](int32_t) { return 0.0; }},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = OscillatorSamples(
            [&](Instrument& v) {
                v.setParameter(ParamOsc1Waveform, c.waveX);
                v.setParameter(ParamOsc1Phase, c.phaseX);
            },
            230);
        for (int32_t k = 0; k < 230; ++k)
            ASSERT_NEAR(out[k], c.ideal(k), 2e-4) << c.name << ", sample " << k;
    }
}

TEST(InstrumentOscillators, NoteOctaveAndPitchEnvelopeSetTheFrequency)
{
    struct Case {
        const char* name;
        std::function<void(Instrument&)> configure;
        int32_t note;
        double hz;
    };
    // Frequencies double per octave and per 12 semitones from 440 Hz at note 57, octave 4. Note 69
    // is 12 semitones higher, giving 880 Hz, and octave -1 is five octaves below 4, so 880 / 32 =
    // 27.5 Hz. A pitch start and peak of 0.625 hold -48 + 0.625 × 96 = +12 semitones, and 0.25
    // holds -24.
    const Case cases[] = {
        {"note 57, octave 4", [](Instrument&) {}, 57, 440.0},
        {"note 60", [](Instrument&) {}, 60, 523.2511306},
        {"octave 5", [](Instrument& v) { v.setParameter(ParamOsc1Octave, 0.6f); }, 57, 880.0},
        {"octave -1", [](Instrument& v) { v.setParameter(ParamOsc1Octave, 0.0f); }, 69, 27.5},
        {"second oscillator at its default octave 3",
         [](Instrument& v) {
             v.setParameter(ParamOsc1Level, 0.0f);
             v.setParameter(ParamOsc2Level, 1.0f);
             // The second oscillator's phase is set to zero offset, so the reference sine needs no
             // phase term.
             v.setParameter(ParamOsc2Phase, 0.5f);
         },
         57, 220.0},
        {"pitch envelope holding +12 semitones",
         [](Instrument& v) {
             v.setParameter(ParamPitchStartLevel, 0.625f);
             v.setParameter(ParamPitchPeakLevel, 0.625f);
         },
         57, 880.0},
        {"pitch envelope holding -24 semitones",
         [](Instrument& v) {
             v.setParameter(ParamPitchStartLevel, 0.25f);
             v.setParameter(ParamPitchPeakLevel, 0.25f);
         },
         57, 110.0},
    };
    for (const Case& c : cases) {
        Instrument v;
        MakeUnityVoice(v);
        c.configure(v);
        v.noteOn(c.note, 1.0f);
        const Stereo out = RenderBlock(v, Block);
        for (int32_t k = 0; k < Block; ++k)
            ASSERT_NEAR(out.left[k], std::sin(TwoPiDouble * c.hz * k / SampleRate), 2e-4) << c.name << ", sample " << k;
    }
    // noteToFrequency is checked directly at the same points, and these results are exact powers
    // of two from 440.
    EXPECT_EQ(Instrument::noteToFrequency(57.0f, 4), 440.0f);
    EXPECT_EQ(Instrument::noteToFrequency(69.0f, 4), 880.0f);
    EXPECT_EQ(Instrument::noteToFrequency(57.0f, 3), 220.0f);
}

// A held note's blocks reuse the frequency its still pitch gave: a change of
// octave, pitch level or note must still reach the next block.
TEST(InstrumentOscillators, AHeldNoteFollowsEachChangeFromTheNextBlock)
{
    struct Step {
        const char* name;
        std::function<void(Instrument&)> change;
        double hz;
    };
    const Step steps[] = {
        {"held", [](Instrument&) {}, 440.0},
        {"held again", [](Instrument&) {}, 440.0},
        {"octave 5", [](Instrument& v) { v.setParameter(ParamOsc1Octave, 0.6f); }, 880.0},
        {"pitch held at +12 semitones",
         [](Instrument& v) {
             v.setParameter(ParamPitchStartLevel, 0.625f);
             v.setParameter(ParamPitchPeakLevel, 0.625f);
         },
         1760.0},
        {"back to octave 4", [](Instrument& v) { v.setParameter(ParamOsc1Octave, 0.5f); }, 880.0},
    };
    // The reference index runs on across blocks and is multiplied by each step's frequency. This
    // matches a phase taken from the samples since note-on, not an accumulated one, so a change
    // shows as a jump and the tolerance is widened to 2e-3.
    Instrument v;
    MakeUnityVoice(v);
    v.noteOn(57, 1.0f);
    int32_t index = 0;
    for (const Step& step : steps) {
        step.change(v);
        const Stereo out = RenderBlock(v, Block);
        for (int32_t k = 0; k < Block; ++k, ++index)
            ASSERT_NEAR(out.left[k], std::sin(TwoPiDouble * step.hz * index / SampleRate), 2e-3)
                << step.name << ", sample " << k;
    }
}

TEST(InstrumentNotes, RetriggerRestartsTheOscillatorsButKeepsFilterState)
{
    auto configureFilter = [](Instrument& v) {
        v.setParameter(ParamFilterType, 0.5f);
        v.setParameter(ParamCutoff, 0.05f);
    };
    Instrument v;
    MakeUnityVoice(v);
    configureFilter(v);
    v.noteOn(57, 1.0f);
    RenderBlock(v, 100);
    // A retrigger resets the count since note-on, but the clock keeps its 100 samples.
    v.noteOn(57, 1.0f);
    EXPECT_EQ(v.samplesSinceNoteOn(), 0);
    EXPECT_EQ(v.clockSamples(), 100.0);
    // The filter is copied after the retrigger, so the reference filter starts from exactly the
    // history the second note inherits.
    ResonantFilter carried = v.filterLeft();
    // Without history the copied filter would equal a fresh one, and the test could not tell a
    // filter reset from a carried one.
    ASSERT_NE(carried.output1(), 0.0f); // the history the second note must start from
    const Stereo second = RenderBlock(v, 64);
    EXPECT_EQ(v.clockSamples(), 164.0);

    // The same note from a fresh voice, unfiltered, through a copy of the
    // filter as the retrigger left it.
    const std::vector<float> raw = OscillatorSamples([](Instrument&) {}, 64);
    for (int32_t i = 0; i < 64; ++i) {
        // The reference passes each raw sample through the carried filter and the final clamp,
        // which shows the oscillator restarted at sample 0.
        const float expected = Clamp(carried.process(raw[i]), -1.0f, 1.0f);
        ASSERT_EQ(second.left[i], expected) << "sample " << i;
        ASSERT_EQ(second.right[i], expected) << "sample " << i;
    }
}

TEST(InstrumentNotes, VelocityScalesTheNoteFromTheNextRenderCall)
{
    // 128 reference samples are taken so the second call can be compared with samples 64 to 127 of
    // the same note.
    const std::vector<float> osc = OscillatorSamples([](Instrument&) {}, 128);
    Instrument v;
    MakeUnityVoice(v);
    v.noteOn(57, 0.5f);
    Stereo out = RenderBlock(v, 64);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(out.left[i], osc[i] * 0.5f) << "sample " << i;
    // The new velocity is a plain multiplier applied from the next call, with no ramp, so an exact
    // product is expected.
    v.setVelocity(0.25f);
    out = RenderBlock(v, 64);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(out.right[i], osc[64 + i] * 0.25f) << "sample " << i;
}

TEST(InstrumentNotes, AZeroReleaseEndsTheNoteAtTheNextRenderCall)
{
    Instrument v;
    MakeUnityVoice(v);
    // A start value of 0.5 × 1.5 gives the level the amplitude envelope rests at after release.
    v.setParameter(ParamAmpStartLevel, 0.5f); // rests at 0.75 once released
    ASSERT_EQ(v.ampEnvelope().startValue(), 0.75f);
    // The reference comes from a separate fresh voice, so rendering v does not advance it.
    const std::vector<float> osc = OscillatorSamples([](Instrument&) {}, 3 * 64);

    v.noteOn(57, 1.0f);
    RenderBlock(v, 64);
    v.noteOff();
    // The call that reaches Off renders to its end with the Off value as gain.
    Stereo out = RenderBlock(v, 64);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(out.left[i], osc[64 + i] * 0.75f) << "sample " << i;
    EXPECT_EQ(v.ampEnvelope().stage(), EnvelopeStage::Off);
    // The note is still set, because the voice is only found silent at the start of a call.
    EXPECT_EQ(v.note(), 57);

    // A noteOff before the next call puts the envelope back in Release: the
    // voice sounds one more call.
    v.noteOff();
    out = RenderBlock(v, 64);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(out.right[i], osc[128 + i] * 0.75f) << "sample " << i;

    // Then it falls silent and the clocks stand still.
    out = RenderBlock(v, 64);
    EXPECT_TRUE(AllZero(out.left));
    EXPECT_TRUE(AllZero(out.right));
    EXPECT_EQ(v.note(), -1);
    EXPECT_EQ(v.clockSamples(), 3 * 64);
    EXPECT_EQ(v.samplesSinceNoteOn(), 3 * 64);
}

TEST(InstrumentNotes, ASilentVoiceFreezesClocksFiltersAndEqualisers)
{
    Instrument v;
    MakeUnityVoice(v);
    v.setParameter(ParamOsc1Waveform, 1.0f);
    v.setParameter(ParamFilterType, 0.5f);
    v.setParameter(ParamCutoff, 0.1f);
    v.setParameter(ParamResonance, 0.9f);
    v.setParameter(ParamEqEnabled, 1.0f);
    // A resonant filter, a saw and the equaliser all leave state behind, which the frozen checks
    // below need.
    v.setParameter(ParamAmpRelease, 0.01f); // 441 samples
    v.noteOn(57, 1.0f);
    RenderBlock(v, Block);
    v.noteOff();
    const Stereo releasing = RenderBlock(v, Block);
    // The release block must actually sound, so that the frozen state captured next is not simply
    // zero.
    EXPECT_NE(releasing.left[0], 0.0f);
    EXPECT_EQ(v.ampEnvelope().stage(), EnvelopeStage::Off);

    const double clock = v.clockSamples();
    const int32_t since = v.samplesSinceNoteOn();
    // A copy is taken, so the later comparison is against values captured before the silent calls.
    const ResonantFilter filter = v.filterRight();
    const float lowPole = v.eqLeft().lowPoles()[0];
    const float delayed = v.eqRight().delayLine()[0];
    for (int32_t call = 0; call < 3; ++call) {
        const Stereo out = RenderBlock(v, Block);
        EXPECT_TRUE(AllZero(out.left));
        EXPECT_TRUE(AllZero(out.right));
    }
    EXPECT_EQ(v.clockSamples(), clock);
    EXPECT_EQ(v.samplesSinceNoteOn(), since);
    EXPECT_EQ(v.filterRight().output1(), filter.output1());
    EXPECT_EQ(v.filterRight().input1(), filter.input1());
    EXPECT_EQ(v.eqLeft().lowPoles()[0], lowPole);
    EXPECT_EQ(v.eqRight().delayLine()[0], delayed);

    // The next note starts its envelopes where the clock stopped.
    v.noteOn(60, 1.0f);
    // The note-on time is the frozen clock in seconds, which shows the silent calls added no time.
    EXPECT_FLOAT_EQ(v.ampEnvelope().noteOnTime(), static_cast<float>(clock / SampleRate));
    EXPECT_NE(RenderBlock(v, Block).left[10], 0.0f);
}

TEST(InstrumentMix, DivideReplacesAZeroDivisorOfEitherSign)
{
    // osc2 level 0 gives b = +0; a negative level skips the oscillator and gives -0.
    for (const float osc2Level : {0.0f, -0.5f}) {
        const std::vector<float> osc = OscillatorSamples([](Instrument&) {}, 200);
        Instrument v;
        MakeUnityVoice(v);
        v.setParameter(ParamOsc1Level, 1e-5f);
        v.setParameter(ParamOsc2Level, osc2Level);
        v.setParameter(ParamMixMode, 1.0f);
        v.noteOn(57, 1.0f);
        const Stereo out = RenderBlock(v, 200);
        for (int32_t i = 0; i < 200; ++i)
            ASSERT_EQ(out.left[i], (osc[i] * 1e-5f) / 0.0001f) << "osc2 level " << osc2Level << ", sample " << i;

        // At full level the quotient is 10,000 times the oscillator; the clamp bounds it.
        v.setParameter(ParamOsc1Level, 1.0f);
        for (float s : RenderBlock(v, 200).left) {
            ASSERT_GE(s, -1.0f);
            ASSERT_LE(s, 1.0f);
        }
    }
}

TEST(InstrumentMix, MixModesCombineTheTwoOscillators)
{
    const std::vector<float> a = OscillatorSamples([](Instrument&) {}, 300);
    // The saw one octave up is built from the first oscillator, because OscillatorSamples renders
    // only that oscillator; below, the second oscillator is set up to match it.
    const std::vector<float> b = OscillatorSamples(
        [](Instrument& v) {
            v.setParameter(ParamOsc1Waveform, 1.0f);
            v.setParameter(ParamOsc1Octave, 0.6f);
        },
        300);
    struct Case { float modeX; std::function<float(float, float)> mix; };
    // Mode values truncate three times x: 0.9 gives 2, Multiply. -0.4 truncates toward zero to -1,
    // and 1.5 gives 4, and both codes fall back to addition.
    const Case cases[] = {
        {0.0f, [](float x, float y) { return x + y; }},
        {0.5f, [](float x, float y) { return x - y; }},
        {0.9f, [](float x, float y) { return x * y; }},
        {1.0f, [](float x, float y) { return x / (y == 0.0f ? 0.0001f : y); }},
        {-0.4f, [](float x, float y) { return x + y; }}, // code -1: treated as Add
        {1.5f, [](float x, float y) { return x + y; }},  // code 4: treated as Add
    };
    for (const Case& c : cases) {
        Instrument v;
        MakeUnityVoice(v);
        v.setParameter(ParamOsc2Level, 1.0f);
        v.setParameter(ParamOsc2Waveform, 1.0f);
        v.setParameter(ParamOsc2Octave, 0.6f);
        // The second oscillator's phase value of 0.5 gives no offset, so its output lines up
        // sample for sample with b.
        v.setParameter(ParamOsc2Phase, 0.5f);
        v.setParameter(ParamMixMode, c.modeX);
        v.noteOn(57, 1.0f);
        const Stereo out = RenderBlock(v, 300);
        for (int32_t i = 0; i < 300; ++i)
            ASSERT_EQ(out.left[i], Clamp(c.mix(a[i], b[i]), -1.0f, 1.0f)) << "mode x " << c.modeX << ", sample " << i;
    }
}

TEST(InstrumentNoise, NothingIsDrawnWhileTheNoiseLevelIsZero)
{
    for (const float modeX : {0.0f, 0.5f, 1.0f}) {
        Instrument v;
        MakeUnityVoice(v);
        v.setParameter(ParamNoiseMode, modeX);
        v.setParameter(ParamNoiseLevel, 0.0f);
        v.noteOn(57, 1.0f);
        // Seeded with a known value, so an unchanged seed afterwards proves that not a single draw
        // was made.
        NoiseSource noise(12345);
        RenderBlock(v, Block, noise);
        EXPECT_EQ(noise.seed(), 12345) << "mode x " << modeX;
    }
}

TEST(InstrumentNoise, NoiseModesDrawLeftThenRightForEverySample)
{
    const int32_t count = 200;
    const std::vector<float> osc = OscillatorSamples([](Instrument&) {}, count);
    struct Case { float modeX; float level; std::function<float(float, float, float)> mix; };
    // The noise is the draw times the level. Blend scales the signal by one minus the level, so at
    // level 1 only the noise is left. A mode value of 1.5 truncates to code 3, which mixes no
    // noise in but still draws.
    const Case cases[] = {
        {0.0f, 0.5f, [](float m, float n, float) { return m + n; }},
        {0.5f, 1.0f, [](float, float n, float) { return n; }}, // blend at 1: noise alone
        {0.5f, 0.5f, [](float m, float n, float level) { return m * (1.0f - level) + n; }},
        {0.5f, 0.25f, [](float m, float n, float level) { return m * (1.0f - level) + n; }},
        {1.0f, 0.75f, [](float m, float n, float) { return m * n; }},
        {1.5f, 0.75f, [](float m, float, float) { return m; }}, // code 3: no noise, still drawn
    };
    for (const Case& c : cases) {
        // Two default-constructed sources produce the same sequence, so this one predicts every
        // draw of the voice's source.
        NoiseSource expected;
        std::vector<float> draws(2 * count);
        for (float& d : draws)
            d = expected.next();

        Instrument v;
        MakeUnityVoice(v);
        v.setParameter(ParamNoiseMode, c.modeX);
        v.setParameter(ParamNoiseLevel, c.level);
        v.noteOn(57, 1.0f);
        NoiseSource noise;
        const Stereo out = RenderBlock(v, count, noise);
        // Equal seeds show that exactly 2 × count draws were made, with none skipped or extra.
        EXPECT_EQ(noise.seed(), expected.seed());
        for (int32_t i = 0; i < count; ++i) {
            // Even draws go to the left channel and odd draws to the right, so each sample draws
            // left first.
            const float left = Clamp(c.mix(osc[i], draws[2 * i] * c.level, c.level), -1.0f, 1.0f);
            const float right = Clamp(c.mix(osc[i], draws[2 * i + 1] * c.level, c.level), -1.0f, 1.0f);
            ASSERT_EQ(out.left[i], left) << "mode x " << c.modeX << ", sample " << i;
            ASSERT_EQ(out.right[i], right) << "mode x " << c.modeX << ", sample " << i;
        }
    }
}

// Renders count samples from noise and checks that the voice drew exactly what
// noiseDraws said it would (when it could tell). Returns the draws made.
int64_t RenderAndCheckDraws(NoiseSource& noise, Instrument& v, int32_t count, int64_t expected)
{
    // noiseDraws is asked before rendering. The expected value -1 marks a count whose draws it
    // cannot predict.
    const int64_t told = v.noiseDraws(count);
    EXPECT_EQ(told, expected) << "count " << count;
    const int32_t before = noise.seed();
    // Each buffer holds at least one element, so data() points at valid storage even for counts of
    // zero or less.
    std::vector<float> left(count > 0 ? count : 1), right(count > 0 ? count : 1);
    v.render(left.data(), right.data(), count, noise);
    int64_t made = 0;
    // Counts draws by stepping a copy of the old seed one draw at a time until it matches. The
    // loop is capped at 2 × count + 1 steps, and a non-positive count makes the cap fail at once,
    // so made stays 0.
    for (int32_t seed = before; seed != noise.seed() && made <= 2 * static_cast<int64_t>(count);)
        seed = NoiseSource::advance(seed, 1), ++made;
    if (told >= 0) {
        // Checked only when noiseDraws made a prediction: the seed must stand exactly that many
        // draws further on.
        EXPECT_EQ(noise.seed(), NoiseSource::advance(before, static_cast<uint64_t>(told))) << "count " << count;
    }
    return made;
}

TEST(InstrumentNoise, NoiseDrawsTellsTheDrawsOfTheNextRender)
{
    NoiseSource noise;
    Instrument v;
    MakeUnityVoice(v);
    v.setParameter(ParamNoiseLevel, 0.5f);
    // Silent until the first note, and for counts of nothing.
    RenderAndCheckDraws(noise, v, Block, 0);
    v.noteOn(57, 1.0f);
    RenderAndCheckDraws(noise, v, 0, 0);
    RenderAndCheckDraws(noise, v, -5, 0);
    // Sounding with noise: left and right for every sample, in every mode,
    // even a code that mixes no noise in.
    for (const float modeX : {0.0f, 0.5f, 1.0f, 1.5f}) {
        v.setParameter(ParamNoiseMode, modeX);
        RenderAndCheckDraws(noise, v, 1, 2);
        RenderAndCheckDraws(noise, v, Block, 2 * Block);
    }
    // A call the size of the default buffer still fits in a single piece, so noiseDraws can
    // predict it.
    RenderAndCheckDraws(noise, v, Instrument::DefaultBufferLength, 2 * Instrument::DefaultBufferLength);
    // No noise, then noise again.
    v.setParameter(ParamNoiseLevel, 0.0f);
    RenderAndCheckDraws(noise, v, Block, 0);
    v.setParameter(ParamNoiseLevel, 0.01f);
    RenderAndCheckDraws(noise, v, 100, 200);
    // A zero release: the call that reaches Off still sounds and draws, the
    // next finds it Off and draws nothing, and so does every call after.
    v.noteOff();
    RenderAndCheckDraws(noise, v, 100, 200);
    EXPECT_EQ(v.ampEnvelope().stage(), EnvelopeStage::Off);
    RenderAndCheckDraws(noise, v, 100, 0);
    EXPECT_EQ(v.note(), -1);
    RenderAndCheckDraws(noise, v, 10000, 0);
    // Released but not yet Off when the call starts: it sounds.
    v.setParameter(ParamAmpRelease, 0.5f);
    v.noteOn(60, 1.0f);
    RenderAndCheckDraws(noise, v, 50, 100);
    v.noteOff();
    RenderAndCheckDraws(noise, v, 50, 100);
}

TEST(InstrumentNoise, NoiseDrawsCannotTellACountRenderedInSeveralPieces)
{
    NoiseSource noise;
    Instrument v;
    MakeUnityVoice(v);
    v.setParameter(ParamNoiseLevel, 0.5f);
    // With 64-sample buffers, a 300-sample call is rendered as several pieces, and noiseDraws
    // answers -1 for it.
    v.setBufferLength(64);
    v.noteOn(57, 1.0f);
    RenderAndCheckDraws(noise, v, 64, 128);
    // Still sounding at the end of the first piece: all of it is drawn...
    EXPECT_EQ(RenderAndCheckDraws(noise, v, 300, -1), 600);
    // ...but with a zero release the first piece reaches Off, and the pieces
    // after it draw nothing.
    v.noteOff();
    // With a zero release, the first 64-sample piece reaches Off and draws 128, and the remaining
    // 236 samples draw nothing.
    EXPECT_EQ(RenderAndCheckDraws(noise, v, 300, -1), 128);
    RenderAndCheckDraws(noise, v, 300, 0);
    // Without work buffers nothing is drawn.
    v.noteOn(57, 1.0f);
    v.setBufferLength(-1);
    // A length of -1 removes the buffers, and noiseDraws then predicts 0 draws.
    RenderAndCheckDraws(noise, v, 300, 0);
}

TEST(InstrumentDistortion, ShapesOnlyAboveTheThreshold)
{
    const float tan1 = std::tan(1.0f);
    struct Case { float threshold; float x; float expected; };
    // With a threshold t of 0.5, values above t in magnitude are shaped as t plus one half times
    // tan of the excess divided by one half. For example, 0.75 has an excess of 0.25, which
    // doubles to 0.5, giving 0.5 + 0.5 × tan(0.5). Negative inputs mirror the positive ones.
    const Case cases[] = {
        {0.0f, 3.0f, 3.0f},     // off
        {0.01f, 0.5f, 0.5f},    // exactly 0.01 is still off
        {0.5f, 0.3f, 0.3f},     // below the threshold
        {0.5f, -0.3f, -0.3f},
        {0.5f, 0.5f, 0.5f},     // at the threshold: continuous
        {0.5f, -0.5f, -0.5f},
        {0.5f, 1.0f, 0.5f + 0.5f * std::tan(1.0f)},
        {0.5f, -1.0f, -(0.5f + 0.5f * tan1)},
        {0.5f, 0.75f, 0.5f + 0.5f * std::tan(0.5f)},
        // A threshold of 1 holds everything above it at the threshold.
        {1.0f, 0.5f, 0.5f},
        {1.0f, 1.0f, 1.0f},
        {1.0f, 3.0f, 1.0f},
        {1.0f, -2.0f, -1.0f},
    };
    for (const Case& c : cases) {
        Instrument v;
        v.setParameter(ParamDistortion, c.threshold);
        EXPECT_FLOAT_EQ(v.distort(c.x), c.expected) << "threshold " << c.threshold << ", x " << c.x;
    }
}

// A voice with every stage in use.
void MakeFullVoice(Instrument& v)
{
    // Every stage gets a setting that changes the sound, so switching any one of them off below
    // must change the output.
    const std::pair<int32_t, float> settings[] = {
        {ParamOsc1Level, 0.6f},      {ParamOsc1Waveform, 1.0f},   {ParamOsc1Phase, 0.5f},
        {ParamOsc2Level, 0.5f},      {ParamOsc2Waveform, 0.999f}, {ParamOsc2Octave, 0.45f},
        {ParamNoiseLevel, 0.2f},     {ParamNoiseMode, 0.5f},      {ParamAmpAttack, 0.01f},
        {ParamAmpDecay, 0.05f},      {ParamAmpSustain, 0.6f},     {ParamAmpRelease, 0.05f},
        {ParamAmpStartLevel, 0.0f},  {ParamAmpPeakLevel, 1.0f},   {ParamPitchStartLevel, 0.53f},
        {ParamPitchPeakLevel, 0.5f}, {ParamPitchDecay, 0.05f},    {ParamFilterType, 0.5f},
        {ParamCutoff, 0.1f},         {ParamResonance, 0.8f},      {ParamDistortion, 0.4f},
        {ParamEqEnabled, 1.0f},      {ParamEqLowSplit, 0.5f},     {ParamEqHighSplit, 0.2f},
        {ParamEqLowGain, 0.3f},      {ParamEqMidGain, 0.1f},      {ParamEqHighGain, 0.05f},
    };
    for (const auto& [index, x] : settings)
        v.setParameter(index, x);
    v.setMasterVolume(0.5f);
}

// Plays one note for 20 blocks, releases it and renders 10 more blocks.
std::vector<float> PlayNote(const std::function<void(Instrument&)>& configure)
{
    // A fresh default NoiseSource on each call makes the noise identical between runs, so any
    // difference between two runs comes from the configuration alone.
    NoiseSource noise;
    Instrument v;
    configure(v);
    v.noteOn(48, 1.0f);
    std::vector<float> all;
    for (int32_t block = 0; block < 30; ++block) {
        if (block == 20)
            v.noteOff();
        const Stereo out = RenderBlock(v, Block, noise);
        // Left and right are interleaved, so the two channels share one index space for the
        // comparisons.
        for (int32_t i = 0; i < Block; ++i) {
            all.push_back(out.left[i]);
            all.push_back(out.right[i]);
        }
    }
    // The release must end within the ten blocks after noteOff, or the voice would still hold its
    // note.
    EXPECT_EQ(v.note(), -1);
    return all;
}

TEST(InstrumentChain, ANoteThroughEveryStageStaysFiniteAndWithinRange)
{
    const std::vector<float> full = PlayNote(MakeFullVoice);
    float peak = 0.0f;
    for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_TRUE(std::isfinite(full[i])) << "sample " << i;
        ASSERT_GE(full[i], -1.0f) << "sample " << i;
        ASSERT_LE(full[i], 1.0f) << "sample " << i;
        peak = std::fmax(peak, std::fabs(full[i]));
    }
    // A peak above 0.1 rules out passing the range checks with a near-silent output.
    EXPECT_GT(peak, 0.1f);

    // Every stage takes part: switching any one off changes the output.
    const std::pair<int32_t, float> stageOff[] = {
        {ParamOsc1Level, 0.0f}, {ParamOsc2Level, 0.0f}, {ParamNoiseLevel, 0.0f},
        {ParamFilterType, 0.0f}, {ParamDistortion, 0.0f}, {ParamEqEnabled, 0.0f},
    };
    for (const auto& off : stageOff) {
        const int32_t index = off.first;
        const std::vector<float> without = PlayNote([&](Instrument& v) {
            MakeFullVoice(v);
            // The stage's parameter is set after MakeFullVoice, so it overrides that stage alone.
            v.setParameter(index, off.second);
        });
        float largest = 0.0f;
        for (size_t i = 0; i < full.size(); ++i)
            largest = std::fmax(largest, std::fabs(full[i] - without[i]));
        // A difference above 1e-3 in some sample shows that the stage took part in the output.
        EXPECT_GT(largest, 1e-3f) << "stage of parameter " << index;
    }
}

TEST(InstrumentChain, ExtremeSettingsStayWithinRange)
{
    const std::vector<std::vector<std::pair<int32_t, float>>> configurations = {
        // Divide by the guard into the most resonant filter and the steepest shaping.
        {{ParamOsc1Level, 1.0f}, {ParamOsc1Waveform, 1.0f}, {ParamOsc2Level, 0.0f}, {ParamMixMode, 1.0f},
         {ParamFilterType, 0.5f}, {ParamCutoff, 0.02f}, {ParamResonance, 1.0f}, {ParamDistortion, 0.99f},
         {ParamEqEnabled, 1.0f}, {ParamEqLowGain, 1.0f}, {ParamEqMidGain, 1.0f}, {ParamEqHighGain, 1.0f}},
        // A threshold of exactly 1 after a resonant high-pass.
        {{ParamOsc1Level, 1.0f}, {ParamOsc1Waveform, 0.999f}, {ParamOsc2Level, 1.0f}, {ParamMixMode, 0.9f},
         {ParamNoiseLevel, 1.0f}, {ParamNoiseMode, 0.0f}, {ParamFilterType, 1.0f}, {ParamCutoff, 0.3f},
         {ParamResonance, 1.0f}, {ParamDistortion, 1.0f}},
        // Steep pitch sweep over every octave with noise multiplied in.
        {{ParamOsc1Octave, 1.0f}, {ParamOsc2Octave, 0.0f}, {ParamPitchStartLevel, 1.0f}, {ParamPitchPeakLevel, 0.0f},
         {ParamPitchDecay, 0.02f}, {ParamNoiseLevel, 0.5f}, {ParamNoiseMode, 1.0f}, {ParamDistortion, 0.2f}},
    };
    for (size_t n = 0; n < configurations.size(); ++n) {
        const std::vector<float> out = PlayNote([&](Instrument& v) {
            // The base settings come before the configuration, so a configuration can override
            // them.
            v.setParameter(ParamAmpPeakLevel, 1.0f);
            v.setParameter(ParamAmpSustain, 1.0f);
            v.setMasterVolume(1.0f);
            for (const auto& [index, x] : configurations[n])
                v.setParameter(index, x);
        });
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "configuration " << n << ", sample " << i;
            ASSERT_GE(out[i], -1.0f) << "configuration " << n << ", sample " << i;
            ASSERT_LE(out[i], 1.0f) << "configuration " << n << ", sample " << i;
        }
    }
}

TEST(InstrumentBuffers, AFailedAllocationLeavesASilentVoice)
{
    // Both a negative length and a length of 1 << 30 are expected to fail, leaving no buffers and
    // a length of 0.
    for (const int32_t length : {-1, 1 << 30}) {
        Instrument v;
        MakeUnityVoice(v);
        v.setBufferLength(length);
        EXPECT_EQ(v.bufferLength(), 0) << length;
        EXPECT_FALSE(v.hasWorkBuffers()) << length;
        v.noteOn(57, 1.0f);
        const Stereo out = RenderBlock(v, Block);
        EXPECT_TRUE(AllZero(out.left));
        EXPECT_TRUE(AllZero(out.right));
        // A voice without buffers renders nothing and does not advance its clock, even with a note
        // on.
        EXPECT_EQ(v.clockSamples(), 0.0);

        // A later successful allocation brings the voice back.
        v.setBufferLength(Instrument::DefaultBufferLength);
        EXPECT_TRUE(v.hasWorkBuffers());
        EXPECT_NE(RenderBlock(v, Block).left[10], 0.0f);
    }
}

TEST(InstrumentBuffers, ABlockLongerThanTheBuffersIsRenderedInPieces)
{
    // Envelopes held steady: the clock of each piece is recomputed from the
    // sample count instead of accumulated, which would move their last bits.
    auto configure = [](Instrument& v) {
        MakeUnityVoice(v);
        const std::pair<int32_t, float> settings[] = {
            {ParamOsc1Waveform, 1.0f}, {ParamOsc2Level, 0.5f},  {ParamFilterType, 0.5f}, {ParamCutoff, 0.1f},
            {ParamResonance, 0.8f},    {ParamDistortion, 0.3f}, {ParamEqEnabled, 1.0f},  {ParamEqLowGain, 0.3f},
        };
        for (const auto& [index, x] : settings)
            v.setParameter(index, x);
    };
    Instrument whole;
    configure(whole);
    Instrument pieces;
    configure(pieces);
    pieces.setBufferLength(64);
    whole.noteOn(50, 0.8f);
    pieces.noteOn(50, 0.8f);
    for (int32_t call = 0; call < 3; ++call) {
        // The output of 300 samples in one piece must equal, bit for bit, the output of the same
        // 300 samples in 64-sample pieces.
        const Stereo expected = RenderBlock(whole, 300);
        const Stereo actual = RenderBlock(pieces, 300);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.right, expected.right);
    }
    // The clock after three calls of 300 samples is 900, so no samples were lost or repeated at
    // the piece boundaries.
    EXPECT_EQ(pieces.clockSamples(), 900.0);
}

TEST(InstrumentParameters, OctaveCodesFarOutOfRangeStillRender)
{
    // Codes saturated by the truncation must not overflow the semitone sum.
    for (const float x : {1e10f, -1e10f, 2e8f}) {
        Instrument v;
        MakeUnityVoice(v);
        v.setParameter(ParamOsc1Octave, x);
        v.setParameter(ParamOsc2Octave, x);
        v.setParameter(ParamOsc2Level, 1.0f);
        v.noteOn(57, 1.0f);
        RenderBlock(v, 64);
        // The count since note-on reaching 64 shows the render ran through even with saturated
        // octave codes.
        EXPECT_EQ(v.samplesSinceNoteOn(), 64);
    }
}

} // namespace
