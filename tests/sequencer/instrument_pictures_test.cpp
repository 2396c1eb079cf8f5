// An instrument's pictures against the engine's own units: one oscillator
// cycle is the Oscillator's run for the same samples, bit for bit, and the
// filter's and equaliser's magnitudes are what the units do to a sine.

#include "sequencer/instrument_pictures.h"

#include "base/engine_constants.h"
#include "base/float_bits.h"
#include "instrument/instrument_parameters.h"
#include "tests/sequencer/song_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A song of one instrument whose row is row, and no notes.
StreamBuilder OneInstrument(const std::vector<float>& row)
{
    return SimpleSong(130, 8, {row}, 1, {{1, {}}}, {0});
}

std::vector<float> Constructed()
{
    std::vector<float> row;
    for (const ParameterInfo& info : InstrumentParameters)
        row.push_back(info.constructed);
    return row;
}

TEST(InstrumentPicture, AnOscillatorCycleIsTheOscillatorsRunForTheSameSamples)
{
    // Each waveform by its code's value, at a phase either side of 0.
    for (const float waveform : {0.1f, 0.45f, 0.8f, 1.0f}) {
        for (const float phase : {0.5f, 0.2f, 0.9f}) {
            for (const int32_t samples : {1, 7, 100, 441, 4096}) {
                std::vector<float> row = Constructed();
                row[ParamOsc2Waveform] = waveform;
                row[ParamOsc2Phase] = phase;
                const StreamBuilder song = OneInstrument(row);
                InstrumentPicture picture;
                ASSERT_TRUE(picture.read(song.data(), 0));
                std::vector<float> cycle(samples);
                std::vector<float> scratch(samples);
                ASSERT_TRUE(picture.oscillatorCycle(2, cycle.data(), scratch.data(), samples));

                const ParameterInfo& wave = InstrumentParameters[ParamOsc2Waveform];
                const ParameterInfo& offset = InstrumentParameters[ParamOsc2Phase];
                Oscillator unit(wave.code(waveform), offset.value(phase));
                unit.setSampleStep(1.0f / SampleRateHz);
                const std::vector<float> frequencies(samples, SampleRateHz / static_cast<float>(samples));
                std::vector<float> run(samples);
                unit.render(run.data(), frequencies.data(), samples, 0.0f);
                for (int32_t i = 0; i < samples; ++i)
                    ASSERT_EQ(FloatBits(cycle[i]), FloatBits(run[i])) << "waveform " << waveform << ", phase " << phase
                                                                      << ", " << samples << " samples, sample " << i;
            }
        }
    }
    InstrumentPicture picture;
    const StreamBuilder song = OneInstrument(Constructed());
    ASSERT_TRUE(picture.read(song.data(), 0));
    EXPECT_FALSE(picture.read(song.data(), 1)) << "no such instrument";
    float out[4];
    float scratch[4];
    EXPECT_FALSE(picture.oscillatorCycle(3, out, scratch, 4));
    EXPECT_FALSE(picture.oscillatorCycle(1, out, scratch, 0));
}

// The amplitude of the unit's steady answer to a sine at hz, by least
// squares against the sine and cosine over whole cycles after it settles.
template <class Unit>
double SineGain(Unit unit, double hz)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / SampleRate;
    const int32_t settle = 20000;
    const int32_t measured = 40000;
    double sine = 0.0;
    double cosine = 0.0;
    double weight = 0.0;
    for (int32_t n = 0; n < settle + measured; ++n) {
        const double out = unit.process(static_cast<float>(std::sin(w * n)));
        if (n >= settle) {
            sine += out * std::sin(w * n);
            cosine += out * std::cos(w * n);
            weight += std::sin(w * n) * std::sin(w * n);
        }
    }
    return std::sqrt(sine * sine + cosine * cosine) / weight;
}

TEST(InstrumentPicture, TheResponseIsWhatTheFilterAndEqualiserDoToASine)
{
    struct Setting {
        float filter, cutoff, resonance, eq, lowSplit, highSplit, lowGain, midGain, highGain;
    };
    const Setting settings[] = {
        {0.75f, 0.05f, 0.0f, 0.0f, 1.0f, 0.2f, 0.1f, 0.1f, 0.1f},   // low-pass at 1.1 kHz, flattest
        {0.75f, 0.2f, 0.8f, 0.0f, 1.0f, 0.2f, 0.1f, 0.1f, 0.1f},    // low-pass, resonant
        {1.0f, 0.1f, 0.5f, 0.0f, 1.0f, 0.2f, 0.1f, 0.1f, 0.1f},     // high-pass
        {0.0f, 0.1f, 0.5f, 1.0f, 0.3f, 0.2f, 0.4f, 0.05f, 0.2f},    // the equaliser alone
        {0.75f, 0.3f, 0.3f, 1.0f, 0.5f, 0.1f, 0.2f, 0.1f, 0.0f},    // both
    };
    for (const Setting& s : settings) {
        std::vector<float> row = Constructed();
        row[ParamFilterType] = s.filter;
        row[ParamCutoff] = s.cutoff;
        row[ParamResonance] = s.resonance;
        row[ParamEqEnabled] = s.eq;
        row[ParamEqLowSplit] = s.lowSplit;
        row[ParamEqHighSplit] = s.highSplit;
        row[ParamEqLowGain] = s.lowGain;
        row[ParamEqMidGain] = s.midGain;
        row[ParamEqHighGain] = s.highGain;
        const StreamBuilder song = OneInstrument(row);
        InstrumentPicture picture;
        ASSERT_TRUE(picture.read(song.data(), 0));
        for (const double hz : {40.0, 300.0, 1000.0, 2500.0, 6000.0, 15000.0}) {
            struct Chain {
                ResonantFilter filter;
                ThreeBandEq eq;
                float process(float x) { return eq.process(filter.process(x)); }
            };
            const double heard = SineGain(Chain{picture.filter(), picture.eq()}, hz);
            EXPECT_NEAR(picture.magnitude(hz), heard, 2e-3 * heard + 1e-6)
                << "filter " << s.filter << ", eq " << s.eq << " at " << hz << " Hz";
        }
    }
}

} // namespace
