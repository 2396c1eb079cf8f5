#pragma once

#include <cstdint>

// The embedded song, as the score writes it (song/data/song_stream.cpp): the
// stream's compact bytes (song/compact_song.h). A player built without a song
// of its own, for songtool pack to start from, links song/data/no_song.cpp
// instead, where there are none.
extern const unsigned char EmbeddedSong[];
extern const uint32_t EmbeddedSongBytes;   // 0: no embedded song

// The embedded song's floats in the song stream format, read by
// SongPlayer::load: decoded at the first call and kept until the program
// ends (songtool, the tests and the web engine; the player decodes its own at
// start). Null, and 0 floats, only where there is no memory to decode them.
const float* SongStream();
uint32_t SongStreamFloats();
