/*
 * Holds copies of the voice states, the player's place and the block's position, so a block can be
 * rendered again. reserve sizes the room ahead of time, keep copies into it, holds checks whether
 * the copy matches the carry now playing, and restore writes it back.
 */
#include "playback/session_snapshot.h"

#include "base/allocation.h"
#include "instrument/instrument.h"
#include "playback/voice_scope.h"

SessionSnapshot::~SessionSnapshot()
{
    CountedArray<Instrument>::destroy(voices_);
}

bool SessionSnapshot::reserve(int32_t voices)
{
    if (voices <= room_)
        return true;
    // Cleared before the old voices go, so a failed allocation leaves nothing kept and room 0.
    kept_ = false;
    CountedArray<Instrument>::destroy(voices_);
    room_ = 0;
    voices_ = CountedArray<Instrument>::create(voices);
    if (voices_ == nullptr)
        return false;
    // The states alone: a kept voice never renders.
    for (int32_t i = 0; i < voices; ++i)
        voices_[i].setBufferLength(1);
    room_ = voices;
    return true;
}

void SessionSnapshot::keep(const SongPlayer& player, int32_t carryOffset, int32_t frame, const float* stream)
{
    const CompiledSong& song = player.song();
    // A song with more instruments than the room is simply not kept.
    kept_ = song.instrumentCount() <= room_;
    if (!kept_)
        return;
    count_ = song.instrumentCount();
    for (int32_t i = 0; i < count_; ++i)
        voices_[i].copyStateFrom(song.instruments()[i]);
    place_ = player.place();
    carryOffset_ = carryOffset;
    frame_ = frame;
    stream_ = stream;
    // Recorded so that restore can rewind the scope and the block rendered again overwrites its
    // own samples.
    scopeWritten_ = scope_ != nullptr ? scope_->written() : 0;
}

bool SessionSnapshot::holds(const SongPlayer& player, int32_t carryUsed, int32_t frame, const float* stream) const
{
    // For example, kept at carry offset 0 and frame 1024, then 100 frames handed out: 1124 - (100
    // - 0) = 1024, so it holds.
    return kept_ && stream == stream_ && player.song().instrumentCount() == count_ && carryUsed >= carryOffset_ &&
           frame - (carryUsed - carryOffset_) == frame_;
}

void SessionSnapshot::restore(SongPlayer& player) const
{
    player.restorePlace(place_);
    Instrument* const voices = player.song().instruments();
    for (int32_t i = 0; i < count_; ++i)
        voices[i].copyStateFrom(voices_[i]);
    if (scope_ != nullptr)
        scope_->rewind(scopeWritten_);
}
