// Writing a page's song: songtool's part, in a unit of its own as the pack's
// writer is, so that what reads pages links no std::vector for it.

#include "song/page_song.h"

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
