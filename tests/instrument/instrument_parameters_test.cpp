/*
 * Drives Instrument::setParameter with normalised values and reads the results back through the
 * accessors, checking constructor defaults, the truncation of discrete codes, the linear maps into
 * each unit and the equaliser switch. Every table case builds a fresh Instrument, so no setting
 * from an earlier case can leak into the next one. Further tests check that each stereo pair of
 * filters and equalisers receives identical settings and that the cutoff is forwarded only when
 * its mapped value changes. The last test checks that indices outside the table leave the object's
 * bytes untouched.
 */
#include "instrument/instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A quiet NaN fails every comparison, so it exposes a setting that is tested with > or == rather
// than clamped.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Exact equality is used throughout, so each default must be stored as written, not recomputed.
TEST(InstrumentDefaults, ConstructionLeavesTheDocumentedSettings)
{
    const Instrument v;
    EXPECT_EQ(v.clockSamples(), 0.0);
    EXPECT_EQ(v.samplesSinceNoteOn(), 0);
    EXPECT_EQ(v.bufferLength(), Instrument::DefaultBufferLength);
    EXPECT_TRUE(v.hasWorkBuffers());
    EXPECT_EQ(v.note(), -1);
    EXPECT_EQ(v.velocity(), 0.0f);
    EXPECT_EQ(v.masterVolume(), 0.0f);

    EXPECT_EQ(v.osc1Level(), 0.5f);
    EXPECT_EQ(v.osc1Octave(), 4);
    EXPECT_EQ(v.osc1Waveform(), Waveform::Sine);
    EXPECT_EQ(v.osc1Phase(), -0.6366197f);
    EXPECT_EQ(v.osc2Level(), 0.5f);
    EXPECT_EQ(v.osc2Octave(), 3);
    EXPECT_EQ(v.osc2Waveform(), Waveform::Sine);
    EXPECT_EQ(v.osc2Phase(), -0.6366197f);
    EXPECT_EQ(v.mixMode(), MixMode::Add);
    EXPECT_EQ(v.noiseLevel(), 0.0f);
    EXPECT_EQ(v.noiseMode(), NoiseMode::Add);
    EXPECT_EQ(v.cutoff(), 10.0f);
    EXPECT_EQ(v.distortionThreshold(), 0.0f);

    // The constructed levels give 0 gain and no pitch offset.
    const Envelope& amp = v.ampEnvelope();
    EXPECT_EQ(amp.attackTime(), 0.0f);
    EXPECT_EQ(amp.decayTime(), 0.0f);
    EXPECT_EQ(amp.sustain(), 0.8f);
    EXPECT_EQ(amp.releaseTime(), 0.0f);
    EXPECT_EQ(amp.timeScale(), 1.0f);
    EXPECT_EQ(amp.rangeMin(), 0.0f);
    EXPECT_EQ(amp.rangeMax(), 1.5f);
    EXPECT_EQ(amp.startValue(), 0.0f);
    EXPECT_EQ(amp.peakValue(), 0.0f);
    const Envelope& pitch = v.pitchEnvelope();
    EXPECT_EQ(pitch.sustain(), 0.5f);
    EXPECT_EQ(pitch.timeScale(), 1.0f);
    EXPECT_EQ(pitch.rangeMin(), -48.0f);
    EXPECT_EQ(pitch.rangeMax(), 48.0f);
    EXPECT_EQ(pitch.startValue(), 0.0f);
    EXPECT_EQ(pitch.peakValue(), 0.0f);

    // The left and right units are checked together because both of them must start identical.
    for (const ResonantFilter* f : {&v.filterLeft(), &v.filterRight()}) {
        EXPECT_EQ(f->type(), FilterType::Off);
        EXPECT_EQ(f->cutoff(), 10.0f);
        EXPECT_EQ(f->resonance(), 0.70710677f);
        EXPECT_EQ(f->sampleStep(), 1.0f / 44100.0f);
    }
    for (const ThreeBandEq* eq : {&v.eqLeft(), &v.eqRight()}) {
        EXPECT_EQ(eq->enabled(), 0);
        EXPECT_EQ(eq->lowFrequency(), 800.0f);
        EXPECT_EQ(eq->highFrequency(), 5000.0f);
        EXPECT_EQ(eq->sampleRate(), 44100.0f);
        EXPECT_EQ(eq->lowGain(), 1.0f);
        EXPECT_EQ(eq->midGain(), 1.0f);
        EXPECT_EQ(eq->highGain(), 1.0f);
        // The equaliser coefficients come from a formula, so they are compared within 1e-7 instead
        // of exactly.
        EXPECT_NEAR(eq->lowCoefficient(), 0.11391900f, 1e-7f);
        EXPECT_NEAR(eq->highCoefficient(), 0.69741118f, 1e-7f);
    }
}

