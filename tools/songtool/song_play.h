#pragma once

#include "tools/songtool/commands.h"

#include <functional>
#include <string>

struct SongSource;

// songtool play: the song through the default output, from --from to --to,
// with a status line and keys on a terminal; watch: reload the stream file
// when it changes. Returns the exit code or throws ToolError; a stop signal
// ends the process with 128 + its number.
int RunPlay(const std::string& stream, const PositionOptions& positions, bool watch);

// A song for play to play, from wherever it comes.
struct PlayInput {
    // Reads the song; reload: again after the watched file changed, when it
    // must not wait on what the name then stands for. Throws ToolError.
    std::function<SongSource(bool reload)> read;
    std::string watched;      // a file whose changes reload the song; empty: none
    bool loop = false;        // after the end, from the start again until quit
    // A reloaded song takes over where the next order position starts (the
    // sounding one plays out), rather than from the start of the one heard.
    bool reloadAtNextOrder = false;
};

// play for a song from elsewhere: the same status line, keys and reloads.
int RunPlayInput(const PlayInput& input, const PositionOptions& positions);
