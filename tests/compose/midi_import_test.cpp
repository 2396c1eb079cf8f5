// MIDI files into songs: the importer on small hand-made files, step by
// step and whole.

#include "compose/midi_import.h"
#include "compose/midi_import_steps.h"
#include "midi/midi_file.h"
#include "song/song_pack.h"
#include "song/stream_validator.h"
#include "tests/compose/midi_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A preset row whose first oscillator sits at octave; its first value tells presets apart.
std::vector<float> Row(float tag, int32_t octave)
{
    return {tag, (static_cast<float>(octave) + 1.5f) / 10.0f};
}

// Presets by name: each a row tagged with its place here; sub-bass at octave 2, bell at 5, the rest at 4.
PresetRead FakePreset(const std::string& name)
{
    static const char* const names[] = {"pluck", "sub-bass", "bell", "kick", "snare", "closed-hat", "lead", "mine"};
    PresetRead read;
    for (int i = 0; i < 8; ++i)
        if (name == names[i]) {
            read.values = Row(static_cast<float>(i) / 8, name == std::string("sub-bass") ? 2 : name == std::string("bell") ? 5 : 4);
            return read;
        }
    read.error = name + ": no such preset";
    return read;
}

std::vector<float> Preset(const char* name) { return FakePreset(name).values; }

float Tag(const char* name) { return Preset(name)[0]; }

MidiImport Import(const MidiFile& file, MidiImportOptions options = {})
{
    return ImportMidi(file, options, FakePreset);
}

// Each track's cells over the whole song, rows counted from its start, as row:note/velocity.
std::vector<std::string> Cells(const SongDescription& song)
{
    std::vector<std::string> tracks(song.tracks.size());
    for (size_t o = 0; o < song.order.size(); ++o) {
        const SongPattern& pattern = song.patterns[song.order[o]];
        for (size_t t = 0; t < pattern.tracks.size(); ++t)
            for (const SongCell& c : pattern.tracks[t].cells) {
                EXPECT_TRUE(c.cell.note < 0 || c.cell.instrument == static_cast<int32_t>(t));
                tracks[t] += (tracks[t].empty() ? "" : " ") + std::to_string(o * pattern.rows + c.row) + ":" +
                             std::to_string(c.cell.note) + "/" + std::to_string(c.cell.velocity);
            }
    }
    return tracks;
}

TEST(MidiImport, QuantisesToTheNearestRowAndKeepsTheFirstTempo)
{
    // 8 ticks a quarter at 4 rows a beat: a row is 2 ticks.
    MidiImportOptions options;
    options.rowsPerBeat = 4;
    const MidiImport imported = Import(OneTrack({Tempo(0, 600000), Event(0, 0x90, 69, 127), Event(2, 0x90, 69, 0),
                                                 Event(3, 0x90, 70, 40),          // row 1.5: to row 2
                                                 Event(4, 0x80, 70),              // same row as it starts: one row
                                                 Event(9, 0x90, 71, 64), Tempo(9, 500000), Tempo(20, 400000),
                                                 Tempo(24, 600000), Event(13, 0x80, 71),
                                                 Event(16, 0x90, 72, 1), Event(16, 0x80, 72)},   // starts and ends at once
                                                40),
                                       options);
    const SongDescription& song = imported.song;
    EXPECT_EQ(song.tempo, 100);
    EXPECT_EQ(song.rowsPerBeat, 4);
    ASSERT_EQ(song.tracks.size(), 1u);
    // MIDI 69 (A4) is stream note 57; velocity 127 full, 128.
    EXPECT_EQ(Cells(song)[0], "0:57/128 1:-2/-1 2:58/40 3:-2/-1 5:59/64 7:-2/-1 8:60/1 9:-2/-1");
    ASSERT_EQ(imported.warnings.size(), 1u);
    EXPECT_EQ(imported.warnings[0], "2 later tempo changes ignored: the song keeps its first tempo, 100 BPM");
    // Four 4/4 bars of 4 rows a beat, the 20 rows in one pattern.
    ASSERT_EQ(song.patterns.size(), 1u);
    EXPECT_EQ(song.patterns[0].rows, 64);
}

