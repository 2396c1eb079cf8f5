// Songs into MIDI files: the exporter's tracks, channels, keys and lines,
// read back by our reader.

#include "compose/midi_export.h"
#include "compose/song_writer.h"
#include "midi/midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 16 instruments, the first the library's "mine", the second an octave 9
// one; a note on each of the first two, 4 rows long.
SongDescription SixteenInstruments(int32_t tempo, int32_t rowsPerBeat)
{
    SongDescription song;
    song.tempo = tempo;
    song.rowsPerBeat = rowsPerBeat;
    for (int32_t i = 0; i < 16; ++i)
        song.instruments.push_back({0.01f * static_cast<float>(i), i == 1 ? 1.0f : 0.55f});
    song.tracks.resize(2);
    SongPattern pattern;
    pattern.rows = 8;
    pattern.tracks.resize(2);
    for (int32_t t = 0; t < 2; ++t) {
        SongCell start;
        // Note 120 on the second instrument lands above MIDI key 127, so the export drops it,
        // warns once, and leaves that instrument's track empty.
        start.cell.note = t == 0 ? 57 : 120;
        start.cell.instrument = t;
        // Velocity 128 is full; the export caps it at MIDI's 127.
        start.cell.velocity = 128;
        SongCell release;
        // A release on row 4 becomes a note-off 16 ticks in: four rows at 4 ticks each, with 16
        // ticks a quarter and 4 rows a beat.
        release.row = 4;
        release.cell.note = ReleaseNote;
        pattern.tracks[t].cells = {start, release};
    }
    song.patterns.push_back(pattern);
    song.order = {0};
    return song;
}

MadeFile Export(const SongDescription& song, const PresetLibrary& library, const std::string& name)
{
    const std::vector<float> stream = WriteSongStream(song);
    StreamValidator validator;
    // A failed validation is only reported, so the export still runs and the test sees its result.
    EXPECT_TRUE(validator.validate(stream.data(), static_cast<uint32_t>(stream.size()))) << validator.message();
    return ExportMidi(stream.data(), static_cast<uint32_t>(stream.size()), validator.figures(), library, name);
}

TEST(MidiExport, TracksAreNamedAfterLibraryPresetsAndWhatMidiCannotHoldIsCounted)
{
    const SongDescription song = SixteenInstruments(120, 4);
    const PresetLibrary library = {{"mine", song.instruments[0]}};
    const MadeFile made = Export(song, library, "s.f32");
    ASSERT_TRUE(made.ok()) << made.error;
    EXPECT_EQ(made.warnings, (std::vector<std::string>{"s.f32: 16 instruments; those past the 15th share channels",
                                                       "s.f32: 1 notes outside MIDI's keys 0 to 127 dropped"}));
    const MidiRead read = ReadMidi(made.bytes.data(), made.bytes.size());
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.file.ticksPerQuarter, 16);
    // A tempo track leads the 16 instrument tracks; 120 BPM is 60,000,000 / 120 = 500000
    // microseconds a quarter.
    ASSERT_EQ(read.file.tracks.size(), 17u);
    EXPECT_EQ(read.file.tracks[0].events[0].tempo, 500000u);
    EXPECT_EQ(read.file.tracks[1].name, "mine");
    EXPECT_EQ(read.file.tracks[2].name, "instrument 1");
    // Stream note 57 at octave 4 is MIDI's A4, 69; four rows are 16 ticks.
    const std::vector<MidiEvent>& notes = read.file.tracks[1].events;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].status, MidiNoteOn);
    EXPECT_EQ(notes[0].data1, 69);
    EXPECT_EQ(notes[0].data2, 127);
    EXPECT_EQ(notes[1].status, MidiNoteOff);
    EXPECT_EQ(notes[1].tick, 16);
    EXPECT_TRUE(read.file.tracks[2].events.empty());

    // Without a name the lines stand alone; no library, no names.
    const MadeFile unnamed = Export(song, {}, "");
    // Without a file name, the warnings carry no prefix.
    EXPECT_EQ(unnamed.warnings[0], "16 instruments; those past the 15th share channels");
    EXPECT_EQ(ReadMidi(unnamed.bytes.data(), unnamed.bytes.size()).file.tracks[1].name, "instrument 0");
}

TEST(MidiExport, MoreRowsABeatThanAMidiFilesTicksAQuarterIsTheError)
{
    // 40000 is more than the 32767 ticks a quarter that a MIDI header's 15-bit division can state,
    // so nothing is written and only the error comes back.
    const MadeFile made = Export(SixteenInstruments(1, 40000), {}, "s.f32");
    EXPECT_EQ(made.error, "s.f32: 40000 rows per beat are more ticks per quarter than a MIDI file holds");
    EXPECT_TRUE(made.bytes.empty());
}

} // namespace
