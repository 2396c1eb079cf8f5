/*
 * Loads a stream without a timeline, puts the session back at the song's start, and hands out
 * frames from a carried block that the player renders whole. rewind resets every position field
 * that take reads. take renders a new block only once the carry is spent, then clamps each slice
 * to the caller's limit and to the stop frame.
 */
#include "playback/playback_session.h"

#include "base/numeric.h"

#include <cstring>

bool PlaybackSession::loadWithoutTimeline(const float* stream)
{
    stream_ = stream;
    rewind(true);
    stopFrame_ = WholeSong;
    timeline_.release();
    // An empty event list means the load ran out of memory.
    return player_.song().eventCount() > 0;
}

void PlaybackSession::rewind(bool reload)
{
    if (reload) {
        player_.noise() = NoiseSource();
        player_.load(stream_);
    }
    // A fully used carry makes the next take render a fresh block before it hands anything out.
    carryUsed_ = BlockFrames;
    frame_ = 0;
    seekTarget_ = -1;
    seekBlockEnd_ = 0;
    finished_ = false;
}

int32_t PlaybackSession::take(const float*& left, const float*& right, int32_t most)
{
    if (finished_ || seekTarget_ >= 0)
        return 0;
    // For example, with the stop at 1000 and frame_ at 900, 100 frames are left.
    const int32_t beforeStop = stopFrame_ - frame_;
    if (beforeStop <= 0) {
        finished_ = true;
        return 0;
    }
    if (carryUsed_ == BlockFrames) {
        if (!player_.render(carryLeft_[0], carryRight_[0], BlockFrames)) {
            finished_ = true;
            return 0;
        }
        carryUsed_ = 0;
    }
    // If a block held 256 frames, with 200 used, most 100 and beforeStop 30, n goes 56, then 56,
    // then 30.
    int32_t n = BlockFrames - carryUsed_;
    if (n > most)
        n = most;
    if (n > beforeStop)
        n = beforeStop;
    left = carryLeft_[0] + carryUsed_;
    right = carryRight_[0] + carryUsed_;
    carryUsed_ += n;
    frame_ += n;
    return n;
}

void PlaybackSession::clearVoicePeaks()
{
    FillBytes(voicePeaks_, 0, sizeof voicePeaks_);
}
