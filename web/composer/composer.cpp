// The composer's module: songtool's tools for making and saving songs as C
// functions for web/composer-host.js, compiled from songtool's own library
// (compose/), so that a browser's editor writes the same bytes songtool
// does. Like the engine's module it needs no JavaScript of Emscripten's; it
// has no file system: the preset library is carried in it, and every file
// comes and goes as bytes.
//
// Every tc_ call but tc_alloc and tc_free returns 1 when it made its file,
// 0 when it could not; then tc_output and tc_output_size give the file (until
// the next call), tc_error the reason of a failure, one line, and
// tc_warnings the call's warning lines, each ended by a newline. The lines
// are songtool's, without the file names songtool puts ahead of them.

#include "compose/instrument_rows.h"
#include "compose/midi_export.h"
#include "compose/midi_import.h"
#include "compose/new_song.h"
#include "compose/song_files.h"
#include "instrument/instrument_parameters.h"
#include "preset/preset.h"
#include "song/song_pack.h"
#include "web/composer/library_presets.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

MadeFile made;
std::string warningLines;

const PresetLibrary& Library()
{
    static const PresetLibrary library = ReadPresetLibrary(LibraryPresetTexts, LibraryPresetCount);
    return library;
}

int32_t Finish(MadeFile&& file)
{
    made = std::move(file);
    warningLines.clear();
    for (const std::string& line : made.warnings)
        warningLines += line + "\n";
    return made.ok() ? 1 : 0;
}

// The song a file holds (a stream, a packed player or page, a pack), checked
// whole; false, with the call finished on its fault, when there is none.
bool ReadSong(const unsigned char* bytes, uint32_t size, SongFile& file)
{
    file = ReadSongFile(bytes, size);
    if (file.fault == SongFileFault::None)
        return true;
    Finish(Failed(FaultLine("", file)));
    return false;
}

// songtool pack --platform PLATFORM --player PLAYER [--title TITLE]: an
// empty title packs none, as pack without --title.
int32_t Pack(const char* platform, const unsigned char* player, uint32_t playerSize, const unsigned char* stream,
             uint32_t streamSize, const char* title, uint32_t titleSize)
{
    if (titleSize > 0)
        if (const char* problem = TitleProblem(title, titleSize))
            return Finish(Failed(problem));
    SongFile song;
    if (!ReadSong(stream, streamSize, song))
        return 0;
    const std::vector<unsigned char> pack = BuildPack(song.song.stream.data(), song.song.stream.size(), title, titleSize);
    return Finish(PackIntoPlayer(platform, "", player, playerSize, pack));
}

// A file of text the module made.
MadeFile Text(const std::string& text)
{
    MadeFile file;
    file.bytes.assign(text.begin(), text.end());
    return file;
}

// The little-endian bytes of floats, as the module's callers read them.
MadeFile Floats(const float* values, size_t count)
{
    MadeFile file;
    file.bytes.resize(4 * count);
    std::memcpy(file.bytes.data(), values, 4 * count);
    return file;
}

// A name or unit as a JSON string: the table's are plain ASCII, but any
// other byte is escaped all the same.
std::string JsonString(const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

// The kinds by the names the page knows them by.
const char* KindText(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::Direct: return "direct";
    case ParameterKind::Linear: return "linear";
    case ParameterKind::OctaveCode: return "octave";
    case ParameterKind::ThreeWay: return "three-way";
    case ParameterKind::TwoWay: return "two-way";
    case ParameterKind::Switch: return "switch";
    }
    return "";
}

// A bound of the table: an octave's as the integer it is, every other as
// the shortest decimal that reads back to its float.
std::string BoundText(const ParameterInfo& info, float bound)
{
    if (info.kind == ParameterKind::OctaveCode)
        return std::to_string(static_cast<int32_t>(bound));
    return ShortestFloatText(bound);
}

