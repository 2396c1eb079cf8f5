#pragma once

#include "dsp/noise_source.h"
#include "instrument/instrument.h"
#include "song/note_cell.h"

#include <cstdint>

// Notes a page plays on a song's instruments outside the song, as a piano
// key previews them: voices of their own, taken in turn, with a noise
// sequence of their own, so that the song's samples stay its own. Made with
// the song, so that starting a note allocates nothing.
class PreviewVoices {
public:
    static constexpr int32_t Count = 4;

    // Starts note (the stream's 0 ... 127) on the next voice in turn, set up
    // as the song's load sets up instrument (its row in stream, not what
    // automation has made of it), at velocity as a cell gives it (0 ... 128,
    // or NoVelocity: full). False, with nothing started, for an instrument
    // the stream has not, or a note or velocity out of range. It sounds from
    // the next render on.
    bool start(const float* stream, int32_t instrument, int32_t note, int32_t velocity);
    // Releases the voices holding note; false when none does.
    bool release(int32_t note);
    // Sets parameter of every voice that last started a note of instrument
    // to value (Instrument::setParameter), from the next render on.
    void setParameter(int32_t instrument, int32_t parameter, float value);
    // Adds the sounding voices' next frames (any number) into left and right
    // and clamps the sum to [-1, 1], as the song's mix is clamped. False,
    // with nothing touched, when none sounds: the song's samples then stay
    // as rendered, bit for bit.
    bool addInto(float* left, float* right, int32_t frames);

private:
    // What a voice renders at a time.
    static constexpr int32_t PieceFrames = 1024;

    bool sounding(int32_t voice) const;

    Instrument voices_[Count];
    int32_t held_[Count] = {NoNote, NoNote, NoNote, NoNote};   // each voice's note until it is released
    int32_t playing_[Count] = {-1, -1, -1, -1};                  // the instrument each voice was last set up as
    int32_t next_ = 0;                                         // the voice the next note takes
    NoiseSource noise_;
    float pieceLeft_[PieceFrames] = {};
    float pieceRight_[PieceFrames] = {};
};