using IntReader = std::function<int32_t(const Instrument&)>;

TEST(InstrumentParameters, CodesTruncateSoOnlyOneReachesTheTopCode)
{
    const IntReader osc1Octave = [](const Instrument& v) { return v.osc1Octave(); };
    const IntReader osc2Octave = [](const Instrument& v) { return v.osc2Octave(); };
    const IntReader osc1Wave = [](const Instrument& v) { return v.osc1Waveform(); };
    const IntReader osc2Wave = [](const Instrument& v) { return v.osc2Waveform(); };
    const IntReader mix = [](const Instrument& v) { return v.mixMode(); };
    const IntReader noise = [](const Instrument& v) { return v.noiseMode(); };
    // The left and right filter types are compared inside the reader, so every case also checks
    // that the pair stayed in step.
    const IntReader filter = [](const Instrument& v) {
        EXPECT_EQ(v.filterLeft().type(), v.filterRight().type());
        return v.filterLeft().type();
    };
    const IntReader eq = [](const Instrument& v) {
        EXPECT_EQ(v.eqLeft().enabled(), v.eqRight().enabled());
        return static_cast<int32_t>(v.eqLeft().enabled());
    };
    // The largest float below one third; times three it truncates to 0, while one third itself
    // reaches 1.
    const float belowThird = std::nextafter(1.0f / 3.0f, 0.0f);

    // The readers are held by pointer, so one lambda serves many rows of the table.
    struct Case { int32_t index; float x; const IntReader* read; int32_t expected; };
    const Case cases[] = {
        // Octave: -1 at 0, then one step per 0.1 from 0.2; 0.7f lies just below 0.7.
        {ParamOsc1Octave, 0.0f, &osc1Octave, -1}, {ParamOsc1Octave, 0.1f, &osc1Octave, 0},
        {ParamOsc1Octave, 0.19999999f, &osc1Octave, 0}, {ParamOsc1Octave, 0.2f, &osc1Octave, 1},
        {ParamOsc1Octave, 0.5f, &osc1Octave, 4}, {ParamOsc1Octave, 0.7f, &osc1Octave, 5},
        {ParamOsc1Octave, 0.99999994f, &osc1Octave, 8}, {ParamOsc1Octave, 1.0f, &osc1Octave, 9},
        {ParamOsc1Octave, 1.5f, &osc1Octave, 14}, {ParamOsc1Octave, -0.2f, &osc1Octave, -3},
        {ParamOsc2Octave, 0.45f, &osc2Octave, 3}, {ParamOsc2Octave, 1.0f, &osc2Octave, 9},
        // Three-way: waveforms and mix modes.
        {ParamOsc1Waveform, 0.3f, &osc1Wave, Waveform::Sine}, {ParamOsc1Waveform, belowThird, &osc1Wave, Waveform::Sine},
        {ParamOsc1Waveform, 1.0f / 3.0f, &osc1Wave, Waveform::Triangle},
        {ParamOsc1Waveform, 0.5f, &osc1Wave, Waveform::Triangle},
        {ParamOsc1Waveform, 0.999f, &osc1Wave, Waveform::Square}, {ParamOsc1Waveform, 1.0f, &osc1Wave, Waveform::Saw},
        {ParamOsc1Waveform, 1.5f, &osc1Wave, 4},
        {ParamOsc2Waveform, 0.999f, &osc2Wave, Waveform::Square}, {ParamOsc2Waveform, 1.0f, &osc2Wave, Waveform::Saw},
        {ParamMixMode, 0.999f, &mix, MixMode::Multiply}, {ParamMixMode, 1.0f, &mix, MixMode::Divide},
        {ParamMixMode, 0.5f, &mix, MixMode::Subtract},
        // Two-way: noise modes and filter types.
        {ParamNoiseMode, 0.49f, &noise, NoiseMode::Add}, {ParamNoiseMode, 0.5f, &noise, NoiseMode::Blend},
        {ParamNoiseMode, 0.99f, &noise, NoiseMode::Blend}, {ParamNoiseMode, 1.0f, &noise, NoiseMode::Multiply},
        {ParamFilterType, 0.49f, &filter, FilterType::Off}, {ParamFilterType, 0.5f, &filter, FilterType::LowPass},
        {ParamFilterType, 1.0f, &filter, FilterType::HighPass},
        // Switch: strictly above one half; NaN counts as off.
        {ParamEqEnabled, 0.5f, &eq, 0}, {ParamEqEnabled, 0.51f, &eq, 1}, {ParamEqEnabled, NaN, &eq, 0},
        {ParamEqEnabled, 1.0f, &eq, 1},
    };
    for (const Case& c : cases) {
        Instrument v;
        // Because the switch starts on, a value that leaves it off (0.5 or NaN) shows up as a
        // change to 0 rather than as the default.
        v.setParameter(ParamEqEnabled, 1.0f); // so that the switch cases show a change to 0
        v.setParameter(c.index, c.x);
        EXPECT_EQ((*c.read)(v), c.expected) << "index " << c.index << " x " << c.x;
    }
}

