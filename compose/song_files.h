#pragma once

#include "compose/made_file.h"
#include "song/song_file.h"

#include <cstddef>
#include <string>
#include <vector>

// Song files as the tools read and write them, songtool and the web build
// alike.

// The fault of a song file read (song/song_file.h) as one line, after the
// file's name as songtool names it (none for an empty name); empty without a
// fault.
std::string FaultLine(const std::string& name, const SongFile& file);

// A copy of a player with a song's pack in it, what songtool pack writes:
// for a program (platform windows32, windows64 or linux) the pack past its
// image, for the page (web) the pack in its song element, a song either
// carried before, even a damaged one, replaced. player: the file's bytes,
// named playerName ahead of what is wrong with them (no program, or one for
// another platform; no page a song fits in). pack: BuildPack's bytes (empty: it had no memory to encode the song).
MadeFile PackIntoPlayer(const std::string& platform, const std::string& playerName, const unsigned char* player,
                        size_t size, const std::vector<unsigned char>& pack);
