#include "tools/songtool/midi_import.h"

#include "instrument/instrument_parameters.h"
#include "song/stream_validator.h"
#include "tools/songtool/tool_error.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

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

    bool operator<(const Timed& other) const
    {
        return std::tie(tick, track, index) < std::tie(other.tick, other.track, other.index);
    }
};

struct Note {
    int32_t channel = 0;
    int32_t key = 0;        // the MIDI note
    int32_t streamNote = 0;
    int32_t velocity = 0;
    int64_t startTick = 0;
    int64_t endTick = -1;   // -1 while it sounds
    int64_t startRow = 0;
    int64_t endRow = 0;
    int32_t track = -1;     // the song track it plays on; -1 dropped
};

struct Pressure {
    int32_t channel;
    int32_t key;
    int32_t value;
    int64_t tick;
};

// One monophonic song track of a channel and when its last note ends.
struct Voice {
    int32_t channel;
    int32_t drumKey;      // -1 for a channel's voice
    int64_t freeAt = 0;
    std::vector<int32_t> notes;
    int32_t order = 0;    // position among its channel's voices
};

bool IsStart(const MidiEvent& e) { return e.kind() == 0x90 && e.data2 > 0; }
bool IsEnd(const MidiEvent& e) { return e.kind() == 0x80 || (e.kind() == 0x90 && e.data2 == 0); }

int32_t StreamVelocity(int32_t value) { return value >= 127 ? 128 : value; }

int32_t OctaveOf(const std::vector<float>& row)
{
    if (row.size() <= static_cast<size_t>(ParamOsc1Octave))
        return 4;
    return InstrumentParameters[ParamOsc1Octave].code(row[ParamOsc1Octave]);
}

void WarnCount(std::vector<std::string>& warnings, int64_t count, const std::string& what)
{
    if (count > 0)
        warnings.push_back(std::to_string(count) + " " + what);
}

} // namespace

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
        return "closed-hat";
    }
}

