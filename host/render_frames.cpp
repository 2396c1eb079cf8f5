#include "host/render_frames.h"

#include "audio/wave_stream.h"
#include "host/frame_conversion.h"
#include "sequencer/song_player.h"

SongPlayer* songPlayer = nullptr;
WaveStream* songOutput = nullptr;
std::atomic<int32_t> songFinished{0};
int32_t songEndFrame = 0;

namespace {
float mixLeft[MixSamples];
float mixRight[MixSamples];
}  // namespace

void renderFrames(int16_t* frames, int32_t count)
{
    const bool more = songPlayer->render(mixLeft, mixRight, count);
    if (more)
        songEndFrame = songOutput->framesWritten() + count;
    convertFrames(mixLeft, mixRight, frames, count);
    // Stored on every call, after the block is in the ring.
    songFinished = more ? 0 : 1;
}
