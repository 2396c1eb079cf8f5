#pragma once

#include "instrument/instrument.h"

#include <cstdint>
#include <vector>

// Shared helpers of the instrument tests.

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders count samples into buffers prefilled with a marker value, so that a
// sample render fails to write shows up. The voice draws from noise on.
inline Stereo RenderBlock(Instrument& voice, int32_t count, NoiseSource& noise)
{
    Stereo out{std::vector<float>(count, 7.0f), std::vector<float>(count, 7.0f)};
    voice.render(out.left.data(), out.right.data(), count, noise);
    return out;
}

// For voices whose noise the test does not follow: each call draws from the
// start of a sequence.
inline Stereo RenderBlock(Instrument& voice, int32_t count)
{
    NoiseSource noise;
    return RenderBlock(voice, count, noise);
}

// A voice whose output is exactly the first oscillator's sample: level 1,
// phase 0, no second oscillator, amplitude 1 throughout (start 0, peak and
// sustain at 1 with zero attack and decay), master volume 1, every other
// stage at its default (off).
inline void MakeUnityVoice(Instrument& voice)
{
    voice.setParameter(ParamOsc1Level, 1.0f);
    voice.setParameter(ParamOsc1Phase, 0.5f);
    voice.setParameter(ParamOsc2Level, 0.0f);
    voice.setParameter(ParamAmpStartLevel, 0.0f);
    voice.setParameter(ParamAmpPeakLevel, 2.0f / 3.0f);
    voice.setParameter(ParamAmpSustain, 1.0f);
    voice.setMasterVolume(1.0f);
}
