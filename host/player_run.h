#pragma once

#include <cstdint>

#include "base/engine_constants.h"

constexpr char ConsoleTitle[] = "lumbrisk - tarvelune... press X in the title bar to exit";

// After the end of the song the device plays this much of the silence behind
// it before it is reset, so the output's own buffers, downstream of the
// position the device reports, have let the last notes out: on Linux a
// stream the sound server keeps within 350 ms of the listener (250 ms after
// SDL's own buffer, where SDL plays).
constexpr int32_t DrainTailFrames = SampleRate / 2;  // 0.5 s

// A device whose position stops moving for this long is taken as gone.
constexpr int32_t DrainStallMs = 2000;

// A device whose position stands still this long while the song plays has
// stopped without saying so (under Wine a sound server that went away leaves
// the wave-out device silent and answering as usual), and playback ends with
// status 1. Far longer than the stalls a busy machine or a paused sound server
// recover from.
constexpr int32_t OutputStallMs = 10000;

// Plays the song stream once through the default output: loads it, starts the
// stream, shows the title (ConsoleTitle for the built-in song), waits for the end (or a quit request), lets the
// device play everything rendered up to the end, stops. Returns the exit
// status: 0 when played or asked to quit, 1 (after a line on stderr) when the
// output cannot be started or fails for good while it plays.
int32_t playSong(const float* stream, const char* title = ConsoleTitle);

// Writes "tarvelune: what: reason" as one line on stderr.
void sayError(const char* what, const char* reason);

// Writes "tarvelune: line" as one line on stderr.
void sayLine(const char* line);
