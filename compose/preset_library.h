#pragma once

#include "preset/preset.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The presets a composer's tool takes, from its caller: songtool reads the
// library's directory and files named on its command line, the web build
// carries the library's text in itself.

// The library's presets by name, each as its row: what a track named after
// one plays, and what an instrument equal to one is named after.
using PresetLibrary = std::map<std::string, std::vector<float>>;

// A preset's row by the name given (a library preset's name, or for songtool
// a file's path), or why it cannot be read, one line.
using PresetSource = std::function<PresetRead(const std::string& name)>;

// A preset file's text, by the library's name for it (its file name without .toml).
struct PresetText {
    const char* name;
    const char* text;
};

// The presets of the texts that read, each read as its file NAME.toml would be.
PresetLibrary ReadPresetLibrary(const PresetText* texts, size_t count);

// Presets from the library alone: a name it does not have is an error.
PresetSource LibrarySource(const PresetLibrary& library);
