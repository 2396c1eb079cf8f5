/*
 * Reads a song carried in a page. LooksLikePage tells whether bytes could be a page, and
 * FindPageSongElement finds the one song element's content by exact byte search for the opening
 * and closing tags. ReadPageSong then decodes that content's base64 and hands the resulting pack
 * to ReadCarriedSong. It makes two passes: the first checks every character and counts characters
 * and padding, so the second can decode into a buffer of exactly the right size without checking
 * again. Errors come back as a damaged CarriedSong, not as a return code.
 */
#include "song/page_song.h"

#include <cstdlib>
#include <cstring>

bool LooksLikePage(const unsigned char* data, uint64_t size)
{
    // EF BB BF is the UTF-8 byte-order mark; an empty or whitespace-only input is not a page.
    uint64_t at = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n'))
        ++at;
    return at < size && data[at] == '<';
}

namespace {

// Where text (a C string) first occurs in data from at on, or size.
uint64_t Find(const unsigned char* data, uint64_t size, uint64_t at, const char* text)
{
    // The length <= size test comes first so that size - length cannot wrap; text longer than data
    // is never found. Matching is exact bytes, so a tag must appear exactly as PageSongOpen spells
    // it.
    const uint64_t length = std::strlen(text);
    for (; length <= size && at <= size - length; ++at)
        if (std::memcmp(data + at, text, length) == 0)
            return at;
    return size;
}

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The six bits a base64 character stands for, or -1.
int32_t Sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : (c == '/' ? 63 : -1);
}

} // namespace

bool FindPageSongElement(const unsigned char* data, uint64_t size, PageSongElement& element, const char*& problem)
{
    const uint64_t open = Find(data, size, 0, PageSongOpen);
    if (open == size) {
        problem = "it has no song element (<script id=\"tarvelune-song\" type=\"application/octet-stream\">)";
        return false;
    }
    // start is just past the opening tag; the content is empty when the close follows at once.
    const uint64_t start = open + std::strlen(PageSongOpen);
    const uint64_t end = Find(data, size, start, PageSongClose);
    if (end == size) {
        problem = "its song element is not closed (cut short?)";
        return false;
    }
    // The search for a second opening starts at the first element's close, so it finds any later
    // song element in the page.
    if (Find(data, size, end, PageSongOpen) != size) {
        problem = "it has more than one song element";
        return false;
    }
    element.contentStart = start;
    element.contentEnd = end;
    return true;
}

CarriedSong ReadPageSong(const char* content, uint64_t size)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(content);
    uint64_t characters = 0;
    uint64_t padding = 0;
    // First pass: checks each non-space character and counts sextets and '=' alike, so that the
    // output size is known before allocating.
    for (uint64_t i = 0; i < size; ++i) {
        if (IsSpace(text[i]))
            continue;
        // '=' only pads the last group, and nothing but padding follows it.
        const bool pad = text[i] == '=';
        if ((!pad && Sextet(text[i]) < 0) || (!pad && padding > 0)) {
            CarriedSong carried;
            // Messages are formatted without widths: the byte's two hex digits by hand.
            const char hex[] = {"0123456789abcdef"[text[i] >> 4], "0123456789abcdef"[text[i] & 15], '\0'};
            carried.damage("its base64 holds a byte that is not one (0x%s at byte %lu of the song element)", hex,
                           MessageCount(i));
            return carried;
        }
        padding += pad ? 1 : 0;
        ++characters;
    }
    if (characters == 0)
        return CarriedSong();
    // Example: "AB==" gives 4 characters and 2 padding, a whole group; three '=' cannot end a
    // valid group.
    if (characters % 4 != 0 || padding > 2) {
        CarriedSong carried;
        carried.damage("its base64 is cut short (%lu characters, not whole groups of four)", MessageCount(characters));
        return carried;
    }
    // Example: 8 characters with one '=' give 8 / 4 * 3 - 1 = 5 bytes.
    const uint64_t bytes = characters / 4 * 3 - padding;
    // bytes is at least 1 here; the guard keeps the request from being zero.
    unsigned char* pack = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (pack == nullptr) {
        CarriedSong carried;
        carried.damage("there is no memory to read its song");
        return carried;
    }
    uint64_t written = 0;
    uint32_t group = 0;
    int32_t held = 0;
    // Second pass: every character is already known to be valid, so Sextet never returns -1 here.
    // Each four sextets make 24 bits, which are three bytes.
    for (uint64_t i = 0; i < size; ++i) {
        if (IsSpace(text[i]) || text[i] == '=')
            continue;
        group = group << 6 | static_cast<uint32_t>(Sextet(text[i]));
        if (++held == 4) {
            pack[written++] = static_cast<unsigned char>(group >> 16);
            pack[written++] = static_cast<unsigned char>(group >> 8);
            pack[written++] = static_cast<unsigned char>(group);
            group = 0;
            held = 0;
        }
    }
    // The last group's characters before its padding.
    if (held == 3) {
        // Three sextets are 18 bits: the top 16 are two bytes, and the low 2 are the zero bits
        // that padding fills.
        pack[written++] = static_cast<unsigned char>(group >> 10);
        pack[written++] = static_cast<unsigned char>(group >> 2);
    } else if (held == 2) {
        // Two sextets are 12 bits: the top 8 are one byte.
        pack[written++] = static_cast<unsigned char>(group >> 4);
    }
    // written now equals bytes; the pack starts at offset 0 of this buffer, which is freed once
    // ReadCarriedSong has read it.
    CarriedSong carried = ReadCarriedSong(pack, written, 0);
    std::free(pack);
    return carried;
}
