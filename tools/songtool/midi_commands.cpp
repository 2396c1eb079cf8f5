// import-midi and export-midi: songs from and to Standard MIDI Files.

#include "tools/songtool/commands.h"

#include "compose/midi_export.h"
#include "compose/midi_import.h"
#include "preset/preset.h"
#include "tools/songtool/output_file.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/tool_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef TARVELUNE_PRESETS_DIR
// Used only when the TARVELUNE_PRESETS environment variable is unset or empty, as PresetDirectory
// below shows.
#define TARVELUNE_PRESETS_DIR "presets"
#endif

namespace {

// A MIDI file worth reading is far smaller: a long piece is a few hundred kilobytes.
constexpr uint64_t MaxMidiBytes = 64u << 20;

std::vector<uint8_t> ReadMidiBytes(const std::string& path)
{
    std::error_code error;
    // The error_code overload does not throw: a path whose status cannot be read counts as not a
    // directory and fails at the open below instead.
    if (std::filesystem::is_directory(path, error))
        throw ToolError(ExitBadData, path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(ExitBadData, path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    char chunk[65536];
    // The last read of a file is usually short, so read() fails, but gcount() is still above zero
    // and those bytes are kept. The loop ends on a read that yields nothing.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        // Checked after each append, so the buffer never grows more than one chunk past the limit
        // before throwing.
        if (bytes.size() > MaxMidiBytes)
            throw ToolError(ExitBadData, path + ": longer than the " + std::to_string(MaxMidiBytes) +
                                             " bytes a MIDI file may have");
    }
    // Reaching end of file sets eofbit and failbit only, so just badbit marks a real read error
    // here.
    if (in.bad())
        throw ToolError(ExitBadData, path + ": cannot read");
    return bytes;
}

// NAME=VALUE with NAME a whole number in [low, high].
std::pair<int32_t, std::string> Assignment(const std::string& text, const char* option, int32_t low, int32_t high)
{
    // Example: "3=strings" gives equals 1, number "3" and the result {3, "strings"}. Text with no
    // '=', nothing after '=', "x=..." or "3x=..." (end not at '\0'), or a value outside [low,
    // high] throws ExitUsage.
    const size_t equals = text.find('=');
    const std::string number = text.substr(0, equals);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number.c_str(), &end, 10);
    if (equals == std::string::npos || equals + 1 == text.size() || number.empty() || *end != '\0' || errno != 0 ||
        value < low || value > high)
        throw ToolError(ExitUsage, std::string(option) + " " + text + ": give N=PRESET with N from " +
                                       std::to_string(low) + " to " + std::to_string(high));
    return {static_cast<int32_t>(value), text.substr(equals + 1)};
}

std::string PresetPath(const std::string& name)
{
    // A name with a slash or a ".toml" ending is used as a path. Otherwise "lead" becomes "<preset
    // dir>/lead.toml". A bare ".toml" (size 5) takes the second branch.
    if (name.find('/') != std::string::npos || (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0))
        return name;
    return (std::filesystem::path(PresetDirectory()) / (name + ".toml")).string();
}

// The library's presets by name, each as its row; those that do not read are left out.
PresetLibrary LibraryPresets()
{
    PresetLibrary library;
    std::error_code error;
    // With the error_code overload, a missing or unreadable directory gives an empty library
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(PresetDirectory(), error)) {
        if (entry.path().extension() != ".toml")
            continue;
        const PresetRead read = LoadPreset(entry.path().string());
        if (read.ok())
            library.emplace(entry.path().stem().string(), read.values);
    }
    return library;
}

void WriteBytes(const std::string& output, const void* data, size_t size)
{
    OutputFile out(output, false);
    out.write(data, size);
    out.commit();
}

} // namespace

std::string PresetDirectory()
{
    const char* given = std::getenv("TARVELUNE_PRESETS");
    return given != nullptr && *given != '\0' ? given : TARVELUNE_PRESETS_DIR;
}

int RunImportMidi(const std::string& input, const std::string& output, const MidiImportArguments& arguments)
{
    MidiImportOptions options;
    options.rowsPerBeat = arguments.rowsPerBeat;
    for (const std::string& given : arguments.instruments)
        options.instruments[Assignment(given, "--instrument", 1, 16).first] = Assignment(given, "--instrument", 1, 16).second;
    for (const std::string& given : arguments.drums)
        options.drums[Assignment(given, "--drums", 0, 127).first] = Assignment(given, "--drums", 0, 127).second;
    // Only the names are passed to the import; the rows themselves load through the lambda below,
    // by path or library name.
    for (const auto& preset : LibraryPresets())
        options.library.insert(preset.first);

    const std::vector<uint8_t> bytes = ReadMidiBytes(input);
    const MadeFile made = ImportMidiStream(bytes.data(), bytes.size(), input, options,
                                           [](const std::string& name) { return LoadPreset(PresetPath(name)); });
    // Import throws before printing any warnings, while export below prints its warnings first,
    // even when it then fails.
    if (!made.ok())
        throw ToolError(ExitBadData, made.error);
    for (const std::string& warning : made.warnings)
        Warn(warning);
    WriteBytes(output, made.bytes.data(), made.bytes.size());
    return ExitOk;
}

int RunExportMidi(const std::string& stream, const std::string& output)
{
    const SongSource source = OpenSong(stream);
    // Export takes the library's full preset rows, not just their names.
    const MadeFile made = ExportMidi(source.data, source.count, source.figures, LibraryPresets(), source.name);
    for (const std::string& warning : made.warnings)
        Warn(warning);
    if (!made.ok())
        throw ToolError(ExitBadData, made.error);
    WriteBytes(output, made.bytes.data(), made.bytes.size());
    return ExitOk;
}