TEST(MidiImport, OverlappingNotesGetTracksAndTheFreeTrackUsedLongestAgo)
{
    // Rows: A 0-4 and B 1-3 overlap; C at 3 finds only B's track free; at 6
    // both are free and A's, free since 4, was used longest ago.
    const MidiImport imported =
        Import(OneTrack({Event(0, 0x90, 60, 10), Event(1, 0x90, 62, 20), Event(3, 0x80, 62), Event(3, 0x90, 64, 30),
                         Event(4, 0x80, 60), Event(6, 0x90, 65, 40), Event(6, 0x80, 64), Event(8, 0x80, 65)},
                        128));
    const std::vector<std::string> cells = Cells(imported.song);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], "0:48/10 4:-2/-1 6:53/40 8:-2/-1");
    EXPECT_EQ(cells[1], "1:50/20 3:52/30 6:-2/-1");
    // Each track its own voice of the channel's preset.
    ASSERT_EQ(imported.song.instruments.size(), 2u);
    EXPECT_EQ(imported.song.instruments[0], Preset("pluck"));
    EXPECT_EQ(imported.song.instruments[1], Preset("pluck"));
    EXPECT_TRUE(imported.warnings.empty());
}

TEST(MidiImport, ChannelsTakePresetsAndDrumsSplitBySound)
{
    MidiFile file;
    file.ticksPerQuarter = 8;
    file.tracks.resize(2);
    // Channel 3: a bass program, its preset an octave 2 sub-bass: MIDI 40 is
    // stream note 40 - 12 + 24. Channel 10: kick, snare, a kick again, and a
    // note given its own preset.
    file.tracks[0].events = {Event(0, 0xC2, 33), Event(0, 0x92, 40, 100), Event(4, 0x82, 40),
                             Event(0, 0x99, 36, 90), Event(1, 0x99, 38, 80), Event(2, 0x99, 36, 70),
                             Event(2, 0x99, 42, 60), Event(3, 0x89, 36), Event(5, 0x89, 36)};
    file.tracks[0].endTick = 16;
    // Channel 1 on a track named after a library preset; channel 2 with a preset given.
    file.tracks[1].name = "bell";
    file.tracks[1].events = {Event(0, 0x90, 72, 50), Event(0, 0x91, 72, 50)};
    file.tracks[1].endTick = 16;
    MidiImportOptions options;
    options.library = {"bell", "lead"};
    options.instruments[2] = "lead";
    options.drums[42] = "mine";
    const MidiImport imported = Import(file, options);
    const SongDescription& song = imported.song;
    // Channels in order: 1, 2, 3, then 10's sounds by note.
    ASSERT_EQ(song.instruments.size(), 6u);
    const char* presets[] = {"bell", "lead", "sub-bass", "kick", "snare", "mine"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(song.instruments[i][0], Tag(presets[i])) << i;
    const std::vector<std::string> cells = Cells(song);
    EXPECT_EQ(cells[0], "0:48/50");        // bell at octave 5: 72 - 12 - 12
    EXPECT_EQ(cells[1], "0:60/50");
    EXPECT_EQ(cells[2], "0:52/100 4:-2/-1");
    EXPECT_EQ(cells[3], "0:24/90 2:24/70 5:-2/-1");   // the second kick cuts the first
    EXPECT_EQ(cells[4], "1:26/80");
    EXPECT_EQ(cells[5], "2:30/60");
}

TEST(MidiImport, IdenticalPatternsAreKeptOnceAndPlayedAgain)
{
    // One row a beat: patterns of 16 rows. Bars 0 and 2 the same, 1 another, 3 empty.
    std::vector<MidiEvent> events;
    for (int bar : {0, 2, 1}) {
        const int64_t at = bar * 16 * 8;
        events.push_back(Event(at, 0x90, bar == 1 ? 67 : 60, 100));
        events.push_back(Event(at + 8, 0x80, bar == 1 ? 67 : 60));
    }
    MidiImportOptions options;
    options.rowsPerBeat = 1;
    const MidiImport imported = Import(OneTrack(events, 4 * 16 * 8 - 1), options);
    EXPECT_EQ(imported.song.patterns.size(), 3u);
    EXPECT_EQ(imported.song.order, (std::vector<int32_t>{0, 1, 0, 2}));
}

TEST(MidiImport, WhatASongCannotCarryIsDroppedAndCountedOnce)
{
    std::vector<MidiEvent> events = {
        Event(0, 0xC0, 0),  Event(1, 0xC0, 5), Event(2, 0xC0, 6),   // two later program changes
        Event(0, 0xE0, 0, 0x40), Event(1, 0xE0, 0, 0x41),              // pitch bends
        Event(0, 0xB0, 7, 100), Event(0, 0xD0, 5),                     // a controller, channel pressure
        Event(0, 0x91, 11, 100), Event(1, 0x81, 11),                   // below stream note 0
        Event(0, 0x91, 12, 100), Event(1, 0x81, 12),                   // stream note 0: kept
    };
    for (int key = 40; key < 57; ++key)   // 17 at once on channel 3: the last is dropped
        events.push_back(Event(0, 0x92, key, 100));
    const MidiImport imported = Import(OneTrack(events, 8));
    EXPECT_EQ(imported.warnings,
              (std::vector<std::string>{"2 pitch bends dropped", "2 controller and channel pressure events dropped",
                                        "2 later program changes ignored: a channel keeps its first instrument",
                                        "1 notes outside their instrument's range (stream notes 0 to 127) dropped",
                                        "1 notes dropped where a channel holds more than 16 at once"}));
    EXPECT_EQ(imported.song.tracks.size(), 17u);
}

TEST(MidiImport, KeyPressureChangesTheSoundingNotesVelocity)
{
    const MidiImport imported = Import(OneTrack({Event(0, 0x90, 60, 100), Event(0, 0x90, 64, 100),
                                                 Event(2, 0xA0, 64, 30),   // the second track's note
                                                 Event(3, 0xA0, 61, 30),   // no such note: nothing
                                                 Event(4, 0x80, 60), Event(4, 0x80, 64),
                                                 Event(5, 0xA0, 60, 127),  // after its end: nothing
                                                 Event(6, 0x80, 64)},      // a release again: the track released again
                                                16));
    const std::vector<std::string> cells = Cells(imported.song);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], "0:48/100 4:-2/-1");
    EXPECT_EQ(cells[1], "0:52/100 2:-1/30 4:-2/-1 6:-2/-1");
}

