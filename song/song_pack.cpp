/*
 * Reads a pack that fills the bytes from a given start to the end, and checks it in a fixed order:
 * the footer's magic, version and lengths, the checksum over song and title, the title, then the
 * song's decoding (raw floats for version 1, compact bytes for version 2) and the stream
 * validator. Every failure goes through CarriedSong::damage, which drops the song and title and
 * keeps a one-line reason. A caller therefore sees either Carried with floats, title and figures,
 * Damaged, or None when start is at the end.
 */
#include "song/song_pack.h"

#include "base/format_text.h"
#include "song/compact_song.h"
#include "song/little_endian.h"

#include <cstdarg>
#include <cstring>

namespace {

// The CRC-32 table, made at each call (a few thousand steps, nothing beside
// reading a song): the player carries no kilobyte of table, and a table made
// at first use would need a guarded static, which links the C++ library's
// exceptions.
void MakeCrcTable(uint32_t* entries)
{
    // Each entry is its byte shifted right eight times, with the reflected polynomial 0xEDB88320
    // xored in whenever the bit shifted out is 1.
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entries[n] = c;
    }
}

// A version-2 pack's song into the carried floats; false, with the song
// damaged for the reason, when it does not decode.
bool DecodeCompact(CarriedSong& carried, const unsigned char* song, uint32_t songBytes)
{
    char reason[200];
    // A count of 0 means the bytes announce no decodable song, with the reason filled in. The
    // stream is allocated to the announced count before the decode fills it.
    const uint32_t floats = CompactSongFloats(song, songBytes, reason, sizeof reason);
    // With floats at 0 the decoder's reason is kept; otherwise the only way to get here is a
    // failed allocation.
    if (floats == 0 || !carried.stream.allocate(floats)) {
        carried.damage("%s", floats == 0 ? reason : "there is no memory to read its song");
        return false;
    }
    if (!DecodeCompactSong(song, songBytes, carried.stream.data(), floats, reason, sizeof reason)) {
        carried.damage("%s", reason);
        return false;
    }
    return true;
}

} // namespace

