#pragma once

#include <cstdint>

// The services the wave stream stands on: one looping wave-out device, one
// thread and plain sleeps. Exactly one implementation is linked into each
// program: Win32 (waveOut, CreateThread, Sleep), SDL2 with POSIX threads, or
// the test device whose play position a test drives.

struct WaveDevice;
struct WaveThread;

using WaveThreadRoutine = uint32_t (*)(void* argument);

// Room for the one-line reason a device could not be opened.
constexpr uint32_t WaveReasonBytes = 160;

// Opens the default output for 44,100 Hz, 16-bit, two-channel PCM without any
// notification mechanism. Null on failure, with the reason written to reason.
WaveDevice* openWaveDevice(char* reason, uint32_t reasonBytes);

// Hands the device the ring it loops over once started (waveOutPrepareHeader).
void prepareWaveRing(WaveDevice* device, void* ring, uint32_t ringBytes);

// Starts playing the ring from its first frame, looping until reset
// (waveOutWrite). The result is passed back for callers that want it.
int32_t startWaveLoop(WaveDevice* device);

// Frames played since the device was opened, counting on across loops.
uint32_t wavePlayedFrames(WaveDevice* device);

// Stops playback at once; nothing queued is played afterwards.
void resetWaveDevice(WaveDevice* device);

// Releases the device; the pointer is dead afterwards.
void closeWaveDevice(WaveDevice* device);

// Starts a thread running routine(argument) at once, asking for a raised
// priority where the system allows it (a refusal is ignored). Null when the
// thread cannot be created.
WaveThread* createWaveThread(WaveThreadRoutine routine, void* argument);

// Releases the thread's handle. Called only after the routine has signalled
// that it touches nothing more, so an implementation may also join it.
void releaseWaveThread(WaveThread* thread);

void sleepMilliseconds(uint32_t milliseconds);
