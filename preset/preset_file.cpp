// A preset read from its file, where there is a file system: the web build
// has none, and reads presets from the text it carries.

#include "preset/preset.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

PresetRead LoadPreset(const std::string& path)
{
    PresetRead result;
    // Only a regular file: a FIFO or a device is refused before it is opened,
    // which would wait for a writer or read without end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        result.error = path + ":0: cannot open: " + error.message();
        return result;
    }
    if (std::filesystem::is_directory(status)) {
        result.error = path + ":0: is a directory, not a preset file";
        return result;
    }
    if (!std::filesystem::is_regular_file(status)) {
        result.error = path + ":0: is not a regular file";
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = path + ":0: cannot open: " + std::strerror(errno);
        return result;
    }
    std::string text;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        if (text.size() > MaxPresetBytes) {
            result.error = path + ":0: longer than the " + std::to_string(MaxPresetBytes) + " bytes a preset may have";
            return result;
        }
    }
    if (in.bad()) {
        result.error = path + ":0: cannot read";
        return result;
    }
    return ReadPreset(text, path);
}