// The parameter table as the instrument panel reads it, a row an object.
std::string ParametersJson()
{
    std::string out = "[";
    for (const ParameterInfo& info : InstrumentParameters) {
        out += std::string(info.index == 0 ? "" : ",") + "\n{\"index\":" + std::to_string(info.index) +
               ",\"name\":" + JsonString(info.name) + ",\"kind\":" + JsonString(KindText(info.kind)) +
               ",\"unit\":" + JsonString(info.unit) + ",\"low\":" + BoundText(info, info.low) +
               ",\"high\":" + BoundText(info, info.high) + ",\"constructed\":" + ShortestFloatText(info.constructed);
        const int32_t names = PresetNameCount(info.index);
        if (names > 0) {
            out += ",\"names\":[";
            for (int32_t code = 0; code < names; ++code)
                out += std::string(code == 0 ? "" : ",") + JsonString(PresetName(info.index, code));
            out += "],\"values\":[";
            for (int32_t code = 0; code < names; ++code)
                out += std::string(code == 0 ? "" : ",") + ShortestFloatText(PresetCodeValue(info.index, code));
            out += "]";
        }
        out += "}";
    }
    return out + "\n]\n";
}

// The library's text of the preset called name; null when it has none.
const char* LibraryText(const std::string& name)
{
    for (size_t i = 0; i < LibraryPresetCount; ++i)
        if (name == LibraryPresetTexts[i].name)
            return LibraryPresetTexts[i].text;
    return nullptr;
}

} // namespace

