#pragma once

#include "dsp/engine_constants.h"
#include "sequencer/song_player.h"

#include <cstdint>

// Renders a loaded song block by block, as the player host does, up to and
// including the block in which render returns true for the last time (the one
// that dispatches the final event); the silent block after it is not passed
// on. sink(left, right, frames) sees each block. Returns the frames rendered.
template <class Sink>
int64_t RenderBlocks(SongPlayer& player, Sink&& sink)
{
    float left[BlockFrames];
    float right[BlockFrames];
    int64_t frames = 0;
    while (player.render(left, right, BlockFrames)) {
        sink(static_cast<const float*>(left), static_cast<const float*>(right), BlockFrames);
        frames += BlockFrames;
    }
    return frames;
}
