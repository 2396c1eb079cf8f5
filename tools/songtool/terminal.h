#pragma once

#include <cstdint>

// The interactive terminal of songtool play: keys read without Enter, and
// stop signals that leave the terminal as it was found.

// Catches SIGINT, SIGTERM and SIGHUP: the handler puts the terminal back at
// once and records the signal for the main loop. Called before any other
// thread exists; the signals stay blocked in threads created until
// AcceptStopSignals, so only the main thread takes them.
void CatchStopSignals();
void AcceptStopSignals();

// The first stop signal caught, 0 before.
int StopSignal();

// Ends the process as the caught signal would have (status 128 + n), after
// the caller has stopped its output.
[[noreturn]] void DieOfStopSignal();

// Puts standard input, when it is a terminal, into non-canonical mode without
// echo; the old mode is restored by RestoreTerminal, at exit and by the
// signal handler. False when standard input is not a terminal or the process
// is not in its foreground.
bool EnterKeyMode();
void RestoreTerminal();

enum class Key { None, Pause, Previous, Next, Quit };

// The next key waiting on standard input, waiting at most timeoutMs for the
// first byte; Key::None when none came or it means nothing here.
Key ReadKey(int timeoutMs);
