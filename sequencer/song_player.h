#pragma once

#include "dsp/noise_source.h"
#include "sequencer/compiled_song.h"
#include "sequencer/song_event.h"
#include "sequencer/voice_mixer.h"

#include <cstdint>

// The synthesiser's top object, the sequencer: owns the compiled song, the
// mixer, the song's noise sequence and the play position. render walks the
// event list in list order, splits each block at the events that fall inside
// it, dispatches them to the song's instruments and fills the stretches
// between them with the instruments, which the VoiceMixer sums.
class SongPlayer {
public:
    // A tool's way to render the voices of a piece elsewhere, on other threads
    // (the player never sets one). renderSpan mixes a stretch in pieces of at
    // most pieceLength samples and offers each here first. A renderer that
    // takes it renders every voice's sources once, voice i with
    // Instrument::renderSources(length, starts[i]) from the starts of
    // planNoise (on any thread, under the calling thread's SSE control bits),
    // gathers their chain lanes in index order into a PieceChains, whose mix
    // finishes the piece into left and right, leaves the player's noise() at
    // starts[instrumentCount] and returns true: the mix is then the one
    // renderSpan makes, bit for bit. Returning false, with nothing changed,
    // leaves the piece to renderSpan. It may run the mix later, while the
    // player goes on to the next pieces (the lanes keep the chain settings as
    // they were); finish waits for every piece it took.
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

    // Loads and compiles the song of a stream (CompiledSong::load, which
    // trusts the stream) and puts playback at its start. A second load
    // releases the previous song and plays the new one from its start.
    void load(const float* stream);

    // As load, the voices in a block with room for as many as any song may
    // have, so that replaceSong can add to them without moving them.
    void loadWithRoom(const float* stream);
    // Takes the song of a stream (trusted) while the old one plays, from the
    // next render on: the play position, the noise sequence and every voice
    // the songs share carry on (CompiledSong::replace; previous: the stream
    // playing, still in place), and the new events are dispatched from the
    // first at or after the samples rendered (moveTo). The song playing must
    // have come from loadWithRoom or replaceSong.
    void replaceSong(const float* previous, const float* stream);
    // Goes on from sample (0 or later) of the song, the voices as they are:
    // the next render starts there, with the first event at or after it, and
    // the row and pattern the markers before it leave, as a tracker jumps.
    void moveTo(int32_t sample);

    // Renders count samples (1 ... scratchSize) into each buffer, dispatching
    // the events that fall in the block. Returns false, with silent outputs and
    // no state change, once every event had been dispatched before the call.
    bool render(float* left, float* right, int32_t count);
    // Applies automation at the current row, then writes n mixed samples.
    void renderSpan(float* left, float* right, int32_t n);

    // Where each instrument's peak |sample| is raised as the pieces mixed
    // here are rendered (pieces a voice renderer takes are not measured), for
    // a meter: at least song().instrumentCount() floats, which the caller
    // reads and clears; null (the default) measures nothing.
    void setVoicePeaks(float* peaks) { mixer_.setVoicePeaks(peaks); }
    // Offers each piece to renderer first; null (the default) mixes every
    // piece here. The renderer must outlive its use.
    void setVoiceRenderer(VoiceRenderer* renderer) { voiceRenderer_ = renderer; }
    VoiceRenderer* voiceRenderer() const { return voiceRenderer_; }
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

    // Where playback stands in the song and its noise sequence: with the
    // voices' states, what a live session keeps before a block so as to
    // render it again from its start (restorePlace puts it back, for the
    // same song).
    struct Place {
        int32_t samplesRendered = 0;
        int32_t playPosition = 0;
        int32_t currentRow = 0;
        int32_t currentPattern = 0;
        NoiseSource noise;
    };
    Place place() const { return {samplesRendered_, playPosition_, currentRow_, currentPattern_, noise_}; }
    void restorePlace(const Place& place);

    // The song as load left it, and its instruments as playback drives them.
    const CompiledSong& song() const { return song_; }
    CompiledSong& song() { return song_; }

    float sampleRate() const { return sampleRate_; }
    uint32_t scratchSize() const { return mixer_.scratchSize(); }
    int32_t samplesRendered() const { return samplesRendered_; }
    int32_t playPosition() const { return playPosition_; }
    int32_t currentRow() const { return currentRow_; }
    int32_t currentPattern() const { return currentPattern_; }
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
    CompiledSong song_;
    int32_t samplesRendered_ = 0;
    int32_t playPosition_ = 0;
    int32_t currentRow_ = 0;
    int32_t currentPattern_ = 0;
    NoiseSource noise_;
    VoiceRenderer* voiceRenderer_ = nullptr;
    bool overlapBlocks_ = false;
};
