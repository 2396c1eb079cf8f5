/*
 * Implements the steps that turn a parsed MIDI file into a song description, each reading what the
 * one before left. TimeEvents merges all tracks' events into one tick order and picks the first
 * tempo; ReadNotes pairs note starts with ends; PutOnRows gives notes rows; PlaceOnVoices fits
 * notes onto monophonic voices; OrderTracks numbers voices as tracks; WriteTracks, AddPressures
 * and CutPatterns fill cells and cut patterns. ChannelPresets, shared by placement and writing,
 * loads each named preset once and keeps the first failure. Timed records point at the file's
 * events, so the file must stay unchanged while they are used.
 */
#include "compose/midi_import_steps.h"

#include "instrument/instrument_parameters.h"
#include "song/stream_validator.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

bool IsStart(const MidiEvent& e) { return e.kind() == MidiNoteOn && e.data2 > 0; }
// A note-on of velocity 0 ends a note, as in MIDI.
bool IsEnd(const MidiEvent& e) { return e.kind() == MidiNoteOff || (e.kind() == MidiNoteOn && e.data2 == 0); }

// MIDI's top velocity 127 becomes the stream's full 128; 1 to 126 pass through.
int32_t StreamVelocity(int32_t value) { return value >= 127 ? 128 : value; }

} // namespace

int32_t FirstOscillatorOctave(const std::vector<float>& row)
{
    const ParameterInfo& octave = InstrumentParameters[ParamOsc1Octave];
    // A row too short to hold the octave parameter uses its constructed default.
    return octave.code(row.size() > static_cast<size_t>(ParamOsc1Octave) ? row[ParamOsc1Octave] : octave.constructed);
}

namespace midi_import {

bool Timed::operator<(const Timed& other) const
{
    // Equal ticks fall back to track and then position in the track, so the merge is deterministic
    // and each track keeps its own order.
    return std::tie(tick, track, index) < std::tie(other.tick, other.track, other.index);
}

TimedEvents TimeEvents(const MidiFile& file)
{
    TimedEvents timed;
    int64_t firstTempoTick = 0;
    for (size_t t = 0; t < file.tracks.size(); ++t) {
        const MidiTrack& track = file.tracks[t];
        timed.endTick = std::max(timed.endTick, track.endTick);
        for (size_t i = 0; i < track.events.size(); ++i) {
            const MidiEvent& e = track.events[i];
            if (e.status == MidiMeta) {
                // The strict comparison keeps the earliest meta event, and at an equal tick the
                // one met first.
                if (timed.firstTempo == nullptr || e.tick < firstTempoTick) {
                    timed.firstTempo = &e;
                    firstTempoTick = e.tick;
                }
                continue;
            }
            timed.events.push_back({e.tick, static_cast<int32_t>(t), static_cast<int32_t>(i), &e});
        }
    }
    std::sort(timed.events.begin(), timed.events.end());
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& e : track.events)
            if (e.status == MidiMeta && &e != timed.firstTempo && e.tempo != timed.firstTempo->tempo)
                ++timed.tempoChanges;
    return timed;
}

int32_t TempoOf(const TimedEvents& timed)
{
    const MidiEvent* first = timed.firstTempo;
    // With no tempo, or a zero one, 500000 microseconds a quarter gives 120 BPM.
    const double microseconds = first != nullptr && first->tempo > 0 ? first->tempo : 500000.0;
    return static_cast<int32_t>(std::clamp(std::lround(60e6 / microseconds), 1L, 100000L));
}

