// Writing a pack: songtool's part, in a unit of its own so that the player,
// which only reads, links no std::vector for it.

#include "song/song_pack.h"

#include "song/compact_song.h"

#include <cstring>

namespace {

// Low byte first, the little-endian order ReadLittle32 reads back.
void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(value >> (8 * k)));
}

} // namespace

std::vector<unsigned char> StreamBytes(const float* stream, uint32_t floats)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(floats) * 4);
    for (uint32_t i = 0; i < floats; ++i) {
        uint32_t bits = 0;
        // The float's bits are taken unchanged, so -0.0 and NaN payloads come back as they were
        // through SongFloats::decode.
        std::memcpy(&bits, &stream[i], 4);
        Put32(bytes, bits);
    }
    return bytes;
}

std::vector<unsigned char> BuildPack(const float* stream, uint32_t floats, const char* title, uint32_t titleBytes,
                                     uint32_t version)
{
    // Any version other than 1 writes compact bytes. An empty result returns at once, with no
    // title or footer.
    std::vector<unsigned char> pack =
        version == PackVersionFloats ? StreamBytes(stream, floats) : EncodeCompactSong(stream, floats);
    if (pack.empty())
        return pack;
    // The song's length is taken before the title is appended.
    const uint32_t songBytes = static_cast<uint32_t>(pack.size());
    pack.reserve(pack.size() + titleBytes + PackFooterBytes);
    pack.insert(pack.end(), title, title + titleBytes);
    // The checksum covers the song and title only, taken before the footer is appended, as
    // ReadCarriedSong checks it.
    const uint32_t checksum = Crc32(pack.data(), pack.size());
    Put32(pack, version);
    Put32(pack, songBytes);
    Put32(pack, titleBytes);
    Put32(pack, checksum);
    pack.insert(pack.end(), PackMagic, PackMagic + sizeof PackMagic);
    return pack;
}