extern "C" {

// Memory for the caller to put bytes in, freed with tc_free; never null for
// a size of 0.
EMSCRIPTEN_KEEPALIVE void* tc_alloc(uint32_t size)
{
    return std::malloc(size > 0 ? size : 1);
}

EMSCRIPTEN_KEEPALIVE void tc_free(void* block)
{
    std::free(block);
}

EMSCRIPTEN_KEEPALIVE const char* tc_error()
{
    return made.error.c_str();
}

EMSCRIPTEN_KEEPALIVE const unsigned char* tc_output()
{
    return made.bytes.data();
}

EMSCRIPTEN_KEEPALIVE uint32_t tc_output_size()
{
    return static_cast<uint32_t>(made.bytes.size());
}

EMSCRIPTEN_KEEPALIVE const char* tc_warnings()
{
    return warningLines.c_str();
}

// A new song's stream (NewSong: six library presets, one empty pattern).
EMSCRIPTEN_KEEPALIVE int32_t tc_new_song()
{
    return Finish(NewSong(LibrarySource(Library())));
}

// songtool import-midi FILE.mid with its default options: 8 rows a beat,
// presets from the library by channel, track name and program.
EMSCRIPTEN_KEEPALIVE int32_t tc_import_midi(const unsigned char* midi, uint32_t size)
{
    MidiImportOptions options;
    for (const auto& preset : Library())
        options.library.insert(preset.first);
    return Finish(ImportMidiStream(midi, size, "", options, LibrarySource(Library())));
}

// songtool export-midi STREAM.
EMSCRIPTEN_KEEPALIVE int32_t tc_export_midi(const unsigned char* stream, uint32_t size)
{
    SongFile song;
    if (!ReadSong(stream, size, song))
        return 0;
    const CarriedSong& carried = song.song;
    return Finish(ExportMidi(carried.stream.data(), carried.stream.size(), carried.figures, Library(), ""));
}

// songtool pack STREAM --platform windows32 --player PLAYER [--title TITLE].
EMSCRIPTEN_KEEPALIVE int32_t tc_pack_program(const unsigned char* player, uint32_t playerSize,
                                             const unsigned char* stream, uint32_t streamSize, const char* title,
                                             uint32_t titleSize)
{
    return Pack("windows32", player, playerSize, stream, streamSize, title, titleSize);
}

// songtool pack STREAM --platform web --player PAGE [--title TITLE].
EMSCRIPTEN_KEEPALIVE int32_t tc_pack_page(const unsigned char* page, uint32_t pageSize, const unsigned char* stream,
                                          uint32_t streamSize, const char* title, uint32_t titleSize)
{
    return Pack("web", page, pageSize, stream, streamSize, title, titleSize);
}

// The parameter table as JSON: for each of the parameters, in index order,
// index, name (the preset's key), kind (direct, linear, octave, three-way,
// two-way or switch), unit, low and high (the settings at the normalised
// values 0 and 1, so a damping's low is above its high; octaves as
// integers), constructed (the normalised value a voice is built with) and,
// for a code named in presets, names (in code order) and values (the
// normalised value each name reads as). Floats in the fewest digits that
// read back to the same float32.
EMSCRIPTEN_KEEPALIVE int32_t tc_parameters()
{
    return Finish(Text(ParametersJson()));
}

// The normalised float (its 4 little-endian bytes) that a preset's line
// NAME = TEXT gives parameter, TEXT as a preset holds it: a number in the
// parameter's unit, a quoted name, an octave, true or false, or the
// { value = ..., normalised = ... } table; a refused setting: the preset
// reader's reason.
EMSCRIPTEN_KEEPALIVE int32_t tc_setting_value(int32_t parameter, const char* text, uint32_t size)
{
    const SettingRead read = ReadPresetSetting(parameter, std::string_view(text, size));
    if (!read.ok())
        return Finish(Failed(read.error));
    return Finish(Floats(&read.value, 1));
}

// The TOML value a preset writes for parameter's normalised value (its
// float's bits), as text: 2500.0, "saw", 4, true, or { value = 0.6666667,
// normalised = 0.05801135 }.
EMSCRIPTEN_KEEPALIVE int32_t tc_value_setting(int32_t parameter, uint32_t valueBits)
{
    if (parameter < 0 || parameter >= ParamCount)
        return Finish(Failed("no parameter " + std::to_string(parameter) + " (0 to " + std::to_string(ParamCount - 1) +
                             ")"));
    float value = 0.0f;
    std::memcpy(&value, &valueBits, 4);
    return Finish(Text(PresetSettingText(parameter, value)));
}

// songtool instruments --write DIR STREAM's file instrument-N.toml for
// instrument N of the song a file holds, name standing for STREAM in its
// heading (as songtool shows the file it read); its warning about values
// past the table's, or its refusal of one outside 0 to 1.
EMSCRIPTEN_KEEPALIVE int32_t tc_write_preset(const unsigned char* stream, uint32_t size, int32_t instrument,
                                             const char* name, uint32_t nameSize)
{
    SongFile song;
    if (!ReadSong(stream, size, song))
        return 0;
    const std::vector<std::vector<float>> rows = InstrumentRows(song.song.stream.data());
    if (instrument < 0 || static_cast<size_t>(instrument) >= rows.size())
        return Finish(Failed("the song has no instrument " + std::to_string(instrument) + " (it has " +
                             std::to_string(rows.size()) + ")"));
    return Finish(InstrumentPreset(rows[static_cast<size_t>(instrument)], instrument, std::string(name, nameSize)));
}

// The row a preset's text gives (its floats, little-endian), read as the
// file name would be; otherwise the reader's NAME:LINE: reason.
EMSCRIPTEN_KEEPALIVE int32_t tc_read_preset(const char* text, uint32_t size, const char* name, uint32_t nameSize)
{
    const PresetRead read = ReadPreset(std::string_view(text, size), std::string(name, nameSize));
    if (!read.ok())
        return Finish(Failed(read.error));
    return Finish(Floats(read.values.data(), read.values.size()));
}

// The library's presets' names as a JSON list, in the library's order (by
// name).
EMSCRIPTEN_KEEPALIVE int32_t tc_library()
{
    std::string out = "[";
    for (size_t i = 0; i < LibraryPresetCount; ++i)
        out += std::string(i == 0 ? "" : ",") + JsonString(LibraryPresetTexts[i].name);
    return Finish(Text(out + "]"));
}

// The text of the library's preset called name, as its file holds it.
EMSCRIPTEN_KEEPALIVE int32_t tc_library_preset(const char* name, uint32_t size)
{
    const std::string wanted(name, size);
    const char* text = LibraryText(wanted);
    if (text == nullptr)
        return Finish(Failed(LibrarySource(Library())(wanted).error));
    return Finish(Text(text));
}

} // extern "C"
