#include "host/render_frames.h"

#include "audio/wave_stream.h"
#include "dsp/numeric.h"
#include "sequencer/song_player.h"

SongPlayer* songPlayer = nullptr;
WaveStream* songOutput = nullptr;
std::atomic<int32_t> songFinished{0};
int32_t songEndFrame = 0;

namespace {
float mixLeft[MixSamples];
float mixRight[MixSamples];

int16_t toSample(float sample)
{
    double x = static_cast<double>(sample) * static_cast<double>(OutputGain);
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    // The low 16 bits of the truncated value; a NaN sample truncates to
    // INT32_MIN, whose low bits are silence.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt(x * 32767.0))));
}
}  // namespace

void convertFrames(const float* left, const float* right, int16_t* frames, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        frames[2 * i] = toSample(left[i]);
        frames[2 * i + 1] = toSample(right[i]);
    }
}

void renderFrames(int16_t* frames, int32_t count)
{
    const bool more = songPlayer->render(mixLeft, mixRight, count);
    if (more)
        songEndFrame = songOutput->framesWritten() + count;
    convertFrames(mixLeft, mixRight, frames, count);
    // Stored on every call, after the block is in the ring.
    songFinished = more ? 0 : 1;
}