MidiImport ImportMidi(const MidiFile& file, const MidiImportOptions& options, const PresetSource& presets)
{
    MidiImport result;
    std::vector<std::string>& warnings = result.warnings;
    const int64_t rowsPerBeat = options.rowsPerBeat;
    const int64_t ticksPerQuarter = file.ticksPerQuarter;
    const int64_t patternRows = options.patternRows > 0 ? options.patternRows : 16 * rowsPerBeat;
    // The nearest row, a tie going to the later one.
    const auto rowOf = [&](int64_t tick) { return (2 * tick * rowsPerBeat + ticksPerQuarter) / (2 * ticksPerQuarter); };

    std::vector<Timed> timed;
    int64_t endTick = 0;
    const MidiEvent* firstTempo = nullptr;
    int64_t firstTempoTick = 0;
    for (size_t t = 0; t < file.tracks.size(); ++t) {
        const MidiTrack& track = file.tracks[t];
        endTick = std::max(endTick, track.endTick);
        for (size_t i = 0; i < track.events.size(); ++i) {
            const MidiEvent& e = track.events[i];
            if (e.status == 0xFF) {
                if (firstTempo == nullptr || e.tick < firstTempoTick) {
                    firstTempo = &e;
                    firstTempoTick = e.tick;
                }
                continue;
            }
            timed.push_back({e.tick, static_cast<int32_t>(t), static_cast<int32_t>(i), &e});
        }
    }
    std::sort(timed.begin(), timed.end());

    int64_t tempoChanges = 0;
    for (const MidiTrack& track : file.tracks)
        for (const MidiEvent& e : track.events)
            if (e.status == 0xFF && &e != firstTempo && e.tempo != firstTempo->tempo)
                ++tempoChanges;
    const double microseconds = firstTempo != nullptr && firstTempo->tempo > 0 ? firstTempo->tempo : 500000.0;
    result.song.tempo = static_cast<int32_t>(std::clamp(std::lround(60e6 / microseconds), 1L, 100000L));
    result.song.rowsPerBeat = options.rowsPerBeat;
    WarnCount(warnings, tempoChanges, "later tempo changes ignored: the song keeps its first tempo, " +
                                          std::to_string(result.song.tempo) + " BPM");

    // Notes paired with their ends, first started first ended for one key.
    std::vector<Note> notes;
    std::vector<Pressure> pressures;
    std::vector<Pressure> strays;   // releases of a key that no longer sounds
    std::vector<int32_t> open[16][128];   // each key's notes in the order they started
    size_t released[16][128] = {};        // how many of them have ended
    std::string trackName[16];   // the track of the channel's first note, when it names a preset
    bool named[16] = {};
    int32_t program[16];
    std::fill(program, program + 16, -1);
    int64_t bends = 0;
    int64_t controllers = 0;
    int64_t programChanges = 0;
    for (const Timed& item : timed) {
        const MidiEvent& e = *item.event;
        const int32_t channel = e.channel();
        if (IsStart(e)) {
            const std::string& name = file.tracks[item.track].name;
            if (!named[channel] && options.library.count(name) != 0)
                trackName[channel] = name;
            named[channel] = true;
            open[channel][e.data1].push_back(static_cast<int32_t>(notes.size()));
            Note note;
            note.channel = channel;
            note.key = e.data1;
            note.velocity = e.data2;
            note.startTick = e.tick;
            notes.push_back(note);
        } else if (IsEnd(e)) {
            const std::vector<int32_t>& sounding = open[channel][e.data1];
            size_t& oldest = released[channel][e.data1];
            if (oldest < sounding.size()) {
                notes[sounding[oldest++]].endTick = e.tick;
            } else {
                strays.push_back({channel, e.data1, 0, e.tick});
            }
        } else if (e.kind() == 0xA0) {
            pressures.push_back({channel, e.data1, e.data2, e.tick});
        } else if (e.kind() == 0xC0) {
            if (program[channel] < 0)
                program[channel] = e.data1;
            else if (program[channel] != e.data1)
                ++programChanges;
        } else if (e.kind() == 0xE0) {
            ++bends;
        } else {
            ++controllers;   // controllers and channel pressure
        }
    }
    WarnCount(warnings, bends, "pitch bends dropped");
    WarnCount(warnings, controllers, "controller and channel pressure events dropped");
    WarnCount(warnings, programChanges, "later program changes ignored: a channel keeps its first instrument");

    // Every note gets its rows; one still sounding ends with the file.
    int64_t songRows = rowOf(endTick);
    for (Note& note : notes) {
        if (note.endTick < 0)
            note.endTick = std::max(endTick, note.startTick);
        note.startRow = rowOf(note.startTick);
        note.endRow = std::max(rowOf(note.endTick), note.startRow + 1);
        songRows = std::max(songRows, note.endRow);
    }
    if (songRows > StreamValidator::MaxGridCells)
        throw ToolError(ExitBadData, "the song would be " + std::to_string(songRows) + " rows long, more than the " +
                                         std::to_string(StreamValidator::MaxGridCells) + " a song may have");

    // Each channel's instrument, and each drum sound's.
    std::map<std::string, std::vector<float>> rows;
    const auto rowFor = [&](const std::string& name) -> const std::vector<float>& {
        auto found = rows.find(name);
        if (found == rows.end())
            found = rows.emplace(name, presets(name)).first;
        return found->second;
    };
    const auto presetOf = [&](int32_t channel, int32_t key) -> std::string {
        if (channel == DrumChannel) {
            const auto given = options.drums.find(key);
            return given != options.drums.end() ? given->second : DrumPreset(key);
        }
        const auto given = options.instruments.find(channel + 1);
        if (given != options.instruments.end())
            return given->second;
        if (!trackName[channel].empty())
            return trackName[channel];
        return ProgramPreset(std::max(program[channel], 0));
    };

    // Notes onto monophonic voices: a channel's note goes to its free voice
    // used longest ago, a new voice when none is free; a drum sound is one
    // voice, on which a note cuts the one before it short.
    std::vector<Voice> voices;
    std::map<std::pair<int32_t, int32_t>, int32_t> drumVoice;
    std::vector<std::vector<int32_t>> channelVoices(16);
    int64_t outOfRange = 0;
    int64_t tooMany = 0;
    std::vector<int32_t> byStart(notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        byStart[i] = static_cast<int32_t>(i);
    std::stable_sort(byStart.begin(), byStart.end(), [&](int32_t a, int32_t b) {
        return std::tie(notes[a].startRow, notes[a].startTick) < std::tie(notes[b].startRow, notes[b].startTick);
    });
    for (int32_t n : byStart) {
        Note& note = notes[n];
        const int64_t streamNote =
            note.key - 12 - 12 * (static_cast<int64_t>(OctaveOf(rowFor(presetOf(note.channel, note.key)))) - 4);
        if (streamNote < 0 || streamNote > HighestNote) {
            ++outOfRange;
            continue;
        }
        int32_t chosen = -1;
        if (note.channel == DrumChannel) {
            const auto found = drumVoice.find({note.channel, note.key});
            if (found != drumVoice.end()) {
                chosen = found->second;
                Note& before = notes[voices[chosen].notes.back()];
                before.endRow = std::min(before.endRow, note.startRow);
            }
        } else {
            for (int32_t v : channelVoices[note.channel])
                if (voices[v].freeAt <= note.startRow && (chosen < 0 || voices[v].freeAt < voices[chosen].freeAt))
                    chosen = v;
            if (chosen < 0 && channelVoices[note.channel].size() >= static_cast<size_t>(MaxVoicesPerChannel)) {
                ++tooMany;
                continue;
            }
        }
        if (chosen < 0) {
            chosen = static_cast<int32_t>(voices.size());
            Voice voice;
            voice.channel = note.channel;
            voice.drumKey = note.channel == DrumChannel ? note.key : -1;
            voice.order = static_cast<int32_t>(channelVoices[note.channel].size());
            voices.push_back(voice);
            channelVoices[note.channel].push_back(chosen);
            if (note.channel == DrumChannel)
                drumVoice[{note.channel, note.key}] = chosen;
        }
        voices[chosen].notes.push_back(n);
        voices[chosen].freeAt = note.endRow;
        note.track = chosen;
        note.streamNote = static_cast<int32_t>(streamNote);
    }
    WarnCount(warnings, outOfRange, "notes outside their instrument's range (stream notes 0 to 127) dropped");
    WarnCount(warnings, tooMany, "notes dropped where a channel holds more than 16 at once");

    // Tracks in channel order, a channel's voices as they came, drum sounds by note.
    std::vector<int32_t> trackOrder(voices.size());
    for (size_t v = 0; v < voices.size(); ++v)
        trackOrder[v] = static_cast<int32_t>(v);
    std::sort(trackOrder.begin(), trackOrder.end(), [&](int32_t a, int32_t b) {
        return std::tie(voices[a].channel, voices[a].drumKey, voices[a].order) <
               std::tie(voices[b].channel, voices[b].drumKey, voices[b].order);
    });
    std::vector<int32_t> trackOf(voices.size());
    for (size_t t = 0; t < trackOrder.size(); ++t)
        trackOf[trackOrder[t]] = static_cast<int32_t>(t);
    if (voices.size() > static_cast<size_t>(StreamValidator::MaxTracks))
        throw ToolError(ExitBadData, "the song would have " + std::to_string(voices.size()) + " tracks, more than the " +
                                         std::to_string(StreamValidator::MaxTracks) + " a song may have");

    // Each track's cells by row: a start wins over a release at its row, and
    // a pressure change at a note's first row is that note's velocity.
    std::vector<std::map<int64_t, SongCell>> cells(voices.size());
    for (int32_t v : trackOrder) {
        const Voice& voice = voices[v];
        const int32_t track = trackOf[v];
        result.song.instruments.push_back(rowFor(presetOf(voice.channel, voice.drumKey)));
        result.song.tracks.push_back(SongTrack{});
        std::map<int64_t, SongCell>& column = cells[track];
        for (int32_t n : voice.notes) {
            const Note& note = notes[n];
            SongCell& start = column[note.startRow];
            start.cell.note = note.streamNote;
            start.cell.instrument = track;
            start.cell.velocity = StreamVelocity(note.velocity);
            if (note.endRow < songRows && column.count(note.endRow) == 0) {
                SongCell& release = column[note.endRow];
                release.cell.note = ReleaseNote;
            }
        }
    }
    // A pressure change reaches the note of its key started last before it, while that sounds.
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> played;
    for (int32_t n : byStart)
        if (notes[n].track >= 0)
            played[{notes[n].channel, notes[n].key}].push_back(n);
    // The note of p's key started last at or before p, if any.
    const auto startedBefore = [&](const Pressure& p) -> const Note* {
        const auto found = played.find({p.channel, p.key});
        if (found == played.end())
            return nullptr;
        const std::vector<int32_t>& keyNotes = found->second;
        const auto after = std::upper_bound(keyNotes.begin(), keyNotes.end(), p.tick,
                                            [&](int64_t tick, int32_t n) { return tick < notes[n].startTick; });
        return after == keyNotes.begin() ? nullptr : &notes[*(after - 1)];
    };
    for (const Pressure& p : pressures) {
        const Note* target = startedBefore(p);
        if (target == nullptr)
            continue;
        if (p.tick >= target->endTick)
            continue;
        const int64_t row = rowOf(p.tick);
        if (row >= target->endRow)
            continue;
        cells[trackOf[target->track]][row].cell.velocity = StreamVelocity(p.value);
    }
    // A release of a key that has ended releases the track that played it
    // again, where that track is silent: what a voice released twice does.
    for (const Pressure& p : strays) {
        const Note* ended = startedBefore(p);
        if (ended == nullptr)
            continue;
        const Voice& voice = voices[ended->track];
        const int64_t row = rowOf(p.tick);
        // The track's notes come in the order they start.
        const auto next = std::upper_bound(voice.notes.begin(), voice.notes.end(), row,
                                           [&](int64_t r, int32_t n) { return r < notes[n].startRow; });
        const Note* last = next == voice.notes.begin() ? nullptr : &notes[*(next - 1)];
        std::map<int64_t, SongCell>& column = cells[trackOf[ended->track]];
        if (last != nullptr && last->endRow <= row && row < songRows && column.count(row) == 0)
            column[row].cell.note = ReleaseNote;
    }

    // Patterns of patternRows rows; one the same as an earlier one is played again.
    const int64_t patternCount = std::max<int64_t>(1, (songRows + patternRows - 1) / patternRows);
    if (patternCount * patternRows * static_cast<int64_t>(std::max<size_t>(voices.size(), 1)) >
        StreamValidator::MaxGridCells)
        throw ToolError(ExitBadData, "the song would have " + std::to_string(patternCount * patternRows) + " rows of " +
                                         std::to_string(voices.size()) + " tracks, more than the " +
                                         std::to_string(StreamValidator::MaxGridCells) + " cells a song may have");
    std::vector<std::vector<int32_t>> seen;
    for (int64_t p = 0; p < patternCount; ++p) {
        SongPattern pattern;
        pattern.rows = static_cast<int32_t>(patternRows);
        pattern.tracks.resize(voices.size());
        for (size_t t = 0; t < voices.size(); ++t) {
            const auto first = cells[t].lower_bound(p * patternRows);
            const auto last = cells[t].lower_bound((p + 1) * patternRows);
            for (auto it = first; it != last; ++it) {
                SongCell cell = it->second;
                cell.row = static_cast<int32_t>(it->first - p * patternRows);
                pattern.tracks[t].cells.push_back(cell);
            }
        }
        std::vector<int32_t> key;
        for (const SongTrackSection& section : pattern.tracks) {
            key.push_back(static_cast<int32_t>(section.cells.size()));
            for (const SongCell& c : section.cells)
                key.insert(key.end(), {c.row, c.cell.note, c.cell.instrument, c.cell.velocity});
        }
        const auto same = std::find(seen.begin(), seen.end(), key);
        if (same != seen.end()) {
            result.song.order.push_back(static_cast<int32_t>(same - seen.begin()));
            continue;
        }
        seen.push_back(key);
        result.song.order.push_back(static_cast<int32_t>(result.song.patterns.size()));
        result.song.patterns.push_back(std::move(pattern));
    }
    return result;
}
