#pragma once

// Small program images, header by header, for the pack reader: ELF of both
// classes and PE of both kinds, each with what the reader must count into the
// image (tables, sections, segments, COFF symbols, a signature) and what it
// must not (a section with no bytes in the file).

#include <cstdint>
#include <cstring>
#include <vector>

struct TestImage {
    std::vector<unsigned char> bytes;
    uint64_t end;   // where the image ends: the whole of bytes
};

inline void Poke(std::vector<unsigned char>& b, size_t at, uint64_t value, int bytes)
{
    if (b.size() < at + bytes)
        b.resize(at + bytes);
    for (int k = 0; k < bytes; ++k)
        b[at + k] = static_cast<unsigned char>(value >> (8 * k));
}

// Header, one segment over the header and code, 16 bytes of code, then the
// section table (null, the code, a .bss-like section reaching far past the
// file) last, as linkers place it.
inline TestImage ElfImage(bool wide, uint16_t machine)
{
    std::vector<unsigned char> b;
    const size_t header = wide ? 64 : 52;
    const size_t phSize = wide ? 56 : 32;
    const size_t shSize = wide ? 64 : 40;
    const size_t code = header + phSize;
    const size_t sections = code + 16;
    b.resize(sections + 3 * shSize);
    std::memcpy(b.data(), "\x7f" "ELF", 4);
    b[4] = wide ? 2 : 1;
    b[5] = 1;
    b[6] = 1;
    Poke(b, 16, 2, 2);   // ET_EXEC
    Poke(b, 18, machine, 2);
    const int word = wide ? 8 : 4;
    Poke(b, wide ? 32 : 28, header, word);     // e_phoff
    Poke(b, wide ? 40 : 32, sections, word);   // e_shoff
    Poke(b, wide ? 54 : 42, phSize, 2);
    Poke(b, wide ? 56 : 44, 1, 2);
    Poke(b, wide ? 58 : 46, shSize, 2);
    Poke(b, wide ? 60 : 48, 3, 2);
    // PT_LOAD over the header and the code.
    Poke(b, header, 1, 4);
    Poke(b, header + (wide ? 8 : 4), 0, word);
    Poke(b, header + (wide ? 32 : 16), code + 16, word);
    for (size_t i = 0; i < 16; ++i)
        b[code + i] = 0x90;
    for (int s = 1; s < 3; ++s) {
        const size_t at = sections + s * shSize;
        Poke(b, at + 4, s == 1 ? 1 : 8, 4);   // SHT_PROGBITS, SHT_NOBITS
        Poke(b, at + (wide ? 24 : 16), s == 1 ? code : sections, word);
        Poke(b, at + (wide ? 32 : 20), s == 1 ? 16 : 1 << 20, word);
    }
    return {b, b.size()};
}

// DOS stub, PE headers, one section of raw data; optionally COFF symbols with
// their string table and a signature behind them, as an unstripped or signed
// program has.
inline TestImage PeImage(bool wide, bool symbols, bool signature)
{
    std::vector<unsigned char> b(0x400, 0);
    b[0] = 'M';
    b[1] = 'Z';
    const size_t pe = 0x80;
    Poke(b, 0x3c, pe, 4);
    std::memcpy(&b[pe], "PE\0\0", 4);
    const size_t coff = pe + 4;
    Poke(b, coff, wide ? 0x8664 : 0x14c, 2);
    Poke(b, coff + 2, 1, 2);
    const size_t optionalBytes = wide ? 240 : 224;
    Poke(b, coff + 16, optionalBytes, 2);
    const size_t optional = coff + 20;
    Poke(b, optional, wide ? 0x20b : 0x10b, 2);
    Poke(b, optional + 60, 0x200, 4);                  // SizeOfHeaders
    Poke(b, optional + (wide ? 108 : 92), 16, 4);      // NumberOfRvaAndSizes
    const size_t section = optional + optionalBytes;
    std::memcpy(&b[section], ".text\0\0\0", 8);
    Poke(b, section + 16, 0x200, 4);                   // SizeOfRawData
    Poke(b, section + 20, 0x200, 4);                   // PointerToRawData
    for (size_t i = 0x200; i < 0x400; ++i)
        b[i] = 0xCC;
    if (symbols) {
        Poke(b, coff + 8, b.size(), 4);
        Poke(b, coff + 12, 2, 4);
        b.resize(b.size() + 2 * 18, 0x11);
        Poke(b, b.size(), 10, 4);   // the string table: its size, then 6 bytes
        b.resize(b.size() + 6, 'x');
    }
    if (signature) {
        const size_t security = optional + (wide ? 112 : 96) + 4 * 8;
        Poke(b, security, b.size(), 4);
        Poke(b, security + 4, 24, 4);
        b.resize(b.size() + 24, 0x22);
    }
    return {b, b.size()};
}
