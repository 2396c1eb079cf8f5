#pragma once

#include "dsp/noise_source.h"
#include "sequencer/song_event.h"
#include "sequencer/voice_mixer.h"

#include <cstdint>

class Instrument;
class Pattern;
class TrackRouting;
struct NoteCell;

// The synthesiser's top object: owns the song model, the compiled event list,
// one instrument per song instrument, the song's noise sequence and the play
// position. render walks the event list in list order, splits each block at
// the events that fall inside it and fills the stretches between them with
// the instruments, which its VoiceMixer sums.
class SongPlayer {
public:
    // A tool's way to render the voices of a piece elsewhere, on other threads
    // (the player never sets one). renderSpan mixes a stretch in pieces of at
    // most pieceLength samples; for each it first offers the piece here. A
    // renderer that takes it renders every voice once, voice i exactly as
    // renderVoice(i, length, starts[i], ...) with the starts of planNoise (on
    // any thread, under the calling thread's SSE control bits), adds
    // the voices into left and right with VoiceMixer::mixVoice in index
    // order, leaves the player's noise() at starts[instrumentCount] and
    // returns true: the mix is then the one renderSpan makes, bit for bit.
    // Returning false, with nothing changed, leaves the piece to renderSpan.
    // The renderer clamps the mix with VoiceMixer::clampMix. It may also
    // finish a piece it took later, on another thread; finish waits for every
    // piece it took. Until finish it uses its own copies of the voices' chain
    // settings and never touches what events and automation change, so the
    // player may go on to the next pieces meanwhile.
    class VoiceRenderer {
    public:
        virtual bool renderPiece(SongPlayer& player, float* left, float* right, int32_t length) = 0;
        virtual void finish() = 0;

    protected:
        ~VoiceRenderer() = default;
    };

    SongPlayer(float sampleRate, uint32_t scratchSize);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // Builds the song model from a stream and compiles it. The stream is
    // trusted: its counts are followed without a length check, so a stream
    // from outside must be validated first. A second load releases the
    // previous song.
    void load(const float* stream);

    // Renders count samples (1 ... scratchSize) into each buffer, dispatching
    // the events that fall in the block. Returns false, with silent outputs and
    // no state change, once every event had been dispatched before the call.
    bool render(float* left, float* right, int32_t count);
    // Applies automation at the current row, then writes n mixed samples.
    void renderSpan(float* left, float* right, int32_t n);

    // Offers each piece to renderer first; null (the default) mixes every
    // piece here. The renderer must outlive its use.
    void setVoiceRenderer(VoiceRenderer* renderer) { voiceRenderer_ = renderer; }
    // Whether render may return before the renderer has finished the block's
    // last pieces (false by default: render finishes them). With overlap,
    // a block is complete once the next render call returns or
    // finishRendering does; its buffers must stay put until then.
    void setOverlapBlocks(bool overlap) { overlapBlocks_ = overlap; }
    void finishRendering()
    {
        if (voiceRenderer_ != nullptr)
            voiceRenderer_->finish();
    }
    // The parts of a piece, for a VoiceRenderer. The longest piece renderSpan
    // mixes at a time.
    int32_t pieceLength() const { return mixer_.pieceLength(); }
    // Where each voice's noise draws start when the voices render length
    // samples one after another from noise(): starts[i] for voice i, and
    // starts[instrumentCount] where the last one ends. False, with starts
    // undefined, when a voice cannot tell its draws before rendering; the
    // piece must then be rendered in order.
    bool planNoise(int32_t length, NoiseSource* starts) const;
    // Renders length samples (1 ... pieceLength) of voice i into left and
    // right, drawing its noise from noise on. Voices are independent, so
    // different voices may render on different threads at once, each from
    // its own start.
    void renderVoice(int32_t i, int32_t length, NoiseSource noise, float* left, float* right);

    // Compiles the loaded song into the event list and puts playback at its
    // start.
    void compileEvents();
    // Stores the event behind the last one, unless the list is full.
    void appendEvent(const SongEvent& event);
    // The three steps of an arpeggio (effect 0) on one row, when the cell asks
    // for them.
    void addArpeggio(const NoteCell& cell, int32_t rowStart, int32_t instrument, int32_t note, float velocity);

    float sampleRate() const { return sampleRate_; }
    uint32_t scratchSize() const { return mixer_.scratchSize(); }
    int32_t samplesRendered() const { return samplesRendered_; }
    int32_t playPosition() const { return playPosition_; }
    int32_t eventCount() const { return eventCount_; }
    const SongEvent* events() const { return events_; }
    int32_t tempo() const { return tempo_; }
    int32_t rowsPerBeat() const { return rowsPerBeat_; }
    int32_t thirdTimingValue() const { return thirdTimingValue_; }
    float secondsPerRow() const { return secondsPerRow_; }
    int32_t samplesPerRow() const { return samplesPerRow_; }
    int32_t currentRow() const { return currentRow_; }
    int32_t currentPattern() const { return currentPattern_; }
    int32_t trackCount() const { return trackCount_; }
    int32_t instrumentCount() const { return instrumentCount_; }
    int32_t patternCount() const { return patternCount_; }
    int32_t orderCount() const { return orderCount_; }
    const Instrument* instruments() const { return instruments_; }
    Instrument* instruments() { return instruments_; }
    const TrackRouting* routing() const { return routing_; }
    const Pattern* patterns() const { return patterns_; }
    const int32_t* orderList() const { return orderList_; }
    // Floats the last load consumed from its stream.
    uint32_t floatsRead() const { return floatsRead_; }
    // The song's noise sequence: the next draw any voice makes. It starts
    // with the player and runs on across loads.
    const NoiseSource& noise() const { return noise_; }
    NoiseSource& noise() { return noise_; }

private:
    void releaseSong();
    void dispatch(const SongEvent& event);
    void applyAutomation();

    float sampleRate_ = 0.0f;
    VoiceMixer mixer_;
    int32_t samplesRendered_ = 0;
    int32_t eventCount_ = 0;
    SongEvent* events_ = nullptr;   // MaxEvents events by value, allocated once
    int32_t playPosition_ = 0;
    int32_t tempo_ = 0;
    int32_t rowsPerBeat_ = 0;
    int32_t thirdTimingValue_ = 0;
    float secondsPerRow_ = 0.0f;
    int32_t samplesPerRow_ = 0;
    int32_t currentRow_ = 0;
    int32_t currentPattern_ = 0;
    int32_t trackCount_ = 0;
    int32_t instrumentCount_ = 0;
    Instrument* instruments_ = nullptr;   // CountedArray
    TrackRouting* routing_ = nullptr;
    int32_t patternCount_ = 0;
    Pattern* patterns_ = nullptr;         // CountedArray
    int32_t orderCount_ = 0;
    int32_t* orderList_ = nullptr;
    uint32_t floatsRead_ = 0;
    NoiseSource noise_;
    VoiceRenderer* voiceRenderer_ = nullptr;
    bool overlapBlocks_ = false;
};
