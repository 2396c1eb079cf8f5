#pragma once

#include "sequencer/song_event.h"

#include <cstdint>

class Instrument;
struct ChainLane;
class Pattern;
class TrackRouting;
struct NoteCell;

// The synthesiser's top object: owns the song model, the compiled event list,
// one instrument per song instrument and the play position. render walks the
// event list in list order, splits each block at the events that fall inside
// it and fills the stretches between them with the mixed instruments.
class SongPlayer {
public:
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

    // Compiles the loaded song into the event list and puts playback at its
    // start.
    void compileEvents();
    // Stores the event behind the last one, unless the list is full.
    void appendEvent(const SongEvent& event);
    // The three steps of an arpeggio (effect 0) on one row, when the cell asks
    // for them.
    void addArpeggio(const NoteCell& cell, int32_t rowStart, int32_t instrument, int32_t note, float velocity);

    float sampleRate() const { return sampleRate_; }
    uint32_t scratchSize() const { return scratchSize_; }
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

private:
    void releaseSong();
    void dispatch(const SongEvent& event);
    void mixVoices(float* left, float* right, int32_t length);
    void mixVoicesSideBySide(float* left, float* right, int32_t length);

    float sampleRate_ = 0.0f;
    uint32_t scratchSize_ = 0;
    float* scratchLeft_ = nullptr;
    float* scratchRight_ = nullptr;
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
    ChainLane* chainLanes_ = nullptr;     // two per instrument, allocated with them
    TrackRouting* routing_ = nullptr;
    int32_t patternCount_ = 0;
    Pattern* patterns_ = nullptr;         // CountedArray
    int32_t orderCount_ = 0;
    int32_t* orderList_ = nullptr;
    uint32_t floatsRead_ = 0;
};
