#include "sequencer/voice_mixer.h"

#include "base/engine_constants.h"
#include "instrument/instrument.h"
#include "instrument/instrument_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int32_t Voices = 4;

struct Mixed {
    std::vector<uint32_t> bits;   // left then right of each piece, as float bits
    int32_t noiseSeed = 0;
};

// Voices that draw noise (added, and blended into a resonant filter), a
// voice that never sounds and a plain one, mixed in pieces of assorted
// lengths with a release on the way; with lanes the mixer may run their
// chains side by side.
Mixed Mix(bool lanes)
{
    Instrument voices[Voices];
    const std::vector<std::pair<int32_t, float>> settings[Voices] = {
        {{ParamNoiseLevel, 0.4f}, {ParamNoiseMode, 0.0f}, {ParamOsc1Waveform, 0.5f}},
        {},
        {{ParamNoiseLevel, 0.6f}, {ParamNoiseMode, 0.5f}, {ParamFilterType, 0.5f}, {ParamCutoff, 0.2f},
         {ParamResonance, 0.9f}, {ParamAmpRelease, 0.02f}},
        {{ParamOsc2Level, 0.8f}, {ParamEqEnabled, 1.0f}, {ParamEqHighGain, 0.9f}},
    };
    for (int32_t i = 0; i < Voices; ++i) {
        // Audible: the envelope's levels are 0 until set.
        voices[i].setParameter(ParamAmpPeakLevel, 1.0f);
        voices[i].setParameter(ParamAmpSustain, 0.7f);
        for (const auto& [index, x] : settings[i])
            voices[i].setParameter(index, x);
        voices[i].setMasterVolume(0.5f);
        if (i != 1)
            voices[i].noteOn(40 + 7 * i, 0.9f);
    }
    VoiceMixer mixer(MixSamples);
    if (lanes)
        mixer.prepare(Voices);
    NoiseSource noise;
    Mixed out;
    int32_t piece = 0;
    for (const int32_t length : {882, 1, 37, MixSamples, 500, 882, 3}) {
        if (++piece == 4)
            voices[2].noteOff();
        std::vector<float> left(static_cast<size_t>(length)), right(left);
        mixer.mix(voices, Voices, noise, left.data(), right.data(), length);
        for (const std::vector<float>* channel : {&left, &right}) {
            const size_t at = out.bits.size();
            out.bits.resize(at + channel->size());
            std::memcpy(&out.bits[at], channel->data(), channel->size() * sizeof(float));
        }
    }
    out.noiseSeed = noise.seed();
    return out;
}

// With lanes the voices' chains run side by side; without, each voice renders
// whole in turn. Both mix the same bits, clamped, and draw the same noise.
TEST(VoiceMixer, SideBySideAndOneAtATimeMixTheSameBits)
{
    const Mixed sideBySide = Mix(true);
    const Mixed oneAtATime = Mix(false);
    ASSERT_EQ(sideBySide.bits.size(), oneAtATime.bits.size());
    EXPECT_EQ(std::memcmp(sideBySide.bits.data(), oneAtATime.bits.data(), sideBySide.bits.size() * 4), 0);
    EXPECT_EQ(sideBySide.noiseSeed, oneAtATime.noiseSeed);
    EXPECT_NE(sideBySide.noiseSeed, NoiseSource::InitialSeed);
    bool sounded = false;
    for (const uint32_t b : sideBySide.bits) {
        float x;
        std::memcpy(&x, &b, 4);
        ASSERT_TRUE(x >= -1.0f && x <= 1.0f);
        sounded = sounded || x != 0.0f;
    }
    EXPECT_TRUE(sounded);
}

} // namespace
