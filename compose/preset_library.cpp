/*
 * Reads embedded preset texts into a name-to-row map and serves lookups from it; a text that fails
 * to read is left out, so it is later reported missing.
 */
#include "compose/preset_library.h"

PresetLibrary ReadPresetLibrary(const PresetText* texts, size_t count)
{
    PresetLibrary library;
    for (size_t i = 0; i < count; ++i) {
        PresetRead read = ReadPreset(texts[i].text, std::string(texts[i].name) + ".toml");
        if (read.ok())
            library.emplace(texts[i].name, std::move(read.values));
    }
    return library;
}

PresetSource LibrarySource(const PresetLibrary& library)
{
    // The source keeps the library by reference, so the library must outlive it.
    return [&library](const std::string& name) {
        PresetRead read;
        const auto found = library.find(name);
        if (found != library.end())
            read.values = found->second;
        else
            read.error = name + ": no such preset in the library";
        return read;
    };
}
