#pragma once

#include "compose/song_writer.h"
#include "midi/midi_file.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// How a MIDI file becomes a song.
struct MidiImportOptions {
    int32_t rowsPerBeat = 8;
    int32_t patternRows = 0;                    // 0: four 4/4 bars, 16 beats
    std::map<int32_t, std::string> instruments; // channel 1 ... 16 -> preset
    std::map<int32_t, std::string> drums;       // drum note on channel 10 -> preset
    std::set<std::string> library;              // the library's preset names, which a track's name may give
};

struct MidiImport {
    SongDescription song;
    std::vector<std::string> warnings;   // what the song could not carry, one line each
};

// The preset rows an import uses, by the name given (a library preset's name
// or a file's path); throws ToolError when one cannot be read.
using PresetSource = std::function<std::vector<float>(const std::string& name)>;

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
MidiImport ImportMidi(const MidiFile& file, const MidiImportOptions& options, const PresetSource& presets);

// The octave code a preset's row sets its first oscillator to (the
// constructed one where the row stops short of it), by which notes move.
int32_t FirstOscillatorOctave(const std::vector<float>& row);

// The library preset a General MIDI program plays with (program 0 ... 127),
// and the one a drum note of channel 10 does.
const char* ProgramPreset(int32_t program);
const char* DrumPreset(int32_t note);
