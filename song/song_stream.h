#pragma once

#include <cstdint>

// The embedded song: one flat array of 32-bit floats in the song stream
// format, read by SongPlayer::load.
extern const float SongStream[];
extern const uint32_t SongStreamFloats;   // number of floats in SongStream
