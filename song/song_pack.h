#pragma once

#include "song/stream_validator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A song packed into a player program: appended past the program's image,
// where the loaders of both platforms ignore it, so packing needs neither a
// compiler nor a linker.
//
//   [image][song: the stream's little-endian floats][title bytes][footer]
//
// The footer, PackFooterBytes, all little-endian:
//   u32 version, u32 song bytes, u32 title bytes, u32 CRC-32 of song and title,
//   8 bytes PackMagic, the last bytes of the file.
//
// The image ends where the program's own headers say (ELF: the furthest of its
// header tables, sections and segments; PE: its headers, sections, symbol
// table and certificate table), so any byte past it is a pack, whole or
// damaged: a file cut inside its footer is told from a plain program. Nothing
// here depends on the platform it runs on: songtool reads the players of
// every platform with it.

constexpr uint32_t PackFooterBytes = 24;
constexpr uint32_t PackVersion = 1;
constexpr char PackMagic[8] = {'T', 'V', 'L', 'N', 'S', 'O', 'N', 'G'};
// What every console title fits in: printable ASCII, at most this many bytes.
constexpr uint32_t MaxTitleBytes = 250;

enum class ProgramFormat { Elf32, Elf64, Pe32, Pe64 };

struct ProgramImage {
    ProgramFormat format = ProgramFormat::Elf64;
    uint32_t machine = 0;   // e_machine or the COFF Machine field
    uint64_t end = 0;       // where the image ends; from here on, a pack
};

// Finds the image of an ELF or PE program (little-endian) in the file's
// bytes. False, with problem set, when the bytes are no such program or its
// headers point past the end of the file.
bool FindProgramImage(const unsigned char* data, uint64_t size, ProgramImage& image, const char*& problem);

// True when the bytes start as a program would (ELF or MZ magic): worth
// reading as one rather than as a stream.
bool LooksLikeProgram(const unsigned char* data, uint64_t size);

// The title's problem, or nullptr when a packed player may show it.
const char* TitleProblem(const char* title, uint64_t bytes);
inline const char* TitleProblem(const std::string& title)
{
    return TitleProblem(title.data(), title.size());
}

enum class PackState {
    None,      // nothing past the image: the player plays its built-in song
    Carried,   // a whole, checked, valid song
    Damaged,   // bytes past the image that are not one
};

// The floats of a carried song, in memory of their own. malloc and free, not
// a std::vector: the player reads its pack with this unit and links none of
// the C++ library's exceptions (nor what they bring) for it.
class SongFloats {
public:
    SongFloats() = default;
    ~SongFloats() { std::free(floats); }
    SongFloats(const SongFloats&) = delete;
    SongFloats& operator=(const SongFloats&) = delete;
    SongFloats(SongFloats&& other) noexcept : floats(other.floats), count(other.count)
    {
        other.floats = nullptr;
        other.count = 0;
    }

    // False when there is no memory for them.
    bool allocate(uint32_t floatCount)
    {
        clear();
        floats = static_cast<float*>(std::malloc(sizeof(float) * (floatCount > 0 ? floatCount : 1)));
        count = floats != nullptr ? floatCount : 0;
        return floats != nullptr;
    }
    void clear()
    {
        std::free(floats);
        floats = nullptr;
        count = 0;
    }
    float* data() { return floats; }
    const float* data() const { return floats; }
    const float* begin() const { return floats; }
    const float* end() const { return floats + count; }
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }

private:
    float* floats = nullptr;
    uint32_t count = 0;
};

// The reason and the title are fixed buffers for the same reason.
struct CarriedSong {
    PackState state = PackState::None;
    uint64_t imageEnd = 0;
    SongFloats stream;                     // the song, when carried
    uint32_t streamBytes = 0;
    char title[MaxTitleBytes + 1] = {};    // empty: the player's own title
    StreamFigures figures;
    char reason[320] = {};                 // why it is damaged, one line
};

// Reads what the program (whose image was found already) carries past its
// image: the footer, the lengths, the checksum, then the stream validator.
// Plays nothing half-read: any failure is Damaged, with a one-line reason.
CarriedSong ReadCarriedSong(const unsigned char* data, uint64_t size, const ProgramImage& image);

// The bytes to append to a program's image: the song's floats, the title and
// the footer. The title must pass TitleProblem; the song must be non-empty.
std::vector<unsigned char> BuildPack(const float* stream, uint32_t floats, const char* title, uint32_t titleBytes);
inline std::vector<unsigned char> BuildPack(const float* stream, uint32_t floats, const std::string& title)
{
    return BuildPack(stream, floats, title.data(), static_cast<uint32_t>(title.size()));
}

// A song packed into a page (songtool pack --platform web): the page's one
// song element holds the pack, the bytes BuildPack appends to a program, as
// base64 (with padding; whitespace between the characters is skipped). An
// empty element carries no song: the page plays the engine's built-in one.
constexpr char PageSongOpen[] = "<script id=\"tarvelune-song\" type=\"application/octet-stream\">";
constexpr char PageSongClose[] = "</script>";

// True when the bytes start as a page would: '<' after any whitespace and
// UTF-8 byte-order mark. Worth reading as one rather than as a stream.
bool LooksLikePage(const unsigned char* data, uint64_t size);

// Where the content of a page's song element lies: [contentStart, contentEnd).
struct PageSongElement {
    uint64_t contentStart = 0;
    uint64_t contentEnd = 0;
};

// Finds the page's one song element. False, with problem set, when it has
// none, more than one, or one that is not closed.
bool FindPageSongElement(const unsigned char* data, uint64_t size, PageSongElement& element, const char*& problem);

// Reads the song a song element's content carries: the base64, then the pack
// as ReadCarriedSong reads one. Empty content (whitespace only) is None.
CarriedSong ReadPageSong(const char* content, uint64_t size);

// The page with its song element's content replaced by the pack's base64.
std::vector<unsigned char> BuildPage(const unsigned char* page, uint64_t size, const PageSongElement& element,
                                     const std::vector<unsigned char>& pack);

// CRC-32 (the zlib polynomial), continued from crc (0 to start).
uint32_t Crc32(const unsigned char* data, uint64_t size, uint32_t crc = 0);
