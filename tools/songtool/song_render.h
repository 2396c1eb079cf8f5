#pragma once

#include "base/engine_constants.h"
#include "sequencer/song_player.h"

#include <cstdint>
#include <limits>

constexpr int64_t WholeSong = std::numeric_limits<int64_t>::max();

// Lets render return before a voice renderer has finished a block, for as
// long as it lives; every block is finished when it ends.
class OverlappingBlocks {
public:
    explicit OverlappingBlocks(SongPlayer& player) : player_(player) { player_.setOverlapBlocks(true); }
    ~OverlappingBlocks()
    {
        player_.finishRendering();
        player_.setOverlapBlocks(false);
    }
    OverlappingBlocks(const OverlappingBlocks&) = delete;
    OverlappingBlocks& operator=(const OverlappingBlocks&) = delete;

private:
    SongPlayer& player_;
};

// Renders a loaded song block by block, as the player host does, up to and
// including the block in which render returns true for the last time (the one
// that dispatches the final event); the silent block after it is not passed
// on. sink(left, right, frames) sees the frames from .. to - 1 of that whole
// render. The synthesiser's state depends on everything before, so the blocks
// before from are rendered too and dropped: the frames passed on are bit for
// bit those of the whole render. Returns the frames passed on.
// Each block is passed on once the next has been rendered: a voice renderer
// may still be finishing a block's last pieces when render returns, and the
// next block's rendering overlaps them.
template <class Sink>
int64_t RenderRange(SongPlayer& player, int64_t from, int64_t to, Sink&& sink)
{
    float left[2][BlockFrames];
    float right[2][BlockFrames];
    const OverlappingBlocks overlap(player);
    int64_t start = 0;
    int64_t frames = 0;
    const auto pass = [&](int32_t b) {
        const int64_t end = start + BlockFrames;
        if (end > from) {
            const int32_t first = from > start ? static_cast<int32_t>(from - start) : 0;
            const int32_t last = to < end ? static_cast<int32_t>(to - start) : BlockFrames;
            sink(static_cast<const float*>(left[b] + first), static_cast<const float*>(right[b] + first),
                 last - first);
            frames += last - first;
        }
        start = end;
    };
    int32_t current = 0;
    bool pending = false;
    while (start + (pending ? BlockFrames : 0) < to && player.render(left[current], right[current], BlockFrames)) {
        if (pending)
            pass(1 - current);
        pending = true;
        current = 1 - current;
    }
    player.finishRendering();
    if (pending)
        pass(1 - current);
    return frames;
}

// The whole song: every block passed on. Returns the frames rendered.
template <class Sink>
int64_t RenderBlocks(SongPlayer& player, Sink&& sink)
{
    return RenderRange(player, 0, WholeSong, sink);
}
