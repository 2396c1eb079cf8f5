#pragma once

#include "sequencer/song_player.h"

#include <cstdint>

class Instrument;
class VoiceScope;

// What a live session keeps of its song before each block it renders into
// its carry (the web engine's session: the player and songtool keep none),
// so that a change made while the block is handed out is heard from the
// next frame (PlaybackSession::setParameterFromHere): every voice's state
// but its work buffers, where playback stood, the noise sequence, and where
// the block lies. Keeping allocates nothing; reserve makes the room first.
class SessionSnapshot {
public:
    SessionSnapshot() = default;
    ~SessionSnapshot();
    SessionSnapshot(const SessionSnapshot&) = delete;
    SessionSnapshot& operator=(const SessionSnapshot&) = delete;

    // Room for the states of voices voices (allocates; the room only
    // grows); false when the memory cannot be had. A song with more voices
    // than the room is not kept.
    bool reserve(int32_t voices);
    // A scope whose samples are put back with the rest (null: none).
    void attach(VoiceScope* scope) { scope_ = scope; }

    // Keeps the state of player before it renders the block that goes into
    // the carry from carryOffset on, whose first frame is the song frame
    // frame, of the song loaded from stream.
    void keep(const SongPlayer& player, int32_t carryOffset, int32_t frame, const float* stream);
    // Nothing kept: for a caller that replaced the song or sought since, so
    // that no state of the song before is put back.
    void forget() { kept_ = false; }

    // Whether the state kept is the one before the block in the carry, with
    // carryUsed of its frames handed out, frame the song frame of the next.
    bool holds(const SongPlayer& player, int32_t carryUsed, int32_t frame, const float* stream) const;
    // Where the kept block begins in the carry.
    int32_t carryOffset() const { return carryOffset_; }
    // Puts the state kept back into player (its song's, as holds tells).
    void restore(SongPlayer& player) const;

private:
    Instrument* voices_ = nullptr;   // CountedArray of room_ voices, each with a one-sample work buffer
    int32_t room_ = 0;
    int32_t count_ = 0;              // the voices kept
    SongPlayer::Place place_;
    int32_t carryOffset_ = 0;
    int32_t frame_ = 0;
    const float* stream_ = nullptr;
    int64_t scopeWritten_ = 0;
    VoiceScope* scope_ = nullptr;
    bool kept_ = false;
};
