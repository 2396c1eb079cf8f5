/*
 * Watches one instrument's voice without changing the mix. Each offered piece is declined and only
 * noted. The previous piece's chain output is copied into a ring when the next piece arrives or
 * the block finishes.
 */
#include "playback/voice_scope.h"

#include "instrument/instrument.h"

#include <cstring>

bool VoiceScope::renderPiece(SongPlayer& player, float*, float*, int32_t length)
{
    // Copies the previous piece first, before the player renders this one over the chain buffers.
    capture();
    if (instrument_ >= 0) {
        player_ = &player;
        pending_ = length;
    }
    return false;
}

void VoiceScope::finish()
{
    capture();
}

// The chains run in place: once the player has mixed a piece, each voice's
// output is in its chain buffer until its next piece.
void VoiceScope::capture()
{
    const int32_t length = pending_;
    pending_ = 0;
    if (length <= 0 || player_ == nullptr)
        return;
    const CompiledSong& song = player_->song();
    const Instrument* voice = instrument_ >= 0 && instrument_ < song.instrumentCount()
                                  ? song.instruments() + instrument_
                                  : nullptr;
    const bool heard = voice != nullptr && voice->sounding() && voice->hasWorkBuffers();
    const float* samples = heard ? voice->chainLeft() : nullptr;
    for (int32_t i = 0; i < length; ++i)
        ring_[(written_ + i) % Frames] = samples != nullptr ? samples[i] : 0.0f;
    written_ += length;
}

void VoiceScope::copyLast(float* out) const
{
    // Starting at written_ % Frames, the oldest slot, gives the samples oldest first.
    for (int32_t i = 0; i < Frames; ++i)
        out[i] = ring_[(written_ + i) % Frames];
}

void VoiceScope::rewind(int64_t written)
{
    // Only moves back; a negative count or one not below written_ is ignored.
    if (written >= 0 && written < written_)
        written_ = written;
}

void VoiceScope::clear()
{
    pending_ = 0;
    written_ = 0;
    std::memset(ring_, 0, sizeof ring_);
}