ReadEvents ReadNotes(const MidiFile& file, const std::vector<Timed>& events, const std::set<std::string>& library)
{
    ReadEvents read;
    read.program.fill(-1);
    // Per channel and key, notes are matched first in, first out: on, on, off ends the first note,
    // and a second off the other.
    std::vector<int32_t> open[Channels][Keys];   // each key's notes in the order they started
    size_t released[Channels][Keys] = {};        // how many of them have ended
    bool named[Channels] = {};
    for (const Timed& item : events) {
        const MidiEvent& e = *item.event;
        const int32_t channel = e.channel();
        if (IsStart(e)) {
            const std::string& name = file.tracks[item.track].name;
            // Only the track of a channel's first note can name it: the flag is set whether or not
            // the name is in the library.
            if (!named[channel] && library.count(name) != 0)
                read.trackName[channel] = name;
            named[channel] = true;
            open[channel][e.data1].push_back(static_cast<int32_t>(read.notes.size()));
            Note note;
            note.channel = channel;
            note.key = e.data1;
            note.velocity = e.data2;
            note.startTick = e.tick;
            read.notes.push_back(note);
        } else if (IsEnd(e)) {
            const std::vector<int32_t>& sounding = open[channel][e.data1];
            size_t& oldest = released[channel][e.data1];
            if (oldest < sounding.size())
                read.notes[sounding[oldest++]].endTick = e.tick;
            else
                read.strays.push_back({channel, e.data1, 0, e.tick});
        } else if (e.kind() == MidiKeyPressure) {
            read.pressures.push_back({channel, e.data1, e.data2, e.tick});
        } else if (e.kind() == MidiProgramChange) {
            // The first program change sets the channel's program; later different ones are only
            // counted, repeats of it not at all.
            if (read.program[channel] < 0)
                read.program[channel] = e.data1;
            else if (read.program[channel] != e.data1)
                ++read.programChanges;
        } else if (e.kind() == MidiPitchBend) {
            ++read.bends;
        } else {
            ++read.controllers;   // MidiController and MidiChannelPressure
        }
    }
    return read;
}

int64_t PutOnRows(std::vector<Note>& notes, int64_t endTick, const RowClock& clock, std::string& error)
{
    // Starting at the end tick's row keeps any silence after the last note.
    int64_t songRows = clock.rowOf(endTick);
    for (Note& note : notes) {
        // A note never ended lasts to the file's end tick, or to its own start if that is later.
        if (note.endTick < 0)
            note.endTick = std::max(endTick, note.startTick);
        note.startRow = clock.rowOf(note.startTick);
        // Every note keeps at least one row, however short it is in ticks.
        note.endRow = std::max(clock.rowOf(note.endTick), note.startRow + 1);
        songRows = std::max(songRows, note.endRow);
    }
    if (songRows > StreamValidator::MaxGridCells)
        error = "the song would be " + std::to_string(songRows) + " rows long, more than the " +
                std::to_string(StreamValidator::MaxGridCells) + " a song may have";
    return songRows;
}

ChannelPresets::ChannelPresets(const ReadEvents& read, const MidiImportOptions& options, const PresetSource& presets)
    : read_(read), options_(options), presets_(presets)
{
}

std::string ChannelPresets::presetOf(int32_t channel, int32_t key) const
{
    // On the drum channel each key has its own preset: one given for the key in the options, else
    // DrumPreset's.
    if (channel == DrumChannel) {
        const auto given = options_.drums.find(key);
        return given != options_.drums.end() ? given->second : DrumPreset(key);
    }
    // Instrument options are keyed by one-based channel, so channel index 0 is looked up as 1.
    const auto given = options_.instruments.find(channel + 1);
    if (given != options_.instruments.end())
        return given->second;
    if (!read_.trackName[channel].empty())
        return read_.trackName[channel];
    // A channel with no program change plays program 0, which ProgramPreset maps to "pluck".
    return ProgramPreset(std::max(read_.program[channel], 0));
}

const std::vector<float>& ChannelPresets::rowOf(int32_t channel, int32_t key)
{
    const std::string name = presetOf(channel, key);
    auto found = rows_.find(name);
    if (found == rows_.end()) {
        PresetRead read = presets_(name);
        // Only the first failing read is recorded; the failed name is still cached, so it is not
        // asked for again.
        if (!read.ok() && error_.empty())
            error_ = read.error;
        found = rows_.emplace(name, std::move(read.values)).first;
    }
    return found->second;
}

