/*
 * Turns a validated song stream into a format-1 MIDI file by loading it into a playback session
 * and walking the compiled song's events. Track 0 holds the tempo and each instrument gets the
 * track after its index. Note and velocity events become note and key-pressure messages, each
 * instrument played monophonically, so a new note or a release ends its sounding key. Sample times
 * become ticks of a quarter row, or coarser when that overflows the ticks-per-quarter field.
 */
#include "compose/midi_export.h"

#include "compose/instrument_rows.h"
#include "compose/midi_import_steps.h"
#include "compose/song_session.h"
#include "midi/midi_file.h"
#include "playback/playback_session.h"
#include "sequencer/song_event.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Each instrument's channel: fifteen of them, channel 10 left to drums.
uint8_t ChannelOf(size_t instrument)
{
    // Instruments 0 to 8 take channels 0 to 8 and 9 to 14 take 10 to 15, so index 9, channel 10,
    // stays free; instrument 15 wraps back to 0.
    return static_cast<uint8_t>(instrument % 15 < 9 ? instrument % 15 : instrument % 15 + 1);
}

} // namespace

MadeFile ExportMidi(const float* stream, uint32_t count, const StreamFigures& figures, const PresetLibrary& library,
                    const std::string& name)
{
    // On the heap: a session is large for a WebAssembly stack.
    const std::unique_ptr<PlaybackSession> session = std::make_unique<PlaybackSession>();
    if (!LoadWholeSong(*session, stream, count))
        return Failed(Named(name, "out of memory loading the song"));
    MadeFile made;
    const std::string cut = CutShortWarning(*session, figures.songSamples);
    if (!cut.empty())
        made.warnings.push_back(Named(name, cut));
    const CompiledSong& song = session->player().song();

    // Ticks in quarters of a row: every row, and an arpeggio's steps, fall on a tick.
    const int64_t rowsPerBeat = figures.rowsPerBeat;
    int64_t factor = 4;
    // Ticks per quarter must fit in 15 bits: 10000 rows per beat gives 40000 at factor 4, so
    // factor halves to 2 for 20000.
    while (factor > 1 && rowsPerBeat * factor > 0x7FFF)
        factor /= 2;
    if (rowsPerBeat < 1 || rowsPerBeat * factor > 0x7FFF) {
        made.error = Named(name, std::to_string(rowsPerBeat) +
                                     " rows per beat are more ticks per quarter than a MIDI file holds");
        return made;
    }
    const int64_t samplesPerRow = song.samplesPerRow();
    // Nearest tick, halves rounding up: with 1000 samples a row and factor 4, sample 1130 is 4.52
    // ticks, and (9040 + 1000) / 2000 gives 5.
    const auto tickOf = [&](int64_t sample) { return (2 * sample * factor + samplesPerRow) / (2 * samplesPerRow); };

    MidiFile file;
    file.format = 1;
    file.ticksPerQuarter = static_cast<int>(rowsPerBeat * factor);
    const std::vector<std::vector<float>> rows = InstrumentRows(stream);
    file.tracks.resize(rows.size() + 1);
    MidiEvent tempo;
    tempo.status = MidiMeta;
    tempo.data1 = MidiMetaTempo;
    // Microseconds per quarter, held within the 24-bit tempo field: 120 BPM gives 500000, and a
    // tempo below 1 counts as 1.
    tempo.tempo = static_cast<uint32_t>(std::clamp(std::lround(60e6 / std::max(figures.tempo, 1)), 1L, 0xFFFFFFL));
    file.tracks[0].events.push_back(tempo);
    std::vector<int32_t> octave(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        MidiTrack& track = file.tracks[i + 1];
        track.name = "instrument " + std::to_string(i);
        // The last library preset whose values equal the row names the track; a row matching none
        // keeps "instrument N".
        for (const auto& preset : library)
            if (preset.second == rows[i])
                track.name = preset.first;
        octave[i] = FirstOscillatorOctave(rows[i]);
    }
    if (rows.size() > 15)
        made.warnings.push_back(
            Named(name, std::to_string(rows.size()) + " instruments; those past the 15th share channels"));

    // Each voice's sounding key, -1 for none; a note ends where the next starts or is released.
    std::vector<int32_t> sounding(rows.size(), -1);
    std::vector<int32_t> lastKey(rows.size(), -1);
    int64_t dropped = 0;
    int64_t end = 0;
    for (int32_t i = 0; i < song.eventCount(); ++i) {
        const SongEvent& e = song.events()[i];
        const int64_t tick = tickOf(e.sampleTime);
        // Every event counts toward the end tick, including those skipped below; all tracks end
        // there.
        end = std::max(end, tick);
        if (e.kind != EventKind::NoteOn && e.kind != EventKind::NoteOff && e.kind != EventKind::SetVelocity)
            continue;
        if (e.instrument < 0 || static_cast<size_t>(e.instrument) >= rows.size())
            continue;
        const size_t v = static_cast<size_t>(e.instrument);
        const uint8_t channel = ChannelOf(v);
        std::vector<MidiEvent>& events = file.tracks[v + 1].events;
        const auto level = [](float velocity, int32_t low) {
            // Velocity 1.0 gives 128 and is held to 127; notes get a floor of 1 because a note-on
            // of velocity 0 means a note-off, while pressure may be 0.
            return static_cast<uint8_t>(std::clamp<long>(std::lround(velocity * 128.0f), low, 127));
        };
        if (e.kind == EventKind::SetVelocity) {
            if (sounding[v] >= 0)
                events.push_back({tick, static_cast<uint8_t>(MidiKeyPressure | channel), static_cast<uint8_t>(sounding[v]),
                                  level(e.velocity, 0), 0});
            continue;
        }
        // A release with nothing sounding still releases the voice again: its last key's.
        const int32_t released = e.kind == EventKind::NoteOff && sounding[v] < 0 ? lastKey[v] : sounding[v];
        if (released >= 0)
            events.push_back({tick, static_cast<uint8_t>(MidiNoteOff | channel), static_cast<uint8_t>(released), 0, 0});
        // Each note-on or note-off first ends the voice's sounding key, so an instrument's notes
        // never overlap.
        sounding[v] = -1;
        if (e.kind == EventKind::NoteOn) {
            // Stream note 48 on an instrument whose first oscillator is at octave 5 becomes key 48
            // + 12 + 12 = 72.
            const int64_t key = static_cast<int64_t>(e.note) + 12 + 12 * (static_cast<int64_t>(octave[v]) - 4);
            if (key < 0 || key > 127) {
                // A dropped note has still ended the previous one above, and lastKey stays on that
                // earlier key.
                ++dropped;
                continue;
            }
            sounding[v] = static_cast<int32_t>(key);
            lastKey[v] = sounding[v];
            events.push_back({tick, static_cast<uint8_t>(MidiNoteOn | channel), static_cast<uint8_t>(key),
                              level(e.velocity, 1), 0});
        }
    }
    // Keys still sounding after the last event are released at the end tick.
    for (size_t v = 0; v < rows.size(); ++v)
        if (sounding[v] >= 0)
            file.tracks[v + 1].events.push_back({end, static_cast<uint8_t>(MidiNoteOff | ChannelOf(v)),
                                                 static_cast<uint8_t>(sounding[v]), 0, 0});
    for (MidiTrack& track : file.tracks)
        track.endTick = end;
    if (dropped > 0)
        made.warnings.push_back(Named(name, std::to_string(dropped) + " notes outside MIDI's keys 0 to 127 dropped"));
    made.bytes = WriteMidi(file);
    return made;
}
