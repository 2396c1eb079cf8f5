#pragma once

#include <cstdint>

// The services the wave stream stands on: one audio output that loops over a
// ring of frames, one thread, a wake-up it sleeps on and plain sleeps. Exactly
// one implementation is linked into each program: the player's platform
// (wave_platform_win32.cpp or wave_platform_sdl.cpp), or the test device whose
// play position a test drives. Only openWaveDevice, createWaveThread and
// createWaveWake can fail; every other call is relied on to do what it says,
// except that a device may later fail for good (waveDeviceFailed).

struct WaveDevice;
struct WaveThread;
struct WaveWake;

using WaveThreadRoutine = uint32_t (*)(void* argument);

// Room for the one-line reason a device could not be opened.
constexpr uint32_t WaveReasonBytes = 160;

// Opens the default audio output for SampleRate Hz, 16-bit, two-channel PCM,
// little-endian and interleaved with the left sample first. Nothing is played
// until startWaveLoop. Null on failure, with a one-line reason written to
// reason.
WaveDevice* openWaveDevice(char* reason, uint32_t reasonBytes);

// Hands the device the ring it will loop over: ringBytes bytes of whole
// frames, which stay where they are until the device is closed. The device
// only reads the ring; the caller may rewrite frames already played.
void prepareWaveRing(WaveDevice* device, void* ring, uint32_t ringBytes);

// Starts playing the ring from its first frame and goes on round it, from
// the end back to the start without a gap, until the device is reset. The
// result is passed back for callers that want it.
int32_t startWaveLoop(WaveDevice* device);

// Frames played since the device was opened, counting on across loops of the
// ring; it never decreases. The device reads a frame counted here again only
// when the ring comes round to it, so the caller may rewrite it meanwhile.
uint32_t wavePlayedFrames(WaveDevice* device);

// True once the device has failed for good (its sound server gone, the
// hardware removed), with a one-line reason written to reason: its position
// will not move again. A stall that may pass is not a failure. Never blocks;
// called by the thread that owns the stream while it plays.
bool waveDeviceFailed(WaveDevice* device, char* reason, uint32_t reasonBytes);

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

// Pauses the calling thread for about that many milliseconds; other threads
// run meanwhile.
void sleepMilliseconds(uint32_t milliseconds);

// A wake-up that one thread sleeps on and another raises, so that a long sleep
// can be cut short. Null when it cannot be had.
WaveWake* createWaveWake();

// Raises the wake-up: the thread waiting on it returns at once, or its next
// wait does. Never blocks.
void raiseWaveWake(WaveWake* wake);

// Pauses the calling thread until the wake-up is raised or about that many
// milliseconds have passed, whichever comes first, and lowers it again. Only
// one thread waits on a wake-up.
void waitWaveWake(WaveWake* wake, uint32_t milliseconds);

// Releases the wake-up; nobody waits on it any more.
void destroyWaveWake(WaveWake* wake);
