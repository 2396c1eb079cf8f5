#pragma once

#include <optional>
#include <string>

// What songtool audition is given besides the preset.
struct AuditionOptions {
    std::string notes = "A2 C3 E3 A3";
    int bpm = 120;
    std::optional<int> length;   // rows in all; by default each note has PhraseRowsPerNote
    bool loop = false;
    bool watch = false;
    std::string output;          // render to this file instead of playing; empty: play
    std::string format;
    int threads = 1;
};

// songtool audition: a phrase of notes on the preset's instrument, played as
// play plays a song or rendered as render renders one. Returns the exit code
// or throws ToolError.
int RunAudition(const std::string& preset, const AuditionOptions& options);
