#pragma once

#include "base/numeric.h"

#include <cstdint>

// What a cell's fields hold where the stream gives nothing: a cell record
// writes them as they are, and the event compiler reads them back by name.
constexpr int32_t NoNote = -1;
constexpr int32_t ReleaseNote = -2;
constexpr int32_t NoInstrument = -1;
constexpr int32_t NoVelocity = -1;   // plays at full velocity
constexpr int32_t NoEffect = -1;

// One cell of a pattern: what a track does at a row.
struct NoteCell {
    int32_t note = NoNote;              // a note number, NoNote or ReleaseNote
    int32_t instrument = NoInstrument;  // an instrument index or NoInstrument
    int32_t velocity = NoVelocity;      // 0 ... 128 (divided by 128) or NoVelocity
    int32_t effect = NoEffect;          // an effect number (0: arpeggio) or NoEffect
    int32_t effectParam = 0;            // only where the effect is 0 or more
};

// A cell's velocity as the gain a note plays at: 0 ... 128 over 0 ... 1, and
// NoVelocity full.
inline float VelocityGain(int32_t velocity)
{
    return velocity == NoVelocity ? 1.0f : Lerp(static_cast<float>(velocity), 0.0f, 128.0f, 0.0f, 1.0f);
}
