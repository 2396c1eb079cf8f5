#pragma once

#include <cstdint>

// The host's few services besides audio, one implementation per platform:
// the console title, the main thread's waiting pass, stop requests and the
// process exit.

// Called before the output threads are started: threads created from here on
// leave stop requests (Ctrl+C, termination) to the main thread.
void deferStopRequests();

// Called on the main thread once the output threads exist: from here on its
// waiting passes take stop requests.
void acceptStopRequests();

void showConsoleTitle(const char* title);

// Puts back the title that showConsoleTitle replaced, where that is possible.
void restoreConsoleTitle();

// A clock that only moves forward, in milliseconds from an arbitrary start:
// how long the device's position has stood still. The platform's own clock,
// not std::chrono's, whose library part would bring the C++ runtime's
// exception support into the Windows player.
int64_t monotonicMilliseconds();

// One pass of the main thread's wait for the song-finished flag. Nonzero when
// the program is asked to quit.
int32_t pollMainLoop();

// Ends the process with status; a caught stop signal ends it with that
// signal's conventional status instead.
[[noreturn]] void exitProcess(int32_t status);
