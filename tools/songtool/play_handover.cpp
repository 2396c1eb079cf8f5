/*
 * Passes play states between the main thread and the output's render callback through atomic
 * slots: publish() puts a state in pending_, render() moves it to waiting_ and then to playing_,
 * and hands states back through discarded_ and retired_ for collect() to free. Each slot holds one
 * pointer, so render() moves a state only into an empty slot. Each rendered block is also logged
 * in a ring that heardAt() reads without locks.
 */
#include "tools/songtool/play_handover.h"

#include "host/frame_conversion.h"
#include "tools/songtool/terminal.h"

#include <algorithm>

namespace {

// How far the output runs ahead of what is heard: 0.4 s rather than the
// player's four, so that a key is heard soon after it is pressed.
constexpr int32_t AheadBlocks = 20;

// Largest absolute sample of one channel across count interleaved frames; widening to int32 lets
// -32768 become 32768.
int32_t Peak(const int16_t* frames, int32_t count, int channel)
{
    int32_t peak = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = frames[2 * i + channel];
        peak = std::max(peak, s < 0 ? -s : s);
    }
    return peak;
}

} // namespace

// Steps the session a block at a time until seekStep returns true, checking the stop signal before
// each step so a long seek can be cut short.
std::unique_ptr<PlayState> PreparePlay(SongSource source, int32_t frame, int32_t stopFrame, int32_t generation)
{
    auto s = std::make_unique<PlayState>();
    s->source = std::move(source);
    LoadSong(s->session, s->source);
    s->generation = generation;
    s->session.setStopFrame(stopFrame);
    s->session.seek(frame);
    for (;;) {
        if (StopSignal() != 0)
            return nullptr;
        if (s->session.seekStep(BlockFrames))
            return s;
    }
}

bool PlayHandover::start(std::unique_ptr<PlayState> first, char* reason, uint32_t reasonBytes)
{
    // playing_ must be set before the output starts, since the callback may run at once.
    playing_ = first.release();
    if (output_.start(&PlayHandover::renderFrames, this, reason, reasonBytes, AheadBlocks))
        return true;
    delete playing_;
    playing_ = nullptr;
    return false;
}

void PlayHandover::stop()
{
    // The output stops first, so the callback touches no slot while the states are freed.
    output_.stop();
    delete pending_.exchange(nullptr);
    collect();
    delete playing_;
    playing_ = nullptr;
    delete waiting_;
    waiting_ = nullptr;
}

void PlayHandover::publish(std::unique_ptr<PlayState> state)
{
    // A state still pending was never seen by the callback, so it is freed here.
    delete pending_.exchange(nullptr);
    collect();
    pending_.store(state.release());
}

void PlayHandover::collect()
{
    delete retired_.exchange(nullptr);
    delete discarded_.exchange(nullptr);
}

void PlayHandover::renderFrames(void* handover, int16_t* frames, int32_t count)
{
    static_cast<PlayHandover*>(handover)->render(frames, count);
}

void PlayHandover::takeOver()
{
    // Callers check that retired_ is empty, so no earlier state is overwritten unfreed.
    retired_.store(playing_);
    playing_ = waiting_;
    waiting_ = nullptr;
    songEndStreamFrame_.store(-1);
    takenGeneration_.store(playing_->generation);
}

// A new state is taken over only when the previous handed-back one has been
// collected, so the hand-back slot never holds two; likewise a waiting state
// is replaced only when the last one replaced has been collected.
void PlayHandover::render(int16_t* frames, int32_t count)
{
    if (discarded_.load() == nullptr) {
        PlayState* next = pending_.exchange(nullptr);
        if (next != nullptr) {
            discarded_.store(waiting_);
            waiting_ = next;
        }
    }
    // A state with no take-over frame replaces the playing one at this block's start.
    if (waiting_ != nullptr && waiting_->takeOverAt < 0 && retired_.load() == nullptr)
        takeOver();
    int32_t startFrame = playing_->session.frame();
    const bool pause = paused_.load();
    int32_t done = 0;
    if (!pause) {
        // Due within this stretch: the old song up to the frame, the new one
        // from there.
        if (waiting_ != nullptr && waiting_->takeOverAt >= 0 && retired_.load() == nullptr) {
            // Example: the old song at frame 700, due at 1000, count 800: 300 old frames, then the
            // new song fills the other 500.
            const int32_t before = waiting_->takeOverAt - playing_->session.frame();
            if (before > 0)
                done = playing_->session.takeInto(mixLeft_, mixRight_, std::min(count, before));
            if (playing_->session.frame() >= waiting_->takeOverAt || playing_->session.finished()) {
                takeOver();
                startFrame = playing_->session.frame();
            }
        }
        done += playing_->session.takeInto(mixLeft_ + done, mixRight_ + done, count - done);
    }
    const PlayState& s = *playing_;
    renderedFrame_.store(s.session.frame());
    // Paused blocks, and the tail after a song runs out, are silence.
    std::fill(mixLeft_ + done, mixLeft_ + count, 0.0f);
    std::fill(mixRight_ + done, mixRight_ + count, 0.0f);
    convertFrames(mixLeft_, mixRight_, frames, count);
    // framesWritten() is this block's first stream frame (log numbers the block from it), so
    // adding done gives the frame just past the song; it is set once per take-over.
    if (s.session.finished() && songEndStreamFrame_.load() < 0)
        songEndStreamFrame_.store(output_.framesWritten() + done);
    log(s, startFrame, frames, count, pause, done);
}

void PlayHandover::log(const PlayState& s, int32_t startFrame, const int16_t* frames, int32_t count, bool pause,
                       int32_t done)
{
    const int32_t block = output_.framesWritten() / BlockFrames;
    const PlaybackPlace place = s.session.timeline().placeAt(startFrame);
    BlockEntry& e = blockLog_[block % RingBlocks];
    e.tag.store(-1);
    e.frame.store(startFrame);
    e.endFrame.store(s.session.timeline().endFrame());
    e.order.store(place.order);
    e.pattern.store(place.pattern);
    e.row.store(place.row);
    e.peaks.store(Peak(frames, count, 0) << 16 | Peak(frames, count, 1));
    e.generation.store(s.generation);
    e.paused.store(pause);
    // Finished only when this block holds no frame of the song.
    e.finished.store(s.session.finished() && done == 0);
    e.tag.store(block);
}

std::optional<Heard> PlayHandover::heardAt(uint32_t played) const
{
    const int32_t block = static_cast<int32_t>(played / BlockFrames);
    const BlockEntry& e = blockLog_[block % RingBlocks];
    if (e.tag.load() != block)
        return std::nullopt;
    Heard h;
    h.frame = e.frame.load();
    h.endFrame = e.endFrame.load();
    h.order = e.order.load();
    h.pattern = e.pattern.load();
    h.row = e.row.load();
    const int32_t peaks = e.peaks.load();
    h.peakLeft = peaks >> 16;
    h.peakRight = peaks & 0xffff;
    h.generation = e.generation.load();
    h.paused = e.paused.load();
    h.finished = e.finished.load();
    // A changed tag means the callback rewrote the entry during the reads.
    if (e.tag.load() != block)
        return std::nullopt;
    // Adds the offset within the block, e.g. 100 frames past the block's start adds 100; a paused
    // or finished block did not move.
    if (!h.paused && !h.finished)
        h.frame += played % BlockFrames;
    return h;
}
