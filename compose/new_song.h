#pragma once

#include "compose/made_file.h"
#include "compose/preset_library.h"

// The library presets a new song's instruments start from, in order: a
// drum kit, a bass, a lead and a pad.
constexpr const char* NewSongPresets[] = {"kick", "snare", "closed-hat", "acid-bass", "lead", "pad"};

// A new song to compose in, as the stream's bytes: 120 BPM at 4 rows a
// beat, an instrument of each of NewSongPresets, a track for each, unrouted
// and playing nothing yet, and one empty pattern of 64 rows, played once.
// The error is the first preset's that cannot be read.
MadeFile NewSong(const PresetSource& presets);
