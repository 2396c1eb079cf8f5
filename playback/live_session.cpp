// The session as songtool and the web engine use it, beyond the player's
// path (playback_session.cpp: loadWithoutTimeline, take): loads and seeks
// whose voices have room to grow, the song replaced while it plays, takeInto,
// which may loop an order position, and a live session's parameter changed
// from the next frame on. A unit of its own, so that the player links
// nothing of it, nor of what it calls.

#include "playback/playback_session.h"

#include "instrument/instrument.h"
#include "playback/session_snapshot.h"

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

bool PlaybackSession::seekStep(int32_t maxFrames, SessionSnapshot* keep)
{
    int64_t frames = 0;
    while (seekTarget_ >= 0 && (frames == 0 || frames + BlockFrames <= maxFrames)) {
        // The block the seek arrives in is the carry.
        if (keep != nullptr && seekTarget_ < seekBlockEnd_ + BlockFrames)
            keep->keep(player_, 0, seekBlockEnd_, stream_);
        if (!player_.render(carryLeft_[0], carryRight_[0], BlockFrames)) {
            finished_ = true;
            frame_ = seekTarget_;
            seekTarget_ = -1;
            break;
        }
        frames += BlockFrames;
        seekBlockEnd_ += BlockFrames;
        if (seekTarget_ < seekBlockEnd_) {
            carryUsed_ = seekTarget_ - (seekBlockEnd_ - BlockFrames);
            frame_ = seekTarget_;
            seekTarget_ = -1;
            clearVoicePeaks();
        }
    }
    return seekTarget_ < 0;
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

int32_t PlaybackSession::takeInto(float* left, float* right, int32_t count, int32_t loopOrder,
                                  SessionSnapshot* keep)
{
    int32_t done = 0;
    const float* fromLeft = nullptr;
    const float* fromRight = nullptr;
    while (done < count) {
        const int32_t most = loopOrder == NoLoop ? count - done : turnLoop(loopOrder, count - done, keep);
        // take renders the next block into the carry now.
        if (keep != nullptr && carryUsed_ == BlockFrames && seekTarget_ < 0 && !finished_)
            keep->keep(player_, 0, frame_, stream_);
        const int32_t n = take(fromLeft, fromRight, most);
        if (n == 0)
            break;
        std::memcpy(left + done, fromLeft, static_cast<size_t>(n) * sizeof(float));
        std::memcpy(right + done, fromRight, static_cast<size_t>(n) * sizeof(float));
        done += n;
    }
    return done;
}

int32_t PlaybackSession::turnLoop(int32_t order, int32_t most, SessionSnapshot* keep)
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
    if (carryUsed_ == BlockFrames && toEnd < BlockFrames) {
        if (keep != nullptr)
            keep->keep(player_, BlockFrames - toEnd, frame_, stream_);
        if (player_.render(carryLeft_[0] + (BlockFrames - toEnd), carryRight_[0] + (BlockFrames - toEnd), toEnd))
            carryUsed_ = BlockFrames - toEnd;
    }
    return most < toEnd ? most : toEnd;
}

int32_t PlaybackSession::setParameterFromHere(SessionSnapshot& snapshot, int32_t instrument, int32_t parameter,
                                              float value)
{
    CompiledSong& song = player_.song();
    const bool voice = instrument >= 0 && instrument < song.instrumentCount();
    if (seekTarget_ >= 0 || finished_ || carryUsed_ == BlockFrames ||
        !snapshot.holds(player_, carryUsed_, frame_, stream_)) {
        if (voice)
            song.instruments()[instrument].setParameter(parameter, value);
        return seekTarget_ >= 0 ? seekTarget_ : finished_ ? frame_ : frame_ + (BlockFrames - carryUsed_);
    }
    // The block again from where it began, up to the next frame handed out,
    // into the other carry, which only renderRange uses: those frames were
    // heard already.
    snapshot.restore(player_);
    const int32_t heard = carryUsed_ - snapshot.carryOffset();
    if (heard > 0)
        player_.render(carryLeft_[1], carryRight_[1], heard);
    if (voice)
        song.instruments()[instrument].setParameter(parameter, value);
    float* const left = carryLeft_[0] + carryUsed_;
    float* const right = carryRight_[0] + carryUsed_;
    const int32_t rest = BlockFrames - carryUsed_;
    // Past the song's last event render mixes nothing more; the voices sound
    // on to the block's end, as in the block first rendered.
    if (!player_.render(left, right, rest))
        player_.renderSpan(left, right, rest);
    return frame_;
}
