// The session as songtool and the web engine use it, beyond the player's
// path (playback_session.cpp: loadWithoutTimeline, take): loads and seeks
// whose voices have room to grow, the song replaced while it plays, and
// takeInto, which may loop an order position. A unit of its own, so that the
// player links nothing of it, nor of what it calls.

#include "playback/playback_session.h"

#include <cstring>

bool PlaybackSession::load(const float* stream)
{
    stream_ = stream;
    reload();
    rewind(false);
    stopFrame_ = WholeSong;
    timeline_.release();
    return player_.song().eventCount() > 0 && timeline_.build(player_.song());
}

void PlaybackSession::reload()
{
    player_.noise() = NoiseSource();
    player_.loadWithRoom(stream_);
}

void PlaybackSession::seek(int32_t frame)
{
    // A song of which nothing was rendered since its load is at its start
    // already, and the load is the dear part.
    if (player_.samplesRendered() > 0)
        reload();
    rewind(false);
    seekTarget_ = frame;
}

bool PlaybackSession::replaceSong(const float* stream)
{
    // Only load and seek give the voices room to grow into.
    if (!timeline_.built())
        return false;
    if (seekTarget_ >= 0) {
        // The blocks a seek renders silently are the new song's, from its
        // start.
        const int32_t target = seekTarget_;
        stream_ = stream;
        reload();
        rewind(false);
        seekTarget_ = target;
    } else {
        player_.replaceSong(stream_, stream);
        stream_ = stream;
        finished_ = carryUsed_ == BlockFrames && player_.playPosition() >= player_.song().eventCount();
    }
    // The timeline is the new song's whatever it holds, so that a caller can
    // replace it again, with the song before, say.
    return timeline_.build(player_.song()) && player_.song().eventCount() > 0;
}

int32_t PlaybackSession::takeInto(float* left, float* right, int32_t count, int32_t loopOrder)
{
    int32_t done = 0;
    const float* fromLeft = nullptr;
    const float* fromRight = nullptr;
    while (done < count) {
        const int32_t most = loopOrder == NoLoop ? count - done : turnLoop(loopOrder, count - done);
        const int32_t n = take(fromLeft, fromRight, most);
        if (n == 0)
            break;
        std::memcpy(left + done, fromLeft, static_cast<size_t>(n) * sizeof(float));
        std::memcpy(right + done, fromRight, static_cast<size_t>(n) * sizeof(float));
        done += n;
    }
    return done;
}

int32_t PlaybackSession::turnLoop(int32_t order, int32_t most)
{
    if (order < 0 || order >= timeline_.orders() || seekTarget_ >= 0 || finished_)
        return most;
    const int32_t start = timeline_.startOf(order);
    const int32_t end = timeline_.endOf(order);
    // An order position without frames has nothing to loop, and one that
    // playback is past is not reached.
    if (end <= start || frame_ > end)
        return most;
    if (frame_ == end) {
        player_.moveTo(start);
        frame_ = start;
        carryUsed_ = BlockFrames;
    }
    // The block that reaches the end stops there, at the carry's end, where
    // take hands it out from.
    const int32_t toEnd = end - frame_;
    if (carryUsed_ == BlockFrames && toEnd < BlockFrames &&
        player_.render(carryLeft_[0] + (BlockFrames - toEnd), carryRight_[0] + (BlockFrames - toEnd), toEnd))
        carryUsed_ = BlockFrames - toEnd;
    return most < toEnd ? most : toEnd;
}