using FloatReader = std::function<float(const Instrument&)>;

// None of these maps is clamped, so values outside [0, 1] extend the line. The time scale runs 1 +
// 9x, so 0.5 gives 5.5 and 1 gives 10. The cutoff runs from 10 Hz across 22030 Hz at a 44100 Hz
// rate, so 2.0 gives 10 + 2 × 22030 = 44070. The equaliser gains run 10x, so 0.5 gives 5.
TEST(InstrumentParameters, LinearMapsExtrapolateAndLandInTheirUnits)
{
    struct Case { int32_t index; float x; FloatReader read; float expected; };
    const Case cases[] = {
        {ParamOsc1Level, 0.25f, [](const Instrument& v) { return v.osc1Level(); }, 0.25f},
        {ParamOsc1Phase, 0.0f, [](const Instrument& v) { return v.osc1Phase(); }, -0.6366197f},
        {ParamOsc1Phase, 0.5f, [](const Instrument& v) { return v.osc1Phase(); }, 0.0f},
        {ParamOsc1Phase, 1.0f, [](const Instrument& v) { return v.osc1Phase(); }, 0.6366197f},
        {ParamOsc2Level, -0.5f, [](const Instrument& v) { return v.osc2Level(); }, -0.5f},
        {ParamOsc2Phase, 1.0f, [](const Instrument& v) { return v.osc2Phase(); }, 0.6366197f},
        {ParamNoiseLevel, 0.75f, [](const Instrument& v) { return v.noiseLevel(); }, 0.75f},
        {ParamAmpTimeScale, 1.0f, [](const Instrument& v) { return v.ampEnvelope().timeScale(); }, 10.0f},
        {ParamAmpAttack, 0.25f, [](const Instrument& v) { return v.ampEnvelope().attackTime(); }, 0.25f},
        {ParamAmpDecay, 0.5f, [](const Instrument& v) { return v.ampEnvelope().decayTime(); }, 0.5f},
        {ParamAmpSustain, 0.3f, [](const Instrument& v) { return v.ampEnvelope().sustain(); }, 0.3f},
        {ParamAmpRelease, 0.125f, [](const Instrument& v) { return v.ampEnvelope().releaseTime(); }, 0.125f},
        {ParamPitchTimeScale, 0.5f, [](const Instrument& v) { return v.pitchEnvelope().timeScale(); }, 5.5f},
        {ParamPitchAttack, 0.25f, [](const Instrument& v) { return v.pitchEnvelope().attackTime(); }, 0.25f},
        {ParamPitchDecay, 0.5f, [](const Instrument& v) { return v.pitchEnvelope().decayTime(); }, 0.5f},
        {ParamPitchSustain, 0.75f, [](const Instrument& v) { return v.pitchEnvelope().sustain(); }, 0.75f},
        {ParamPitchRelease, 0.125f, [](const Instrument& v) { return v.pitchEnvelope().releaseTime(); }, 0.125f},
        // The cutoff range is 10 Hz to half the rate less 10 Hz, unclamped.
        {ParamCutoff, 1.0f, [](const Instrument& v) { return v.filterLeft().cutoff(); }, 22040.0f},
        {ParamCutoff, 2.0f, [](const Instrument& v) { return v.cutoff(); }, 44070.0f},
        {ParamCutoff, 2.0f, [](const Instrument& v) { return v.filterRight().cutoff(); }, 44070.0f},
        // Resonance runs downwards to the most resonant damping.
        {ParamResonance, 1.0f, [](const Instrument& v) { return v.filterRight().resonance(); }, 0.01f},
        {ParamDistortion, 0.4f, [](const Instrument& v) { return v.distortionThreshold(); }, 0.4f},
        {ParamEqLowSplit, 0.0f, [](const Instrument& v) { return v.eqLeft().lowFrequency(); }, 0.1f},
        {ParamEqLowSplit, 1.0f, [](const Instrument& v) { return v.eqRight().lowFrequency(); }, 800.0f},
        {ParamEqHighSplit, 0.0f, [](const Instrument& v) { return v.eqLeft().highFrequency(); }, 900.0f},
        {ParamEqHighSplit, 1.0f, [](const Instrument& v) { return v.eqRight().highFrequency(); }, 20000.0f},
        {ParamEqLowGain, 0.5f, [](const Instrument& v) { return v.eqRight().lowGain(); }, 5.0f},
        {ParamEqMidGain, 1.0f, [](const Instrument& v) { return v.eqRight().midGain(); }, 10.0f},
        {ParamEqHighGain, 0.0f, [](const Instrument& v) { return v.eqRight().highGain(); }, 0.0f},
    };
    for (const Case& c : cases) {
        Instrument v;
        v.setParameter(c.index, c.x);
        // A float tolerance is allowed because the mapped values are products and sums of the
        // scaled input.
        EXPECT_FLOAT_EQ(c.read(v), c.expected) << "index " << c.index << " x " << c.x;
    }
}

