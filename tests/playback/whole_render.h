#pragma once

// The player host's whole render of a song and a session's frames, as float
// bits, for the session's tests.

#include "base/engine_constants.h"
#include "base/float_bits.h"
#include "playback/playback_session.h"
#include "sequencer/song_player.h"

#include <cstdint>
#include <vector>

// Left and right of each frame as float bits: equal only when bit for bit.
using Frames = std::vector<uint32_t>;

inline void Append(Frames& out, const float* left, const float* right, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        out.push_back(FloatBits(left[i]));
        out.push_back(FloatBits(right[i]));
    }
}

// The whole render as the player host makes it.
inline Frames WholeRender(const std::vector<float>& stream)
{
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(stream.data());
    float left[BlockFrames];
    float right[BlockFrames];
    Frames out;
    while (player.render(left, right, BlockFrames))
        Append(out, left, right, BlockFrames);
    return out;
}

// The frames from .. to - 1 of a render.
inline Frames Part(const Frames& whole, int64_t from, int64_t to)
{
    return Frames(whole.begin() + 2 * from, whole.begin() + 2 * to);
}

// Takes the rest of the session's song in slices of the sizes given, by turns.
inline Frames TakeRest(PlaybackSession& session, const std::vector<int32_t>& sizes)
{
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    Frames out;
    for (size_t turn = 0;; ++turn) {
        const int32_t size = sizes[turn % sizes.size()];
        const int32_t n = session.takeInto(left.data(), right.data(), size);
        Append(out, left.data(), right.data(), n);
        if (n < size)
            return out;
    }
}
