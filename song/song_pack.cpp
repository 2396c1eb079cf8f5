#include "song/song_pack.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/format_text.h"

namespace {

uint32_t Read16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Read32(const unsigned char* p)
{
    return Read16(p) | Read16(p + 2) << 16;
}

uint64_t Read64(const unsigned char* p)
{
    return static_cast<uint64_t>(Read32(p)) | static_cast<uint64_t>(Read32(p + 4)) << 32;
}

// The extent [offset, offset + bytes) pushes end out; false when it leaves the
// file (or overflows), which a whole program never does.
bool Extend(uint64_t& end, uint64_t offset, uint64_t bytes, uint64_t size)
{
    if (offset > size || bytes > size - offset)
        return false;
    if (offset + bytes > end)
        end = offset + bytes;
    return true;
}

const char* const PastTheEnd = "its headers reach past the end of the file (cut short?)";

bool FindElfImage(const unsigned char* d, uint64_t size, ProgramImage& image, const char*& problem)
{
    const bool wide = d[4] == 2;
    if ((d[4] != 1 && d[4] != 2) || d[5] != 1) {
        problem = "an ELF file that is not little-endian 32- or 64-bit";
        return false;
    }
    const uint64_t headerBytes = wide ? 64 : 52;
    if (size < headerBytes) {
        problem = PastTheEnd;
        return false;
    }
    image.format = wide ? ProgramFormat::Elf64 : ProgramFormat::Elf32;
    image.machine = Read16(d + 18);
    const uint64_t phoff = wide ? Read64(d + 32) : Read32(d + 28);
    const uint64_t shoff = wide ? Read64(d + 40) : Read32(d + 32);
    const uint32_t phentsize = Read16(d + (wide ? 54 : 42));
    uint64_t phnum = Read16(d + (wide ? 56 : 44));
    const uint32_t shentsize = Read16(d + (wide ? 58 : 46));
    uint64_t shnum = Read16(d + (wide ? 60 : 48));
    const uint32_t phMin = wide ? 56 : 32;
    const uint32_t shMin = wide ? 64 : 40;

    uint64_t end = headerBytes;
    if (shoff != 0) {
        if (shentsize < shMin || !Extend(end, shoff, shMin, size)) {
            problem = PastTheEnd;
            return false;
        }
        // More sections than the header's field holds: the count is in the
        // first section header's size.
        if (shnum == 0)
            shnum = wide ? Read64(d + shoff + 32) : Read32(d + shoff + 20);
        if (shnum > size / shentsize || !Extend(end, shoff, shnum * shentsize, size)) {
            problem = PastTheEnd;
            return false;
        }
        for (uint64_t i = 0; i < shnum; ++i) {
            const unsigned char* s = d + shoff + i * shentsize;
            const uint32_t type = Read32(s + 4);
            if (type == 0 || type == 8)   // SHT_NULL, SHT_NOBITS: no bytes in the file
                continue;
            const uint64_t offset = wide ? Read64(s + 24) : Read32(s + 16);
            const uint64_t bytes = wide ? Read64(s + 32) : Read32(s + 20);
            if (!Extend(end, offset, bytes, size)) {
                problem = PastTheEnd;
                return false;
            }
        }
    }
    if (phoff != 0 && phnum > 0) {
        if (phentsize < phMin || phnum > size / phentsize || !Extend(end, phoff, phnum * phentsize, size)) {
            problem = PastTheEnd;
            return false;
        }
        for (uint64_t i = 0; i < phnum; ++i) {
            const unsigned char* p = d + phoff + i * phentsize;
            const uint64_t offset = wide ? Read64(p + 8) : Read32(p + 4);
            const uint64_t bytes = wide ? Read64(p + 32) : Read32(p + 16);
            if (!Extend(end, offset, bytes, size)) {
                problem = PastTheEnd;
                return false;
            }
        }
    }
    image.end = end;
    return true;
}

bool FindPeImage(const unsigned char* d, uint64_t size, ProgramImage& image, const char*& problem)
{
    if (size < 0x40) {
        problem = PastTheEnd;
        return false;
    }
    const uint64_t pe = Read32(d + 0x3c);
    uint64_t end = 0;
    if (!Extend(end, pe, 24, size) || std::memcmp(d + pe, "PE\0\0", 4) != 0) {
        problem = "an MZ file without a PE header";
        return false;
    }
    const unsigned char* coff = d + pe + 4;
    image.machine = Read16(coff);
    const uint32_t sections = Read16(coff + 2);
    const uint64_t symbols = Read32(coff + 8);
    const uint64_t symbolCount = Read32(coff + 12);
    const uint64_t optional = pe + 24;
    const uint64_t optionalBytes = Read16(coff + 16);
    if (optionalBytes < 2 || !Extend(end, optional, optionalBytes, size)) {
        problem = PastTheEnd;
        return false;
    }
    const uint32_t magic = Read16(d + optional);
    if (magic != 0x10b && magic != 0x20b) {
        problem = "a PE file whose optional header is neither PE32 nor PE32+";
        return false;
    }
    const bool wide = magic == 0x20b;
    image.format = wide ? ProgramFormat::Pe64 : ProgramFormat::Pe32;
    const uint64_t directoryCountAt = wide ? 108 : 92;
    if (optionalBytes < directoryCountAt + 4) {
        problem = "a PE file whose optional header is cut short";
        return false;
    }
    // The headers as the loader maps them.
    if (!Extend(end, 0, Read32(d + optional + 60), size) ||
        !Extend(end, optional + optionalBytes, static_cast<uint64_t>(sections) * 40, size)) {
        problem = PastTheEnd;
        return false;
    }
    for (uint32_t i = 0; i < sections; ++i) {
        const unsigned char* s = d + optional + optionalBytes + i * 40;
        if (!Extend(end, Read32(s + 20), Read32(s + 16), size)) {
            problem = PastTheEnd;
            return false;
        }
    }
    // A program that was not stripped keeps its COFF symbols and their
    // strings behind the sections.
    if (symbols != 0) {
        const uint64_t strings = symbols + symbolCount * 18;
        if (!Extend(end, symbols, symbolCount * 18, size) || !Extend(end, strings, 4, size) ||
            !Extend(end, strings, Read32(d + strings), size)) {
            problem = PastTheEnd;
            return false;
        }
    }
    // A signature: its table's "address" is a file offset.
    const uint64_t directories = Read32(d + optional + directoryCountAt);
    const uint64_t security = optional + directoryCountAt + 4 + 4 * 8;
    if (directories > 4 && security + 8 <= optional + optionalBytes && Read32(d + security) != 0 &&
        !Extend(end, Read32(d + security), Read32(d + security + 4), size)) {
        problem = PastTheEnd;
        return false;
    }
    image.end = end;
    return true;
}

// The CRC-32 table, made by the compiler: a table made at first use would
// need a guarded static, which links the C++ library's exceptions.
struct CrcTable {
    uint32_t entries[256] = {};
    constexpr CrcTable()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
    }
};
constexpr CrcTable CrcEntries;

