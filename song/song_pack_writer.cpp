// Writing a pack: songtool's part, in a unit of its own so that the player,
// which only reads, links no std::vector for it.

#include "song/song_pack.h"

#include <cstring>

namespace {

void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(value >> (8 * k)));
}

} // namespace

std::vector<unsigned char> BuildPack(const float* stream, uint32_t floats, const char* title, uint32_t titleBytes)
{
    std::vector<unsigned char> pack;
    pack.reserve(static_cast<size_t>(floats) * 4 + titleBytes + PackFooterBytes);
    for (uint32_t i = 0; i < floats; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &stream[i], 4);
        Put32(pack, bits);
    }
    pack.insert(pack.end(), title, title + titleBytes);
    const uint32_t checksum = Crc32(pack.data(), pack.size());
    Put32(pack, PackVersion);
    Put32(pack, floats * 4);
    Put32(pack, titleBytes);
    Put32(pack, checksum);
    pack.insert(pack.end(), PackMagic, PackMagic + sizeof PackMagic);
    return pack;
}

std::vector<unsigned char> BuildPage(const unsigned char* page, uint64_t size, const PageSongElement& element,
                                     const std::vector<unsigned char>& pack)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out(page, page + element.contentStart);
    out.reserve(static_cast<size_t>(size - (element.contentEnd - element.contentStart)) + (pack.size() + 2) / 3 * 4);
    for (size_t i = 0; i < pack.size(); i += 3) {
        const size_t left = pack.size() - i;
        const uint32_t group = static_cast<uint32_t>(pack[i]) << 16 |
                               (left > 1 ? static_cast<uint32_t>(pack[i + 1]) << 8 : 0) | (left > 2 ? pack[i + 2] : 0);
        out.push_back(static_cast<unsigned char>(Alphabet[group >> 18]));
        out.push_back(static_cast<unsigned char>(Alphabet[group >> 12 & 63]));
        out.push_back(static_cast<unsigned char>(left > 1 ? Alphabet[group >> 6 & 63] : '='));
        out.push_back(static_cast<unsigned char>(left > 2 ? Alphabet[group & 63] : '='));
    }
    out.insert(out.end(), page + element.contentEnd, page + size);
    return out;
}
