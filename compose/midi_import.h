#pragma once

#include "compose/made_file.h"
#include "compose/midi_import_steps.h"
#include "compose/song_writer.h"
#include "midi/midi_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MidiImport {
    SongDescription song;
    std::vector<std::string> warnings;   // what the song could not carry, one line each
    std::string error;                   // why there is no song, one line; empty when there is

    bool ok() const { return error.empty(); }
};

// The song of a MIDI file: its first tempo, notes quantised to the nearest
// row, one instrument per channel (from its first program change's General
// MIDI family, or as options say) and one per drum sound of channel 10, as
// many monophonic tracks per channel as it holds notes at once, cut into
// patterns of which identical ones are kept once. A channel with no preset
// given takes the one its first note's track is named after, when the library
// has it (songtool export-midi names tracks so), before its program's.
//
// Notes: MIDI note m plays stream note m - 12 at the octave setting 4, one
// octave lower per octave the preset's first oscillator is set above that,
// so the instrument sounds at the note's pitch. Stream notes 0 ... 127 are an
// instrument's range. Velocity 1 ... 126 is the stream's velocity, 127 full
// velocity (128); key pressure changes a sounding note's velocity.
//
// A song past what a stream may hold, or a preset that cannot be read, is
// the error.
MidiImport ImportMidi(const MidiFile& file, const MidiImportOptions& options, const PresetSource& presets);

// A MIDI file's bytes as the stream's bytes, the song checked by the
// validator: what songtool import-midi writes. name is the file's, ahead of
// the lines about it (its faults, the warnings, a song that cannot be a
// stream); empty, they stand alone.
MadeFile ImportMidiStream(const uint8_t* bytes, size_t size, const std::string& name,
                          const MidiImportOptions& options, const PresetSource& presets);
