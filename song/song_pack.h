#pragma once

#include "base/format_text.h"
#include "song/stream_validator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A song packed to travel: appended past a player program's image, where the
// loaders of both platforms ignore it (song/program_image.h), or as a page's
// song element holds it (song/page_song.h), so packing needs neither a
// compiler nor a linker.
//
//   [song][title bytes][footer]
//
// The song: in version 2 (what BuildPack writes) the stream's compact bytes
// (song/compact_song.h); in version 1, which every reader still reads, the
// stream's little-endian floats.
//
// The footer, PackFooterBytes, all little-endian:
//   u32 version, u32 song bytes, u32 title bytes, u32 CRC-32 of song and title,
//   8 bytes PackMagic, the last bytes of the file.
//
// Any byte past a program's image belongs to the pack, whole or damaged, so
// a file cut inside its footer is told from a plain program.

constexpr uint32_t PackFooterBytes = 24;
constexpr uint32_t PackVersion = 2;
constexpr uint32_t PackVersionFloats = 1;   // the song as raw floats
constexpr char PackMagic[8] = {'T', 'V', 'L', 'N', 'S', 'O', 'N', 'G'};
// What every console title fits in: printable ASCII, at most this many bytes.
constexpr uint32_t MaxTitleBytes = 250;

// The title's problem, or nullptr when a packed player may show it.
const char* TitleProblem(const char* title, uint64_t bytes);
inline const char* TitleProblem(const std::string& title)
{
    return TitleProblem(title.data(), title.size());
}

// True when the bytes end as a pack does, in the magic of its footer: a pack
// on its own, read as one rather than as a stream (no valid stream ends so:
// its last float, an order entry, would name pattern 52,815).
bool LooksLikePack(const unsigned char* data, uint64_t size);

enum class PackState {
    None,      // nothing past the image: the player plays its built-in song
    Carried,   // a whole, checked, valid song
    Damaged,   // bytes past the image that are not one
};

// The floats of a song, in memory of their own. malloc and free, not a
// std::vector: the player reads its pack with this unit and links none of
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
    SongFloats& operator=(SongFloats&& other) noexcept
    {
        if (this != &other) {
            std::free(floats);
            floats = other.floats;
            count = other.count;
            other.floats = nullptr;
            other.count = 0;
        }
        return *this;
    }

    // False when there is no memory for them.
    bool allocate(uint32_t floatCount)
    {
        clear();
        floats = static_cast<float*>(std::malloc(sizeof(float) * (floatCount > 0 ? floatCount : 1)));
        count = floats != nullptr ? floatCount : 0;
        return floats != nullptr;
    }
    // The stream's floats from its little-endian bytes, 4 a float: the one
    // place a song's bytes become floats. False when there is no memory.
    bool decode(const unsigned char* bytes, uint32_t floatCount);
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
    uint64_t start = 0;                    // where the pack starts: the end of the program's image
    SongFloats stream;                     // the song, when carried
    uint32_t streamBytes = 0;              // the stream's bytes as floats: 4 a float
    char title[MaxTitleBytes + 1] = {};    // empty: the player's own title
    StreamFigures figures;
    char reason[320] = {};                 // why it is damaged, one line

    // Damaged, for the reason formatted; the song and its title are dropped.
    void damage(const char* format, ...) FORMAT_TEXT_CHECKED(2, 3);
};

// A byte count for a message: the C runtime of every platform prints %lu,
// which may be 32 bits.
inline unsigned long MessageCount(uint64_t bytes)
{
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(bytes);
}

// Reads the pack that fills the bytes from start to the end: the footer, the
// lengths, the checksum, then the stream validator. Nothing there (start at
// the end) is None; a program's pack starts where its image ends. Plays
// nothing half-read: any failure is Damaged, with a one-line reason.
CarriedSong ReadCarriedSong(const unsigned char* data, uint64_t size, uint64_t start);

// The stream's bytes: its floats, little-endian, 4 a float.
std::vector<unsigned char> StreamBytes(const float* stream, uint32_t floats);

// The bytes of a pack: the song, the title and the footer, of the version
// given (PackVersion: the compact song; PackVersionFloats: the floats). The
// title must pass TitleProblem; the song must be non-empty. Empty when there
// is no memory to encode the song.
std::vector<unsigned char> BuildPack(const float* stream, uint32_t floats, const char* title, uint32_t titleBytes,
                                     uint32_t version = PackVersion);
inline std::vector<unsigned char> BuildPack(const float* stream, uint32_t floats, const std::string& title,
                                            uint32_t version = PackVersion)
{
    return BuildPack(stream, floats, title.data(), static_cast<uint32_t>(title.size()), version);
}

// CRC-32 (the zlib polynomial), continued from crc (0 to start).
uint32_t Crc32(const unsigned char* data, uint64_t size, uint32_t crc = 0);