TEST(MidiImportSteps, EventsAreTimedAcrossTracksAndReleasesPairWithTheKeysOldestNote)
{
    MidiFile file;
    file.ticksPerQuarter = 8;
    file.tracks.resize(2);
    // Key 60 started twice on one tick (track 0's first), released twice,
    // then once more with nothing sounding; the earliest tempo is track 1's.
    file.tracks[0].events = {Event(0, 0x90, 60, 10), Tempo(1, 400000), Event(3, 0x80, 60), Event(4, 0xC0, 7),
                             Event(5, 0xC0, 7), Event(6, 0xC0, 8), Event(9, 0x80, 60)};
    file.tracks[0].endTick = 12;
    file.tracks[1].events = {Tempo(0, 600000), Tempo(2, 600000), Event(0, 0x90, 60, 20), Event(5, 0x80, 60),
                             Event(6, 0xA0, 60, 30), Event(7, 0xD0, 1), Event(7, 0xE0, 0, 0x40)};
    file.tracks[1].endTick = 20;
    file.tracks[1].name = "lead";

    const midi_import::TimedEvents timed = midi_import::TimeEvents(file);
    EXPECT_EQ(timed.endTick, 20);
    ASSERT_NE(timed.firstTempo, nullptr);
    EXPECT_EQ(timed.firstTempo, &file.tracks[1].events[0]);
    EXPECT_EQ(timed.tempoChanges, 1);   // 400000; the repeat of 600000 changes nothing
    EXPECT_EQ(midi_import::TempoOf(timed), 100);
    std::vector<int64_t> ticks;
    for (const midi_import::Timed& t : timed.events)
        ticks.push_back(t.tick * 10 + t.track);
    EXPECT_EQ(ticks, (std::vector<int64_t>{0, 1, 30, 40, 50, 51, 60, 61, 71, 71, 90}));

    const midi_import::ReadEvents read = midi_import::ReadNotes(file, timed.events, {"lead"});
    ASSERT_EQ(read.notes.size(), 2u);
    EXPECT_EQ(read.notes[0].velocity, 10);   // track 0's, ended first
    EXPECT_EQ(read.notes[0].endTick, 3);
    EXPECT_EQ(read.notes[1].velocity, 20);
    EXPECT_EQ(read.notes[1].endTick, 5);
    ASSERT_EQ(read.strays.size(), 1u);
    EXPECT_EQ(read.strays[0].tick, 9);
    ASSERT_EQ(read.pressures.size(), 1u);
    EXPECT_EQ(read.pressures[0].value, 30);
    EXPECT_EQ(read.program[0], 7);
    EXPECT_EQ(read.programChanges, 1);   // to 8; the second 7 changes nothing
    EXPECT_EQ(read.bends, 1);
    EXPECT_EQ(read.controllers, 1);
    // The channel's first note is track 0's, which has no name.
    EXPECT_EQ(read.trackName[0], "");
}