namespace {

// The channel's free voice used longest ago, or a new one (-1) when none is
// free; -2 when the channel has no room for another.
int32_t FreeVoice(const Voices& placed, const std::vector<int32_t>& channelVoices, int64_t row)
{
    int32_t chosen = -1;
    for (int32_t v : channelVoices)
        if (placed.voices[v].freeAt <= row && (chosen < 0 || placed.voices[v].freeAt < placed.voices[chosen].freeAt))
            chosen = v;
    // -2 only when the channel already has MaxVoicesPerChannel voices and all are busy; otherwise
    // -1 lets the caller make one.
    if (chosen < 0 && channelVoices.size() >= static_cast<size_t>(MaxVoicesPerChannel))
        return -2;
    return chosen;
}

std::vector<int32_t> ByStart(const std::vector<Note>& notes)
{
    std::vector<int32_t> byStart(notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        byStart[i] = static_cast<int32_t>(i);
    // The stable sort keeps notes of the same row and tick in ReadNotes' order, which follows the
    // merged event order.
    std::stable_sort(byStart.begin(), byStart.end(), [&](int32_t a, int32_t b) {
        return std::tie(notes[a].startRow, notes[a].startTick) < std::tie(notes[b].startRow, notes[b].startTick);
    });
    return byStart;
}

} // namespace

Voices PlaceOnVoices(std::vector<Note>& notes, ChannelPresets& presets)
{
    Voices placed;
    std::map<std::pair<int32_t, int32_t>, int32_t> drumVoice;
    std::vector<std::vector<int32_t>> channelVoices(Channels);
    placed.byStart = ByStart(notes);
    for (int32_t n : placed.byStart) {
        Note& note = notes[n];
        // Key 72 on an instrument whose first oscillator is at octave 5 gives 72 - 12 - 12 = 48,
        // the export's mapping run backwards.
        const int64_t streamNote =
            note.key - 12 - 12 * (static_cast<int64_t>(FirstOscillatorOctave(presets.rowOf(note.channel, note.key))) - 4);
        if (streamNote < 0 || streamNote > HighestNote) {
            ++placed.outOfRange;
            // A dropped note gets no track or stream note here.
            continue;
        }
        int32_t chosen = -1;
        // Drums get one voice per key and no voice limit: a new hit ends the previous one no later
        // than its own start row.
        if (note.channel == DrumChannel) {
            const auto found = drumVoice.find({note.channel, note.key});
            if (found != drumVoice.end()) {
                chosen = found->second;
                Note& before = notes[placed.voices[chosen].notes.back()];
                before.endRow = std::min(before.endRow, note.startRow);
            }
        } else {
            chosen = FreeVoice(placed, channelVoices[note.channel], note.startRow);
            if (chosen == -2) {
                ++placed.tooMany;
                continue;
            }
        }
        if (chosen < 0) {
            chosen = static_cast<int32_t>(placed.voices.size());
            Voice voice;
            voice.channel = note.channel;
            voice.drumKey = note.channel == DrumChannel ? note.key : -1;
            // The voice's place among its channel's voices, the last key when tracks are sorted.
            voice.order = static_cast<int32_t>(channelVoices[note.channel].size());
            placed.voices.push_back(voice);
            channelVoices[note.channel].push_back(chosen);
            if (note.channel == DrumChannel)
                drumVoice[{note.channel, note.key}] = chosen;
        }
        placed.voices[chosen].notes.push_back(n);
        placed.voices[chosen].freeAt = note.endRow;
        // track holds the voice index; tracks are numbered later, and users map it through
        // trackOf.
        note.track = chosen;
        note.streamNote = static_cast<int32_t>(streamNote);
    }
    return placed;
}

TrackOrder OrderTracks(const std::vector<Voice>& voices, std::string& error)
{
    TrackOrder order;
    order.voiceOf.resize(voices.size());
    for (size_t v = 0; v < voices.size(); ++v)
        order.voiceOf[v] = static_cast<int32_t>(v);
    // Tracks are grouped by channel, drum tracks by key (melodic voices all share drumKey -1),
    // then by the order voices were made.
    std::sort(order.voiceOf.begin(), order.voiceOf.end(), [&](int32_t a, int32_t b) {
        return std::tie(voices[a].channel, voices[a].drumKey, voices[a].order) <
               std::tie(voices[b].channel, voices[b].drumKey, voices[b].order);
    });
    order.trackOf.resize(voices.size());
    // trackOf inverts voiceOf: voiceOf[t] is the voice on track t, trackOf[v] the track of voice
    // v.
    for (size_t t = 0; t < order.voiceOf.size(); ++t)
        order.trackOf[order.voiceOf[t]] = static_cast<int32_t>(t);
    // The order is built even when tracks are too many; the caller stops on the error.
    if (voices.size() > static_cast<size_t>(StreamValidator::MaxTracks))
        error = "the song would have " + std::to_string(voices.size()) + " tracks, more than the " +
                std::to_string(StreamValidator::MaxTracks) + " a song may have";
    return order;
}

std::vector<Column> WriteTracks(const std::vector<Note>& notes, const std::vector<Voice>& voices,
                                const TrackOrder& order, int64_t songRows, ChannelPresets& presets,
                                SongDescription& song)
{
    std::vector<Column> cells(voices.size());
    for (int32_t v : order.voiceOf) {
        const Voice& voice = voices[v];
        const int32_t track = order.trackOf[v];
        // Each track gets its own instrument, pushed in track order, so a cell's instrument equals
        // its track; presetOf ignores the -1 key off the drum channel.
        song.instruments.push_back(presets.rowOf(voice.channel, voice.drumKey));
        song.tracks.push_back(SongTrack{});
        Column& column = cells[track];
        for (int32_t n : voice.notes) {
            const Note& note = notes[n];
            // A start replaces a release already on its row, so a note starting where the track's
            // previous one ends keeps its start.
            SongCell& start = column[note.startRow];
            start.cell.note = note.streamNote;
            start.cell.instrument = track;
            start.cell.velocity = StreamVelocity(note.velocity);
            // No release goes at or past the song's last row, nor over a cell already there.
            if (note.endRow < songRows && column.count(note.endRow) == 0) {
                SongCell& release = column[note.endRow];
                release.cell.note = ReleaseNote;
            }
        }
    }
    return cells;
}

void AddPressures(const ReadEvents& read, const Voices& placed, const TrackOrder& order, const RowClock& clock,
                  int64_t songRows, std::vector<Column>& cells)
{
    const std::vector<Note>& notes = read.notes;
    // A pressure change reaches the note of its key started last before it, while that sounds.
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> played;
    for (int32_t n : placed.byStart)
        if (notes[n].track >= 0)
            played[{notes[n].channel, notes[n].key}].push_back(n);
    // The note of p's key started last at or before p, if any.
    const auto startedBefore = [&](const Pressure& p) -> const Note* {
        const auto found = played.find({p.channel, p.key});
        if (found == played.end())
            return nullptr;
        const std::vector<int32_t>& keyNotes = found->second;
        // Finds the last note of the key starting at or before the event: notes at ticks 0 and 480
        // and a pressure at 500 reach the one at 480.
        const auto after = std::upper_bound(keyNotes.begin(), keyNotes.end(), p.tick,
                                            [&](int64_t tick, int32_t n) { return tick < notes[n].startTick; });
        return after == keyNotes.begin() ? nullptr : &notes[*(after - 1)];
    };
    for (const Pressure& p : read.pressures) {
        const Note* target = startedBefore(p);
        if (target == nullptr)
            continue;
        // A change after the note has ended in ticks, or on or past its end row, which rounding or
        // a drum retrigger may have moved earlier, is ignored.
        if (p.tick >= target->endTick)
            continue;
        const int64_t row = clock.rowOf(p.tick);
        if (row >= target->endRow)
            continue;
        // Indexing the column creates a cell when the row has none, holding only the new velocity.
        cells[order.trackOf[target->track]][row].cell.velocity = StreamVelocity(p.value);
    }
    // A release of a key that has ended releases the track that played it
    // again, where that track is silent: what a voice released twice does.
    for (const Pressure& p : read.strays) {
        const Note* ended = startedBefore(p);
        if (ended == nullptr)
            continue;
        const Voice& voice = placed.voices[ended->track];
        const int64_t row = clock.rowOf(p.tick);
        // The track's notes come in the order they start.
        const auto next = std::upper_bound(voice.notes.begin(), voice.notes.end(), row,
                                           [&](int64_t r, int32_t n) { return r < notes[n].startRow; });
        const Note* last = next == voice.notes.begin() ? nullptr : &notes[*(next - 1)];
        Column& column = cells[order.trackOf[ended->track]];
        // The release goes in only where the track's last note before that row has ended, the row
        // lies inside the song and its cell is empty.
        if (last != nullptr && last->endRow <= row && row < songRows && column.count(row) == 0)
            column[row].cell.note = ReleaseNote;
    }
}

namespace {

// Rows [first, first + rows) of every track, rows counted from first.
SongPattern PatternAt(const std::vector<Column>& cells, int64_t first, int64_t rows)
{
    SongPattern pattern;
    pattern.rows = static_cast<int32_t>(rows);
    pattern.tracks.resize(cells.size());
    for (size_t t = 0; t < cells.size(); ++t) {
        const auto begin = cells[t].lower_bound(first);
        const auto end = cells[t].lower_bound(first + rows);
        for (auto it = begin; it != end; ++it) {
            SongCell cell = it->second;
            // Rows are rebased to the pattern: with first 64, a cell on row 70 lands on row 6.
            cell.row = static_cast<int32_t>(it->first - first);
            pattern.tracks[t].cells.push_back(cell);
        }
    }
    return pattern;
}

// What makes two patterns the same: each track's cells, field by field.
std::vector<int32_t> Contents(const SongPattern& pattern)
{
    std::vector<int32_t> key;
    for (const SongTrackSection& section : pattern.tracks) {
        // The cell count heading each track keeps track boundaries in the key, so the same cells
        // spread differently over tracks never match.
        key.push_back(static_cast<int32_t>(section.cells.size()));
        for (const SongCell& c : section.cells)
            key.insert(key.end(), {c.row, c.cell.note, c.cell.instrument, c.cell.velocity});
    }
    return key;
}

} // namespace

void CutPatterns(const std::vector<Column>& cells, int64_t songRows, int64_t patternRows, SongDescription& song,
                 std::string& error)
{
    // Rounds up: 130 rows in 64-row patterns make 3, the last padded to full length; an empty song
    // still gets one pattern.
    const int64_t patternCount = std::max<int64_t>(1, (songRows + patternRows - 1) / patternRows);
    // Counts every track over every pattern row, and at least one track.
    if (patternCount * patternRows * static_cast<int64_t>(std::max<size_t>(cells.size(), 1)) >
        StreamValidator::MaxGridCells) {
        error = "the song would have " + std::to_string(patternCount * patternRows) + " rows of " +
                std::to_string(cells.size()) + " tracks, more than the " +
                std::to_string(StreamValidator::MaxGridCells) + " cells a song may have";
        return;
    }
    std::vector<std::vector<int32_t>> seen;
    for (int64_t p = 0; p < patternCount; ++p) {
        SongPattern pattern = PatternAt(cells, p * patternRows, patternRows);
        const std::vector<int32_t> key = Contents(pattern);
        // seen and song.patterns grow together, so a match's index in seen is its pattern's index.
        const auto same = std::find(seen.begin(), seen.end(), key);
        if (same != seen.end()) {
            song.order.push_back(static_cast<int32_t>(same - seen.begin()));
            continue;
        }
        seen.push_back(key);
        song.order.push_back(static_cast<int32_t>(song.patterns.size()));
        song.patterns.push_back(std::move(pattern));
    }
}

}  // namespace midi_import

const char* ProgramPreset(int32_t program)
{
    static const char* const families[16] = {
        "pluck",    // piano
        "bell",     // chromatic percussion
        "pad",      // organ
        "pluck",    // guitar
        "sub-bass", // bass
        "strings",  // strings
        "strings",  // ensemble
        "lead",     // brass
        "lead",     // reed
        "lead",     // pipe
        "lead",     // synth lead
        "pad",      // synth pad
        "arp",      // synth effects
        "pluck",    // ethnic
        "bell",     // percussive
        "noise-fx", // sound effects
    };
    // Each family spans 8 programs: program 33 gives 33 / 8 = 4, "sub-bass"; programs outside 0 to
    // 127 are clamped first.
    return families[std::clamp(program, 0, 127) / 8];
}

const char* DrumPreset(int32_t note)
{
    switch (note) {
    case 35: case 36:
        return "kick";
    case 37: case 38: case 40:
        return "snare";
    case 39:
        return "clap";
    case 41: case 43: case 45: case 47: case 48: case 50:
        return "tom";
    case 46: case 49: case 51: case 52: case 53: case 55: case 57: case 59:
        return "open-hat";
    default:
        // Any key not listed, such as 42 or 44, plays the closed hat.
        return "closed-hat";
    }
}
