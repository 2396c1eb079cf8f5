#include "host/render_frames.h"

#include "audio/wave_stream.h"
#include "base/numeric.h"
#include "host/frame_conversion.h"
#include "playback/playback_session.h"

WaveStream* songOutput = nullptr;
std::atomic<int32_t> songFinished{0};
int32_t songEndFrame = 0;

void renderFrames(void* session, int16_t* frames, int32_t count)
{
    // The stream asks for whole blocks from the song's start: each take is
    // the next block of the song, or nothing once it is over. The pointers
    // are set when it is a block.
    const float* left;
    const float* right;
    const bool more = static_cast<PlaybackSession*>(session)->take(left, right, count) > 0;
    if (more) {
        songEndFrame = songOutput->framesWritten() + count;
        convertFrames(left, right, frames, count);
    } else {
        FillBytes(frames, 0, static_cast<uint32_t>(count) * 2 * sizeof(int16_t));
    }
    // Stored on every call, after the block is in the ring.
    songFinished = more ? 0 : 1;
}
