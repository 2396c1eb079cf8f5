// The embedded song of a player built without one (tarvelune-nosong, which
// songtool pack appends songs to): none, so that a packed player carries only
// the song packed into it.

#include "song/song_stream.h"

#include <cstdint>

extern const unsigned char EmbeddedSong[] = {0};
extern const uint32_t EmbeddedSongBytes = 0;
