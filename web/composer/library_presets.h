#pragma once

#include "compose/preset_library.h"

#include <cstddef>

// The preset library (presets/*.toml) as the composer's module carries it,
// made at build time from the directory by library_presets.cmake.
extern const PresetText LibraryPresetTexts[];
extern const size_t LibraryPresetCount;
