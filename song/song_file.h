#pragma once

#include "song/page_song.h"
#include "song/program_image.h"
#include "song/song_pack.h"

#include <cstdint>

// A song as a file brings it, whatever the kind of file: what kind it is,
// the song it holds, checked whole, or what is wrong with it, in the one
// wording every reader of songs gives (songtool puts the path ahead of it,
// the player its name, and the web engine shows it as it is).

// The kinds of file a song comes in.
enum class SongFileKind : uint8_t {
    Stream,    // the stream's floats, little-endian
    Program,   // an ELF or PE player, a pack appended past its image or not
    Page,      // an HTML page whose song element holds a pack as base64, or nothing
    Pack,      // a pack on its own, as a page's song element holds it
};

enum class SongFileFault : uint8_t {
    None,          // song holds the song, checked whole
    NoSong,        // a program or page with nothing packed: it plays its built-in song
    NotAProgram,   // its headers are no whole ELF or PE program
    NotAPage,      // it has no single, closed song element
    Damaged,       // what it holds is no whole, valid song
};

struct SongFile {
    SongFileKind kind = SongFileKind::Stream;
    SongFileFault fault = SongFileFault::None;
    CarriedSong song{};         // Carried without a fault; otherwise its reason says why, where there is one
    ProgramImage image{};       // a program's, unless NotAProgram
    PageSongElement element{};  // a page's, unless NotAPage

    // The fault as one line, in the words of the file's kind, its reason
    // last; empty without one. Returns the length, as FormatText does.
    int32_t describe(char* out, uint32_t capacity) const;
};

// What the bytes are: a program by its ELF or MZ magic, a page by its first
// mark '<', a pack by the magic that ends its footer, anything else a stream.
SongFileKind SongFileKindOf(const unsigned char* data, uint64_t size);

// Reads the song of a file of any kind, told from its bytes.
SongFile ReadSongFile(const unsigned char* data, uint64_t size);

// What finds a program's image: FindProgramImage, any program's, or one
// format's alone (song/program_image.h).
using ProgramImageFinder = bool (*)(const unsigned char* data, uint64_t size, ProgramImage& image,
                                    const char*& problem);

// Reads a file taken as a program: the player's own, or one to pack a song
// into (its image is there unless it is NotAProgram). The player, reading
// only its own file, finds its image with its own format's reader.
SongFile ReadProgramFile(const unsigned char* data, uint64_t size, ProgramImageFinder find = FindProgramImage);

// Reads a file taken as a page: one to pack a song into (its element is
// there unless it is NotAPage).
SongFile ReadPageFile(const unsigned char* data, uint64_t size);

// Reads the content of a page's song element, as a page carrying it would be.
SongFile ReadSongElement(const char* content, uint64_t size);