TEST(MidiImportSteps, TracksGoInChannelOrderThenDrumSoundThenArrival)
{
    using midi_import::Voice;
    const std::vector<Voice> voices = {
        {9, 38, 0, {}, 0}, {2, -1, 0, {}, 0}, {0, -1, 0, {}, 1}, {9, 36, 0, {}, 1}, {0, -1, 0, {}, 0}};
    std::string error;
    const midi_import::TrackOrder order = midi_import::OrderTracks(voices, error);
    EXPECT_EQ(order.voiceOf, (std::vector<int32_t>{4, 2, 1, 3, 0}));
    EXPECT_EQ(order.trackOf, (std::vector<int32_t>{4, 2, 1, 3, 0}));
    EXPECT_EQ(error, "");
    midi_import::OrderTracks(std::vector<Voice>(StreamValidator::MaxTracks + 1, Voice{0, -1, 0, {}, 0}), error);
    EXPECT_EQ(error, "the song would have 257 tracks, more than the 256 a song may have");
}


TEST(MidiImport, ASongPastAStreamsBoundsOrAPresetThatCannotBeReadIsTheErrorAlone)
{
    // 8 ticks a quarter at 8 rows a beat: a row a tick.
    MidiImportOptions missing;
    missing.instruments[1] = "nowhere";
    missing.instruments[2] = "elsewhere";
    const std::vector<MidiEvent> twoChannels = {Event(0, 0x90, 60, 100), Event(0, 0xE0, 0, 0x40), Event(1, 0x80, 60),
                                                Event(2, 0x91, 60, 100), Event(3, 0x81, 60)};
    const struct {
        MidiFile file;
        MidiImportOptions options;
        const char* error;
    } cases[] = {
        {OneTrack(twoChannels, 8), missing, "nowhere: no such preset"},   // the first that fails
        {OneTrack({}, StreamValidator::MaxGridCells + 1), {},
         "the song would be 1048577 rows long, more than the 1048576 a song may have"},
        {OneTrack(twoChannels, 600000), {},
         "the song would have 600064 rows of 2 tracks, more than the 1048576 cells a song may have"},
    };
    for (const auto& c : cases) {
        const MidiImport imported = Import(c.file, c.options);
        EXPECT_EQ(imported.error, c.error);
        EXPECT_FALSE(imported.ok());
    }
}

TEST(MidiImport, TheStreamOfAFileNamesItAheadOfItsFaultsAndWarnings)
{
    const std::vector<uint8_t> bytes = WriteMidi(OneTrack({Event(0, 0x90, 60, 100), Event(0, 0xE0, 0, 0x40),
                                                           Event(8, 0x80, 60)}, 16));
    const MadeFile made = ImportMidiStream(bytes.data(), bytes.size(), "one.mid", {}, FakePreset);
    ASSERT_TRUE(made.ok()) << made.error;
    EXPECT_EQ(made.warnings, (std::vector<std::string>{"one.mid: 1 pitch bends dropped"}));
    const MidiRead read = ReadMidi(bytes.data(), bytes.size());
    const std::vector<float> stream = WriteSongStream(ImportMidi(read.file, {}, FakePreset).song);
    EXPECT_EQ(made.bytes, StreamBytes(stream.data(), static_cast<uint32_t>(stream.size())));

    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    for (const char* name : {"one.mid", ""}) {
        const MadeFile refused = ImportMidiStream(cut.data(), cut.size(), name, {}, FakePreset);
        EXPECT_EQ(refused.error, Named(name, ReadMidi(cut.data(), cut.size()).error));
        EXPECT_TRUE(refused.bytes.empty());
        EXPECT_TRUE(refused.warnings.empty());
    }
    // What no file is named ahead of: a preset's own line names its file.
    MidiImportOptions missing;
    missing.instruments[1] = "nowhere";
    EXPECT_EQ(ImportMidiStream(bytes.data(), bytes.size(), "one.mid", missing, FakePreset).error,
              "nowhere: no such preset");
}

} // namespace
