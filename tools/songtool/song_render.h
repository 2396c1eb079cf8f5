#pragma once

#include "dsp/engine_constants.h"
#include "sequencer/song_player.h"

#include <cstdint>
#include <limits>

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

// The same, passing on only the frames from .. to - 1 of that whole render.
// The synthesiser's state depends on everything before, so the blocks before
// from are rendered too, exactly as above, and dropped: the frames passed on
// are bit for bit those of the whole render. Returns the frames passed on.
template <class Sink>
int64_t RenderRange(SongPlayer& player, int64_t from, int64_t to, Sink&& sink)
{
    float left[BlockFrames];
    float right[BlockFrames];
    int64_t start = 0;
    int64_t frames = 0;
    while (start < to && player.render(left, right, BlockFrames)) {
        const int64_t end = start + BlockFrames;
        if (end > from) {
            const int32_t first = from > start ? static_cast<int32_t>(from - start) : 0;
            const int32_t last = to < end ? static_cast<int32_t>(to - start) : BlockFrames;
            sink(static_cast<const float*>(left + first), static_cast<const float*>(right + first), last - first);
            frames += last - first;
        }
        start = end;
    }
    return frames;
}

constexpr int64_t WholeSong = std::numeric_limits<int64_t>::max();
