#pragma once

#include <cstdint>

#include "audio/ring_reader.h"

// The Linux platform's output through a PulseAudio server (PipeWire's
// included) without SDL in between, so that the stream's buffer is ours to
// shape: the server asks for frames ten times a second rather than fifty.
// Only the Linux wave platform uses it.

struct PulseOutput;

// Connects to the default server and opens a paused stream of the ring's
// format that will read from reader. Null, with a one-line reason, when no
// server answers or it refuses the stream.
PulseOutput* openPulseOutput(RingReader* reader, char* reason, uint32_t reasonBytes);

// Starts taking frames from the reader's ring, which holds them by now.
void startPulseOutput(PulseOutput* output);

// True once the server has gone away or dropped the stream, with a one-line
// reason; the output takes no more frames then. Takes no lock.
bool pulseOutputFailed(PulseOutput* output, char* reason, uint32_t reasonBytes);

// Stops at once and drops what the server holds; the reader is not touched
// once this returns.
void stopPulseOutput(PulseOutput* output);

// Disconnects and releases the output; the pointer is dead afterwards.
void closePulseOutput(PulseOutput* output);