// The filter type is set first, so the cutoff and resonance set after it reach filters that are
// already on.
TEST(InstrumentParameters, BothUnitsOfEachPairGetEverySetting)
{
    Instrument v;
    const std::pair<int32_t, float> settings[] = {
        {ParamFilterType, 0.5f}, {ParamCutoff, 0.3f},      {ParamResonance, 0.6f},  {ParamEqEnabled, 1.0f},
        {ParamEqLowSplit, 0.2f}, {ParamEqHighSplit, 0.7f}, {ParamEqLowGain, 0.15f}, {ParamEqMidGain, 0.05f},
        {ParamEqHighGain, 0.35f},
    };
    for (const auto& [index, x] : settings)
        v.setParameter(index, x);

    const ResonantFilter& fl = v.filterLeft();
    const ResonantFilter& fr = v.filterRight();
    EXPECT_EQ(fl.type(), FilterType::LowPass);
    EXPECT_EQ(fl.type(), fr.type());
    EXPECT_EQ(fl.cutoff(), fr.cutoff());
    EXPECT_EQ(fl.resonance(), fr.resonance());
    // The derived coefficients are compared as well as the inputs, so each filter must have
    // recomputed them and not only stored the cutoff.
    EXPECT_EQ(fl.b0(), fr.b0());
    EXPECT_EQ(fl.a1(), fr.a1());
    EXPECT_EQ(fl.a2(), fr.a2());
    // A zero b0 would let both filters agree trivially, so the coefficients must actually have
    // been computed.
    EXPECT_NE(fl.b0(), 0.0f);

    const ThreeBandEq& el = v.eqLeft();
    const ThreeBandEq& er = v.eqRight();
    EXPECT_EQ(el.enabled(), 1);
    EXPECT_EQ(el.enabled(), er.enabled());
    EXPECT_EQ(el.lowCoefficient(), er.lowCoefficient());
    EXPECT_EQ(el.highCoefficient(), er.highCoefficient());
    EXPECT_EQ(el.lowGain(), er.lowGain());
    EXPECT_EQ(el.midGain(), er.midGain());
    EXPECT_EQ(el.highGain(), er.highGain());
    // The high gain of 0.35 maps to 3.5 through the tenfold gain map.
    EXPECT_FLOAT_EQ(el.highGain(), 3.5f);
}

