#pragma once

#include "sequencer/song_player.h"

#include <cstdint>

// A scope on one voice of a song as it plays: the last Frames samples (the
// left channel) that the chosen instrument's voice rendered, before the mix
// adds them up. It sits in the player's seat for a voice renderer
// (SongPlayer::setVoiceRenderer) and declines every piece, so the player
// mixes each as it does without one, bit for bit; when offered the next
// piece, or told the block is finished, it copies the last piece's output
// from the voice, where the chain left it. Nothing is allocated.
class VoiceScope final : public SongPlayer::VoiceRenderer {
public:
    static constexpr int32_t Frames = 1024;

    // The instrument watched from the next piece on; -1 (the default), or
    // one the song has not: none, and nothing is copied.
    void choose(int32_t instrument) { instrument_ = instrument; }
    int32_t chosen() const { return instrument_; }

    bool renderPiece(SongPlayer& player, float* left, float* right, int32_t length) override;
    void finish() override;

    // The last Frames samples the voice rendered, the oldest first, into out;
    // zeros where it was silent or not watched.
    void copyLast(float* out) const;
    // Samples kept since the start: with rewind, where a block rendered
    // again (a live session's change, PlaybackSession::setParameterFromHere)
    // writes over what it rendered before.
    int64_t written() const { return written_; }
    void rewind(int64_t written);
    // Silence all through, and nothing pending.
    void clear();

private:
    void capture();

    SongPlayer* player_ = nullptr;   // the player of the piece pending
    int32_t pending_ = 0;            // its length; 0: none
    int32_t instrument_ = -1;
    int64_t written_ = 0;
    float ring_[Frames] = {};        // sample n at n % Frames
};
