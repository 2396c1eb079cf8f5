#pragma once

#include "compose/made_file.h"
#include "compose/preset_library.h"
#include "song/stream_validator.h"

#include <cstdint>
#include <string>

// A song's notes as a format-1 MIDI file, what songtool export-midi writes:
// a tempo track, then one track per instrument, named after the library
// preset it is (else "instrument N"), each on a channel of its own (the
// 16th instrument and those after it share channels, skipping the drums'
// channel 10), notes with their velocities at the times of the song's
// compiled events, velocity changes as key pressure. Ticks per quarter are
// rows per beat x 4, so every row and an arpeggio's steps fall on a tick.
//
// stream: the count floats of a whole, validated stream, figures its
// figures. name is the song's, ahead of every line (the warnings: a song
// cut short, instruments sharing channels, notes past MIDI's keys; the
// error), as songtool names it; empty, they stand alone.
MadeFile ExportMidi(const float* stream, uint32_t count, const StreamFigures& figures, const PresetLibrary& library,
                    const std::string& name);
