#pragma once

#include "compose/made_file.h"

#include <cstdint>
#include <string>
#include <vector>

// Each instrument's row of values, as the stream gives them: what a preset
// is made of. The stream is taken as whole (validated, or the program's own).
std::vector<std::vector<float>> InstrumentRows(const float* stream);

// The preset of a song's instrument index whose row is row, as songtool
// instruments writes it: headed "instrument INDEX of SONG" (song: the song's
// file as songtool names it), with a warning when the row holds values past
// the table's parameters, which are left out; refused when it holds a value
// outside 0 to 1, which no preset can. The lines name no file.
MadeFile InstrumentPreset(const std::vector<float>& row, int32_t index, const std::string& song);
