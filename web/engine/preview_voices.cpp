/*
 * Plays preview notes on a fixed ring of Count voices: each start takes the next voice in turn,
 * cutting off whatever it held. start sets the voice up from the instrument's row in the stream
 * and records the note and instrument per voice in held_ and playing_. release and setParameter
 * find voices only through those records. addInto renders just the voices still sounding, in
 * pieces of PieceFrames, through the shared noise_ sequence, and mixes them into the caller's
 * buffers.
 */
#include "web/engine/preview_voices.h"

#include "base/numeric.h"
#include "sequencer/instrument_settings.h"

namespace {

// The notes an instrument plays.
constexpr int32_t HighestNote = 127;
// A cell's loudest velocity.
constexpr int32_t FullVelocity = 128;

} // namespace

bool PreviewVoices::start(const float* stream, int32_t instrument, int32_t note, int32_t velocity)
{
    // A velocity below NoVelocity or above 128 is refused before any voice is touched, so a failed
    // start leaves the ring as it was.
    if (note < 0 || note > HighestNote || velocity < NoVelocity || velocity > FullVelocity)
        return false;
    InstrumentSettings settings;
    // A failed read returns before next_ moves, so no voice is used up.
    if (!settings.read(stream, instrument))
        return false;
    Instrument& voice = voices_[next_];
    settings.applyTo(voice);
    voice.noteOn(note, VelocityGain(velocity));
    held_[next_] = note;
    playing_[next_] = instrument;
    // With Count 4, a fifth note takes voice 0 again and replaces its held note and instrument.
    next_ = (next_ + 1) % Count;
    return true;
}

bool PreviewVoices::release(int32_t note)
{
    bool released = false;
    // Every voice holding the note is released, since the same note may have been started on
    // several voices.
    for (int32_t v = 0; v < Count; ++v) {
        if (held_[v] == note) {
            voices_[v].noteOff();
            held_[v] = NoNote;
            released = true;
        }
    }
    return released;
}

void PreviewVoices::setParameter(int32_t instrument, int32_t parameter, float value)
{
    for (int32_t v = 0; v < Count; ++v)
        if (playing_[v] == instrument)
            voices_[v].setParameter(parameter, value);
}

bool PreviewVoices::sounding(int32_t voice) const
{
    const Instrument& v = voices_[voice];
    return v.note() >= 0 && v.ampEnvelope().stage() != EnvelopeStage::Off;
}

bool PreviewVoices::addInto(float* left, float* right, int32_t frames)
{
    bool sounded = false;
    // For 2500 frames, the pieces are 1024, 1024 and 452 frames long.
    for (int32_t start = 0; start < frames; start += PieceFrames) {
        const int32_t length = frames - start < PieceFrames ? frames - start : PieceFrames;
        for (int32_t v = 0; v < Count; ++v) {
            if (!sounding(v))
                continue;
            voices_[v].render(pieceLeft_, pieceRight_, length, noise_);
            for (int32_t i = 0; i < length; ++i) {
                left[start + i] += pieceLeft_[i];
                right[start + i] += pieceRight_[i];
            }
            sounded = true;
        }
    }
    // The clamp runs only when a voice sounded; otherwise the caller's samples stay untouched.
    if (sounded) {
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = Clamp(left[i], -1.0f, 1.0f);
            right[i] = Clamp(right[i], -1.0f, 1.0f);
        }
    }
    return sounded;
}
