#pragma once

#include "base/engine_constants.h"

#include <atomic>
#include <cstdint>

class WaveStream;

// The player's share of the process-wide state. The session given to the
// callback and songEndFrame belong to whichever thread renders (the main
// thread while the ring is pre-rendered, the writer afterwards); songFinished
// is shared.
extern WaveStream* songOutput;             // read inside the callback only
extern std::atomic<int32_t> songFinished;  // 1 once the session reported the song over
// The stream position just past the last block that still held song: the
// whole song has been heard once the device has played up to here. Valid once
// songFinished is 1.
extern int32_t songEndFrame;

// The render callback of the wave stream: the next block of the
// PlaybackSession given as its context.
void renderFrames(void* session, int16_t* frames, int32_t count);
