#pragma once

#include "sequencer/song_event.h"

#include <cstdint>

class Instrument;
class Pattern;
class TrackRouting;
struct NoteCell;

// The master volume a song's load gives each of its voices.
constexpr float LoadedVoiceVolume = 0.5f;

// A song ready to play: the model load reads from a stream (timing, one
// instrument per song instrument, track routing, patterns, order list) and
// the event list compiled from it. The player walks the list and drives the
// instruments; the rest stays as load left it until the next load.
class CompiledSong {
public:
    CompiledSong();
    ~CompiledSong();
    CompiledSong(const CompiledSong&) = delete;
    CompiledSong& operator=(const CompiledSong&) = delete;

    // Builds the model from a stream and compiles it for sampleRate. The
    // stream is trusted: its counts are followed without a length check, so a
    // stream from outside must be validated first. A second load releases the
    // previous song.
    void load(const float* stream, float sampleRate);
    // Frees the model and empties the event list.
    void release();
    // Takes the model and events of a stream (trusted) as load does, but
    // keeps the instruments that both songs have, in place, with all their
    // state: each takes the values of its new row that differ from those of
    // its row in previous, the stream the song was loaded from (still in
    // place). Instruments past the old count are new; those past the new
    // count go. The instruments must be ones replace made (none at all the
    // first time): only those have room to grow into.
    void replace(const float* previous, const float* stream, float sampleRate);

    // Compiles the loaded song into the event list at sampleRate.
    void compileEvents(float sampleRate);
    // Stores the event behind the last one, unless the list is full.
    void appendEvent(const SongEvent& event);
    // The three steps of an arpeggio (effect 0) on one row, when the cell asks
    // for them.
    void addArpeggio(const NoteCell& cell, int32_t rowStart, int32_t instrument, int32_t note, float velocity);

    int32_t eventCount() const { return eventCount_; }
    const SongEvent* events() const { return events_; }
    int32_t tempo() const { return tempo_; }
    int32_t rowsPerBeat() const { return rowsPerBeat_; }
    int32_t thirdTimingValue() const { return thirdTimingValue_; }
    float secondsPerRow() const { return secondsPerRow_; }
    int32_t samplesPerRow() const { return samplesPerRow_; }
    int32_t trackCount() const { return trackCount_; }
    int32_t instrumentCount() const { return instrumentCount_; }
    int32_t patternCount() const { return patternCount_; }
    int32_t orderCount() const { return orderCount_; }
    const Instrument* instruments() const { return instruments_; }
    Instrument* instruments() { return instruments_; }
    const TrackRouting* routing() const { return routing_; }
    const Pattern* patterns() const { return patterns_; }
    const int32_t* orderList() const { return orderList_; }
    // The pattern playback starts in: the first order entry's, or 0 without
    // any (the list then holds only the end marker, at sample 0).
    int32_t firstPattern() const { return orderCount_ > 0 ? orderList_[0] : 0; }
    // Floats the last load consumed from its stream.
    uint32_t floatsRead() const { return floatsRead_; }

private:
    class Loader;     // the stream's visitor that builds the model
    class Replacer;   // the Loader, keeping the instruments

    int32_t eventCount_ = 0;
    SongEvent* events_ = nullptr;   // MaxEvents events by value, allocated once
    int32_t tempo_ = 0;
    int32_t rowsPerBeat_ = 0;
    int32_t thirdTimingValue_ = 0;
    float secondsPerRow_ = 0.0f;
    int32_t samplesPerRow_ = 0;
    int32_t trackCount_ = 0;
    int32_t instrumentCount_ = 0;
    Instrument* instruments_ = nullptr;   // CountedArray
    TrackRouting* routing_ = nullptr;
    int32_t patternCount_ = 0;
    Pattern* patterns_ = nullptr;         // CountedArray
    int32_t orderCount_ = 0;
    int32_t* orderList_ = nullptr;
    uint32_t floatsRead_ = 0;
};
