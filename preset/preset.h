#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A preset: one instrument's parameter row as a small TOML file in the units
// of the parameter table (instrument/instrument_parameters.h). Each key is a
// parameter name; its value is a waveform, mode or filter name, an octave, a
// true/false switch, or a number in the table's unit and range (Hz, seconds,
// semitones, gain, ...). A number that the unit cannot give back exactly is
// kept beside the float it stands for:
//
//     cutoff = 750.0
//     resonance = { value = 0.4419417, normalised = 0.3333333 }
//
// where normalised is the row's value itself, in as many digits as read back
// to the same float. Reading either form gives the row bit for bit as written.

// What reading a preset gives: the instrument's row of normalised values, or
// why it could not. The row runs from parameter 0 to the last one the file
// names; one it leaves out before that takes the value that keeps the setting
// an instrument has when built, as a row that stops short leaves the rest.
struct PresetRead {
    std::vector<float> values;
    std::string error;   // "FILE:LINE: reason" on one line; empty when read. Line 0: the file as a whole.

    bool ok() const { return error.empty(); }
};

// The longest preset file read: a preset is a few dozen short lines.
constexpr uint64_t MaxPresetBytes = 1 << 20;

// Reads a preset's text; name is the file the error messages give.
PresetRead ReadPreset(std::string_view text, const std::string& name);

// Reads a preset file: a regular file of at most MaxPresetBytes.
PresetRead LoadPreset(const std::string& path);

// A preset for a row of count values (parameters 0 .. count - 1; values past
// the table's last parameter, which an instrument ignores, are left out), one
// key a line with its unit and range in a comment. heading, when not empty,
// becomes a comment at the top.
std::string WritePreset(const float* values, int32_t count, const std::string& heading = "");

// The value of parameter's key that WritePreset writes for the normalised
// value x: its setting in the table's unit, a quoted name, an octave, true or
// false, or { value = SETTING, normalised = X } where the friendly form
// cannot give x back. Empty for a parameter the table has not.
std::string PresetSettingText(int32_t parameter, float x);

// What ReadPreset reads for the one line NAME = text of a preset (NAME:
// parameter's key; text: a TOML value as PresetSettingText writes them, or a
// setting in the table's unit and range), or why it cannot, the reader's
// reason without a file and line.
struct SettingRead {
    float value = 0.0f;
    std::string error;   // one line; empty when read

    bool ok() const { return error.empty(); }
};
SettingRead ReadPresetSetting(int32_t parameter, std::string_view text);

// x in as few significant digits as read back to x (subnormals, a negative
// zero too): the form of a preset's normalised values, which JSON reads as
// well (750.0, 0.05801135, 1e-45).
std::string ShortestFloatText(float x);

// The names a preset gives the settings of a code parameter (waveforms, mix
// and noise modes, filter types), in code order: how many (0 for another
// parameter), and each (null past them).
int32_t PresetNameCount(int32_t parameter);
const char* PresetName(int32_t parameter, int32_t code);

// The normalised value that a preset names by this octave, or this name of a
// waveform, mode or filter type (as ReadPreset reads it); NaN for a name the
// parameter does not have.
float PresetCodeValue(int32_t parameter, int32_t code);
