#pragma once

#include "compose/preset_library.h"
#include "compose/song_writer.h"
#include "midi/midi_file.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// How a MIDI file becomes a song (ImportMidi, midi_import.h).
struct MidiImportOptions {
    int32_t rowsPerBeat = 8;
    int32_t patternRows = 0;                    // 0: four 4/4 bars, 16 beats
    std::map<int32_t, std::string> instruments; // channel 1 ... 16 -> preset
    std::map<int32_t, std::string> drums;       // drum note on channel 10 -> preset
    std::set<std::string> library;              // the library's preset names, which a track's name may give
};

// The octave code a preset's row sets its first oscillator to (the
// constructed one where the row stops short of it), by which notes move.
int32_t FirstOscillatorOctave(const std::vector<float>& row);

// The library preset a General MIDI program plays with (program 0 ... 127),
// and the one a drum note of channel 10 does.
const char* ProgramPreset(int32_t program);
const char* DrumPreset(int32_t note);

// The steps ImportMidi (midi_import.h) takes, in order, each on what the
// ones before made: the file's events timed, its notes read, the notes put
// on rows, a preset chosen per channel, the notes placed on monophonic
// voices, the voices' cells written and the rows cut into patterns.
namespace midi_import {

constexpr int32_t Channels = 16;
constexpr int32_t Keys = 128;
constexpr int32_t DrumChannel = 9;        // channel 10 as musicians count
constexpr int32_t MaxVoicesPerChannel = 16;
constexpr int32_t HighestNote = 127;      // the highest stream note an instrument plays

// One channel event in playing order: by tick, then track and file order.
// A release pairs with the key's oldest sounding note, so a note that starts
// and ends on one tick is a short note, and a file that starts a key again
// before releasing it on the same tick releases the older one.
struct Timed {
    int64_t tick;
    int32_t track;
    int32_t index;
    const MidiEvent* event;

    bool operator<(const Timed& other) const;
};

// The file's channel events in playing order, where it ends and its tempo.
struct TimedEvents {
    std::vector<Timed> events;
    int64_t endTick = 0;                  // the last track's end
    const MidiEvent* firstTempo = nullptr;   // the earliest tempo event, if any
    int64_t tempoChanges = 0;             // tempo events after it of another tempo
};

TimedEvents TimeEvents(const MidiFile& file);

// The song's tempo in BPM: the first tempo event's, 120 without one.
int32_t TempoOf(const TimedEvents& timed);

struct Note {
    int32_t channel = 0;
    int32_t key = 0;        // the MIDI note
    int32_t streamNote = 0;
    int32_t velocity = 0;
    int64_t startTick = 0;
    int64_t endTick = -1;   // -1 while it sounds
    int64_t startRow = 0;
    int64_t endRow = 0;
    int32_t track = -1;     // the voice it plays on; -1 dropped
};

// A key pressure change, or (value 0) a release of a key that no longer sounds.
struct Pressure {
    int32_t channel;
    int32_t key;
    int32_t value;
    int64_t tick;
};

// What the channel events say: notes paired with their ends, first started
// first ended for one key, and what the song keeps of the rest.
struct ReadEvents {
    std::vector<Note> notes;
    std::vector<Pressure> pressures;
    std::vector<Pressure> strays;   // releases of a key that no longer sounds
    // The track of the channel's first note, when the library has a preset of its name.
    std::array<std::string, Channels> trackName;
    std::array<int32_t, Channels> program;   // the first program change's, -1 without
    int64_t bends = 0;
    int64_t controllers = 0;       // controllers and channel pressure
    int64_t programChanges = 0;    // later ones, to another program
};

ReadEvents ReadNotes(const MidiFile& file, const std::vector<Timed>& events, const std::set<std::string>& library);

// Ticks to rows: the nearest row, a tie going to the later one.
struct RowClock {
    int64_t rowsPerBeat;
    int64_t ticksPerQuarter;

    int64_t rowOf(int64_t tick) const { return (2 * tick * rowsPerBeat + ticksPerQuarter) / (2 * ticksPerQuarter); }
};

// Every note gets its rows (one still sounding ends with the file, a note at
// least one row long); returns the song's rows: the file's end or the last
// note's, whichever is later. Sets error past the rows a song may have.
int64_t PutOnRows(std::vector<Note>& notes, int64_t endTick, const RowClock& clock, std::string& error);

// The preset of each channel, or of each drum sound on the drum channel: as
// the options give, else the one its first note's track is named after,
// else its first program's. Each preset's row is read once; one that cannot
// be read stands as an empty row, and the first such is the import's error.
class ChannelPresets {
public:
    ChannelPresets(const ReadEvents& read, const MidiImportOptions& options, const PresetSource& presets);

    std::string presetOf(int32_t channel, int32_t key) const;
    // The row of the preset of channel (and key, on the drum channel).
    const std::vector<float>& rowOf(int32_t channel, int32_t key);
    // Why the first preset that could not be read failed; empty while all have read.
    const std::string& error() const { return error_; }

private:
    const ReadEvents& read_;
    const MidiImportOptions& options_;
    const PresetSource& presets_;
    std::map<std::string, std::vector<float>> rows_;
    std::string error_;
};

// One monophonic song track of a channel and when its last note ends.
struct Voice {
    int32_t channel;
    int32_t drumKey;      // -1 for a channel's voice
    int64_t freeAt = 0;
    std::vector<int32_t> notes;
    int32_t order = 0;    // position among its channel's voices
};

struct Voices {
    std::vector<Voice> voices;
    std::vector<int32_t> byStart;   // the notes by start row, then start tick
    int64_t outOfRange = 0;         // notes outside their instrument's range
    int64_t tooMany = 0;            // notes past MaxVoicesPerChannel at once
};

// Notes onto monophonic voices: a channel's note goes to its free voice used
// longest ago, a new voice when none is free; a drum sound is one voice, on
// which a note cuts the one before it short. Sets each placed note's track
// and stream note.
Voices PlaceOnVoices(std::vector<Note>& notes, ChannelPresets& presets);

// The voices' song tracks: in channel order, a channel's voices as they
// came, drum sounds by note.
struct TrackOrder {
    std::vector<int32_t> voiceOf;   // by track
    std::vector<int32_t> trackOf;   // by voice
};

// Sets error past the tracks a song may have.
TrackOrder OrderTracks(const std::vector<Voice>& voices, std::string& error);

// A track's cells by row.
using Column = std::map<int64_t, SongCell>;

// The voices' notes as each track's cells: a start wins over a release at
// its row; the voices' instruments and tracks go into song in track order.
std::vector<Column> WriteTracks(const std::vector<Note>& notes, const std::vector<Voice>& voices,
                                const TrackOrder& order, int64_t songRows, ChannelPresets& presets,
                                SongDescription& song);

// Key pressure on the notes' cells (a change at a note's first row is that
// note's velocity), and the releases of keys that had ended on their tracks.
void AddPressures(const ReadEvents& read, const Voices& placed, const TrackOrder& order, const RowClock& clock,
                  int64_t songRows, std::vector<Column>& cells);

// The rows cut into patterns of patternRows; a pattern the same as an
// earlier one is played again. Sets error, and cuts nothing, past the cells
// a song may have.
void CutPatterns(const std::vector<Column>& cells, int64_t songRows, int64_t patternRows, SongDescription& song,
                 std::string& error);

}  // namespace midi_import
