#pragma once

#include <string>

// What songtool pack was given; empty strings for options left out.
struct PackOptions {
    std::string stream;     // the song (a stream or a packed player); empty: the embedded song
    std::string output;
    std::string platform;   // windows32, windows64, linux or web; empty: from the output's extension
    std::string title;
    bool titleGiven = false;
    std::string player;     // the player to copy; empty: the one beside songtool
};

// Writes a copy of the player with the song packed past its image (for the
// web, a copy of the player page with the song in its song element),
// replacing any song the player carried. Returns the exit code or throws
// ToolError.
int RunPack(const PackOptions& options);

// The platform a pack is for: the one named, else windows32 for an output
// ending in .exe, web for one ending in .html and linux for any other.
std::string ResolvePlatform(const std::string& output, const std::string& platform);