// A byte count for a message: the C runtime of every platform prints %lu.
unsigned long Count(uint64_t bytes)
{
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(bytes);
}

void Fail(CarriedSong& carried, const char* format, ...)
{
    carried.state = PackState::Damaged;
    carried.stream.clear();
    carried.title[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    FormatTextList(carried.reason, sizeof carried.reason, format, arguments);
    va_end(arguments);
}

} // namespace

uint32_t Crc32(const unsigned char* data, uint64_t size, uint32_t crc)
{
    crc = ~crc;
    for (uint64_t i = 0; i < size; ++i)
        crc = CrcEntries.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool LooksLikeProgram(const unsigned char* data, uint64_t size)
{
    return (size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0) || (size >= 2 && data[0] == 'M' && data[1] == 'Z');
}

bool FindProgramImage(const unsigned char* data, uint64_t size, ProgramImage& image, const char*& problem)
{
    image = ProgramImage();
    if (size >= 16 && std::memcmp(data, "\x7f" "ELF", 4) == 0)
        return FindElfImage(data, size, image, problem);
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z')
        return FindPeImage(data, size, image, problem);
    problem = "not an ELF or PE program";
    return false;
}

const char* TitleProblem(const char* title, uint64_t bytes)
{
    if (bytes == 0)
        return "the title is empty";
    if (bytes > MaxTitleBytes)
        return "the title is longer than the 250 characters a console title may have";
    for (uint64_t i = 0; i < bytes; ++i)
        if (title[i] < 0x20 || title[i] > 0x7E)
            return "the title is not printable text (ASCII letters, digits, spaces and punctuation)";
    return nullptr;
}

CarriedSong ReadCarriedSong(const unsigned char* data, uint64_t size, const ProgramImage& image)
{
    CarriedSong carried;
    carried.imageEnd = image.end;
    if (image.end >= size)
        return carried;
    const uint64_t extra = size - image.end;
    if (extra < PackFooterBytes) {
        Fail(carried, "%lu bytes past the program, fewer than a song's footer (cut short?)",
             static_cast<unsigned long>(extra));
        return carried;
    }
    const unsigned char* footer = data + size - PackFooterBytes;
    if (std::memcmp(footer + 16, PackMagic, sizeof PackMagic) != 0) {
        Fail(carried, "its last bytes are not a song's footer (cut short, or bytes added after it)");
        return carried;
    }
    const uint32_t version = Read32(footer);
    const uint32_t songBytes = Read32(footer + 4);
    const uint32_t titleBytes = Read32(footer + 8);
    const uint32_t checksum = Read32(footer + 12);
    if (version != PackVersion) {
        Fail(carried, "its footer is of version %u, which this program does not read", version);
        return carried;
    }
    if (songBytes == 0) {
        Fail(carried, "its footer carries no song");
        return carried;
    }
    const uint64_t carriedBytes = static_cast<uint64_t>(songBytes) + titleBytes;
    const uint64_t present = extra - PackFooterBytes;
    if (carriedBytes > present) {
        Fail(carried, "its footer announces %lu bytes of song and title, but only %lu precede it (cut short?)",
             Count(carriedBytes), Count(present));
        return carried;
    }
    if (carriedBytes < present) {
        Fail(carried, "%lu bytes between the program and its song belong to no song (a second song packed on it?)",
             Count(present - carriedBytes));
        return carried;
    }
    if (songBytes % 4 != 0 || songBytes / 4 > StreamValidator::MaxFloats) {
        Fail(carried, "its song of %u bytes is not a whole stream of floats", songBytes);
        return carried;
    }
    const unsigned char* song = data + image.end;
    if (Crc32(song, carriedBytes) != checksum) {
        Fail(carried, "its checksum does not match: bytes of the song or its title were changed");
        return carried;
    }
    const char* title = reinterpret_cast<const char*>(song + songBytes);
    if (titleBytes > 0 && TitleProblem(title, titleBytes) != nullptr) {
        Fail(carried, "%s", TitleProblem(title, titleBytes));
        return carried;
    }
    if (!carried.stream.allocate(songBytes / 4)) {
        Fail(carried, "there is no memory to read its song");
        return carried;
    }
    for (uint32_t i = 0; i < songBytes / 4; ++i) {
        const uint32_t bits = Read32(song + 4 * i);
        std::memcpy(carried.stream.data() + i, &bits, 4);
    }
    carried.streamBytes = songBytes;
    StreamValidator validator;
    if (!validator.validate(carried.stream.data(), carried.stream.size())) {
        Fail(carried, "the song is malformed: %s", validator.message());
        return carried;
    }
    std::memcpy(carried.title, title, titleBytes);
    carried.title[titleBytes] = '\0';
    carried.figures = validator.figures();
    carried.state = PackState::Carried;
    return carried;
}

bool LooksLikePage(const unsigned char* data, uint64_t size)
{
    uint64_t at = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n'))
        ++at;
    return at < size && data[at] == '<';
}

namespace {

// Where text (a C string) first occurs in data from at on, or size.
uint64_t Find(const unsigned char* data, uint64_t size, uint64_t at, const char* text)
{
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
    const uint64_t start = open + std::strlen(PageSongOpen);
    const uint64_t end = Find(data, size, start, PageSongClose);
    if (end == size) {
        problem = "its song element is not closed (cut short?)";
        return false;
    }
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
    for (uint64_t i = 0; i < size; ++i) {
        if (IsSpace(text[i]))
            continue;
        // '=' only pads the last group, and nothing but padding follows it.
        const bool pad = text[i] == '=';
        if ((!pad && Sextet(text[i]) < 0) || (!pad && padding > 0)) {
            CarriedSong carried;
            // Messages are formatted without widths: the byte's two hex digits by hand.
            const char hex[] = {"0123456789abcdef"[text[i] >> 4], "0123456789abcdef"[text[i] & 15], '\0'};
            Fail(carried, "its base64 holds a byte that is not one (0x%s at byte %lu of the song element)", hex,
                 Count(i));
            return carried;
        }
        padding += pad ? 1 : 0;
        ++characters;
    }
    if (characters == 0)
        return CarriedSong();
    if (characters % 4 != 0 || padding > 2) {
        CarriedSong carried;
        Fail(carried, "its base64 is cut short (%lu characters, not whole groups of four)", Count(characters));
        return carried;
    }
    const uint64_t bytes = characters / 4 * 3 - padding;
    unsigned char* pack = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    if (pack == nullptr) {
        CarriedSong carried;
        Fail(carried, "there is no memory to read its song");
        return carried;
    }
    uint64_t written = 0;
    uint32_t group = 0;
    int32_t held = 0;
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
        pack[written++] = static_cast<unsigned char>(group >> 10);
        pack[written++] = static_cast<unsigned char>(group >> 2);
    } else if (held == 2) {
        pack[written++] = static_cast<unsigned char>(group >> 4);
    }
    ProgramImage image;
    image.end = 0;
    CarriedSong carried = ReadCarriedSong(pack, written, image);
    std::free(pack);
    return carried;
}
