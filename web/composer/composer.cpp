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

#include "compose/midi_export.h"
#include "compose/midi_import.h"
#include "compose/new_song.h"
#include "compose/song_files.h"
#include "song/song_pack.h"
#include "web/composer/library_presets.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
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

} // extern "C"
