#pragma once

#include <cstdint>
#include <vector>

// A song stream in few bytes, every float given back bit for bit (NaNs'
// payloads, negative zero, subnormals): what the player carries built in and
// what a version-2 pack holds (song/song_pack.h).
//
//   [u32 float count, little-endian][the token bytes, arithmetic-coded]
//
// Each float is one token byte b: below 255 the whole number b - 16 (-16 to
// 238, the counts, rows, notes, instruments and velocities most floats of a
// song are), where that number's float is the float's very bits; 255 for any
// other float, its four bytes following, most significant first. The tokens
// are coded bit by bit with the chances song/compact_song_model.h gives.
//
// The decoder is the player's: it allocates only through base/allocation.h,
// reads nothing past the bytes it is given, and writes no more floats than the
// header announces, which may not exceed what the stream validator allows.
// What it gives back is a stream like any other, for the validator to pass.

constexpr uint32_t CompactSongHeaderBytes = 4;

// The floats the header announces: from 1 to StreamValidator::MaxFloats, or 0
// with the reason (no header, no floats, too many).
uint32_t CompactSongFloats(const unsigned char* data, uint32_t size, char* reason, uint32_t reasonBytes);

// Decodes the floats CompactSongFloats announced into out. False, with a one-line
// reason, when the bytes end before the last float, go on after it, or there
// is no memory for the model (some 3.3 MB).
bool DecodeCompactSong(const unsigned char* data, uint32_t size, float* out, uint32_t floats, char* reason,
                       uint32_t reasonBytes);

// The compact bytes of a stream of floats, any floats (compact_song_writer.cpp,
// for songtool and the composer); empty when there is no memory for the model.
std::vector<unsigned char> EncodeCompactSong(const float* stream, uint32_t floats);
