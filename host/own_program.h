#pragma once

#include <cstdint>

#include "song/song_file.h"

// Every byte of the running program's own file (one implementation per
// platform), so the player can see what song it carries. In malloc'd memory,
// which the holder frees.
struct OwnProgram {
    unsigned char* bytes = nullptr;
    uint64_t size = 0;
};

// False, with a reason, when the file cannot be found or read.
bool readOwnProgram(OwnProgram& program, char* reason, uint32_t reasonBytes);

// Finds the image of a program of this platform's format, which the
// player's own file is (song/program_image.h: FindPeImage on Windows,
// FindElfImage elsewhere), so that the player carries no other's reader.
extern const ProgramImageFinder FindOwnImage;
