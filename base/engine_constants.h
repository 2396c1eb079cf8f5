#pragma once

#include <cstdint>

// The engine's fixed figures. The player takes no configuration: its rate,
// block and buffer sizes are part of the program, each named once: the
// engine's here, the output ring's with the wave stream (audio/wave_stream.h).

// Hz. The output device plays at this rate, every voice and equaliser
// computes at it and the event list stamps sample times in it.
constexpr int32_t SampleRate = 44100;
// The same rate as the float the signal units and the player compute with.
constexpr float SampleRateHz = static_cast<float>(SampleRate);

// Frames the output asks for at a time: 20 ms, short enough that a block is
// rendered well within the time one block plays.
constexpr int32_t BlockFrames = SampleRate / 50;
static_assert(BlockFrames == 882, "a block is 20 ms");

// Samples per channel the player can mix in one render call: its scratch and
// mix buffers. A whole output block fits.
constexpr int32_t MixSamples = 2048;
static_assert(BlockFrames <= MixSamples, "one output block is one render call");

// Automation slots of a track: the entries of its routing map, and so the most
// curves one track of a pattern keeps.
constexpr int32_t CurveSlots = 14;

// π as the single-precision constant every π-based coefficient starts from.
constexpr float Pi = 3.1415927f;
// Radians per cycle of the sine oscillator; exactly 2 × Pi in float.
constexpr float TwoPi = 6.2831855f;
static_assert(TwoPi == 2.0f * Pi, "2π is Pi doubled");