// Each level maps into its envelope's own range, and the sustain value lies between start and
// peak. For the amplitude envelope, the range 0 to 1.5 gives a peak of 1.5 and a sustain value of
// 0 + 0.8 × (1.5 - 0) = 1.2. For pitch, -48 + 0.5 × 96 = 0.
TEST(InstrumentParameters, EnvelopeLevelsMapThroughEachEnvelopesRange)
{
    Instrument v;
    v.setParameter(ParamAmpStartLevel, 0.0f);
    v.setParameter(ParamAmpPeakLevel, 1.0f);
    v.setParameter(ParamPitchStartLevel, 0.0f);
    v.setParameter(ParamPitchPeakLevel, 1.0f);
    EXPECT_EQ(v.ampEnvelope().startValue(), 0.0f);
    EXPECT_EQ(v.ampEnvelope().peakValue(), 1.5f);
    EXPECT_EQ(v.ampEnvelope().sustainValue(), 1.2f);
    EXPECT_EQ(v.pitchEnvelope().startValue(), -48.0f);
    EXPECT_EQ(v.pitchEnvelope().peakValue(), 48.0f);
    EXPECT_EQ(v.pitchEnvelope().sustainValue(), 0.0f); // the default pitch sustain of one half
}

TEST(InstrumentParameters, CutoffReachesTheFiltersOnlyWhenTheMappedValueChanges)
{
    Instrument v;
    v.setParameter(ParamFilterType, 0.5f);
    v.setParameter(ParamCutoff, 0.25f);
    // The mapped cutoff is kept so the later steps can tell whether the filters were handed it
    // again.
    const float mapped = v.cutoff();
    EXPECT_EQ(v.filterLeft().cutoff(), mapped);

    // Detune the filters behind the instrument's back: an unchanged value must
    // not be handed on again, so they keep the detuned cutoff.
    v.filterLeft().setCutoff(500.0f);
    v.filterRight().setCutoff(500.0f);
    const float b0 = v.filterLeft().b0();
    // The same normalised value maps to the stored cutoff, so nothing is forwarded and the 500 Hz
    // cutoff and its b0 survive.
    v.setParameter(ParamCutoff, 0.25f);
    EXPECT_EQ(v.filterLeft().cutoff(), 500.0f);
    EXPECT_EQ(v.filterRight().cutoff(), 500.0f);
    EXPECT_EQ(v.filterLeft().b0(), b0);

    // A changed value reaches both filters, and so does the old one after it.
    v.setParameter(ParamCutoff, 0.5f);
    EXPECT_NE(v.cutoff(), mapped);
    EXPECT_EQ(v.filterLeft().cutoff(), v.cutoff());
    EXPECT_EQ(v.filterRight().cutoff(), v.cutoff());
    v.setParameter(ParamCutoff, 0.25f);
    EXPECT_EQ(v.filterLeft().cutoff(), mapped);
    EXPECT_EQ(v.filterRight().cutoff(), mapped);

    // A NaN never compares equal, so it is handed on each time it is set.
    v.setParameter(ParamCutoff, NaN);
    // The filters receive the NaN as well, which shows the forwarding test is a plain inequality.
    EXPECT_TRUE(std::isnan(v.filterLeft().cutoff()));
    EXPECT_TRUE(std::isnan(v.cutoff()));
}

// The instrument is on the heap so its full byte image can be copied and compared, with a waveform
// and volume set first so the image is not the default one.
TEST(InstrumentParameters, IndicesOutsideTheTableChangeNothing)
{
    auto v = std::make_unique<Instrument>();
    v->setParameter(ParamOsc1Waveform, 0.5f);
    v->setMasterVolume(0.5f);
    // A byte snapshot catches changes to any member, including members without an accessor.
    std::vector<unsigned char> before(sizeof(Instrument));
    std::memcpy(before.data(), v.get(), sizeof(Instrument));
    // The indices cover the first one past the table, further positive values, small and large
    // negatives and the int32 minimum, so a lower bound must be checked as well as an upper one.
    for (const int32_t index : {int32_t{ParamCount}, 36, -1, -35, 1000, std::numeric_limits<int32_t>::min()}) {
        for (const float x : {0.0f, 0.3f, 1.0f}) {
            v->setParameter(index, x);
            EXPECT_EQ(std::memcmp(before.data(), v.get(), sizeof(Instrument)), 0) << "index " << index;
        }
    }
}

} // namespace