uint32_t Crc32(const unsigned char* data, uint64_t size, uint32_t crc)
{
    uint32_t entries[256];
    MakeCrcTable(entries);
    // Inverting on entry and again on exit lets a caller continue a checksum: passing one call's
    // result as crc for the next bytes gives the CRC of both runs together.
    crc = ~crc;
    for (uint64_t i = 0; i < size; ++i)
        crc = entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void CarriedSong::damage(const char* format, ...)
{
    // The stream and title are dropped here so that nothing half-read survives a failure at any
    // later step.
    state = PackState::Damaged;
    stream.clear();
    title[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    FormatTextList(reason, sizeof reason, format, arguments);
    va_end(arguments);
}

const char* TitleProblem(const char* title, uint64_t bytes)
{
    if (bytes == 0)
        return "the title is empty";
    if (bytes > MaxTitleBytes)
        return "the title is longer than the 250 characters a console title may have";
    // Whether char is signed or not, any byte from 0x80 up fails one of the two tests.
    for (uint64_t i = 0; i < bytes; ++i)
        if (title[i] < 0x20 || title[i] > 0x7E)
            return "the title is not printable text (ASCII letters, digits, spaces and punctuation)";
    return nullptr;
}

bool LooksLikePack(const unsigned char* data, uint64_t size)
{
    // Only the last 8 bytes are compared, but the size must cover a whole 24-byte footer, so a
    // 10-byte file ending in the magic is no pack.
    return size >= PackFooterBytes && std::memcmp(data + size - sizeof PackMagic, PackMagic, sizeof PackMagic) == 0;
}

bool SongFloats::decode(const unsigned char* bytes, uint32_t floatCount)
{
    if (!allocate(floatCount))
        return false;
    for (uint32_t i = 0; i < floatCount; ++i) {
        // ReadLittle32 gives the same bits on any host; memcpy moves them into the float without
        // reading one type through the other.
        const uint32_t bits = ReadLittle32(bytes + 4 * i);
        std::memcpy(floats + i, &bits, 4);
    }
    return true;
}

CarriedSong ReadCarriedSong(const unsigned char* data, uint64_t size, uint64_t start)
{
    CarriedSong carried;
    carried.start = start;
    // Start at or past the end means nothing is appended: the state stays None, which is not
    // damage.
    if (start >= size)
        return carried;
    const uint64_t extra = size - start;
    // Any byte past start belongs to a pack, so fewer than 24 of them is damage rather than a
    // plain program.
    if (extra < PackFooterBytes) {
        carried.damage("%lu bytes past the program, fewer than a song's footer (cut short?)",
                       static_cast<unsigned long>(extra));
        return carried;
    }
    const unsigned char* footer = data + size - PackFooterBytes;
    // The magic sits at footer offset 16, after the four u32 fields at 0, 4, 8 and 12.
    if (std::memcmp(footer + 16, PackMagic, sizeof PackMagic) != 0) {
        carried.damage("its last bytes are not a song's footer (cut short, or bytes added after it)");
        return carried;
    }
    const uint32_t version = ReadLittle32(footer);
    const uint32_t songBytes = ReadLittle32(footer + 4);
    const uint32_t titleBytes = ReadLittle32(footer + 8);
    const uint32_t checksum = ReadLittle32(footer + 12);
    if (version != PackVersion && version != PackVersionFloats) {
        carried.damage("its footer is of version %u, which this program does not read", version);
        return carried;
    }
    if (songBytes == 0) {
        carried.damage("its footer carries no song");
        return carried;
    }
    // The sum is taken in 64 bits, so two lengths near 4 GiB cannot wrap. Example: extra 124
    // leaves present 100; a song of 80 and a title of 20 match, while a title of 30 is too long.
    const uint64_t carriedBytes = static_cast<uint64_t>(songBytes) + titleBytes;
    const uint64_t present = extra - PackFooterBytes;
    if (carriedBytes > present) {
        carried.damage("its footer announces %lu bytes of song and title, but only %lu precede it (cut short?)",
                       MessageCount(carriedBytes), MessageCount(present));
        return carried;
    }
    if (carriedBytes < present) {
        carried.damage("%lu bytes between the program and its song belong to no song (a second song packed on it?)",
                       MessageCount(present - carriedBytes));
        return carried;
    }
    // Version 1 is checked for whole floats within the validator's limit before anything is
    // allocated.
    if (version == PackVersionFloats && (songBytes % 4 != 0 || songBytes / 4 > StreamValidator::MaxFloats)) {
        carried.damage("its song of %u bytes is not a whole stream of floats", songBytes);
        return carried;
    }
    const unsigned char* song = data + start;
    if (Crc32(song, carriedBytes) != checksum) {
        carried.damage("its checksum does not match: bytes of the song or its title were changed");
        return carried;
    }
    const char* title = reinterpret_cast<const char*>(song + songBytes);
    // An empty title is allowed here and means the player's own. TitleProblem is asked only of a
    // non-empty title, because it refuses an empty one.
    if (titleBytes > 0 && TitleProblem(title, titleBytes) != nullptr) {
        carried.damage("%s", TitleProblem(title, titleBytes));
        return carried;
    }
    if (version == PackVersionFloats && !carried.stream.decode(song, songBytes / 4)) {
        carried.damage("there is no memory to read its song");
        return carried;
    }
    // DecodeCompact has already damaged carried when it fails.
    if (version == PackVersion && !DecodeCompact(carried, song, songBytes))
        return carried;
    // Counted from the decoded floats, so for version 2 this is not songBytes.
    carried.streamBytes = 4 * carried.stream.size();
    StreamValidator validator;
    if (!validator.validate(carried.stream.data(), carried.stream.size())) {
        carried.damage("the song is malformed: %s", validator.message());
        return carried;
    }
    // TitleProblem held titleBytes to 250 at most, so with its terminator the title fits the
    // 251-byte buffer.
    std::memcpy(carried.title, title, titleBytes);
    carried.title[titleBytes] = '\0';
    carried.figures = validator.figures();
    carried.state = PackState::Carried;
    return carried;
}
