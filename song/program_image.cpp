/*
 * Finds where an ELF or PE program's own bytes end. It walks every extent the headers name and
 * keeps the furthest end seen. Each extent passes through Extend, which refuses one that leaves
 * the file, so a header read after a successful Extend lies within the data. FindProgramImage
 * picks the reader by magic bytes. Each reader first resets image, fills format and machine as it
 * goes, and sets end only on success.
 */
#include "song/program_image.h"

#include "song/little_endian.h"

#include <cstring>

namespace {

// The extent [offset, offset + bytes) pushes end out; false when it leaves the
// file (or overflows), which a whole program never does.
bool Extend(uint64_t& end, uint64_t offset, uint64_t bytes, uint64_t size)
{
    // offset is tested first so that size - offset cannot wrap; the second test then bounds offset
    // + bytes by size without forming a sum that could overflow. An empty extent at size itself is
    // accepted.
    if (offset > size || bytes > size - offset)
        return false;
    if (offset + bytes > end)
        end = offset + bytes;
    return true;
}

const char* const PastTheEnd = "its headers reach past the end of the file (cut short?)";

bool IsElf(const unsigned char* data, uint64_t size)
{
    return size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0;
}

bool IsMz(const unsigned char* data, uint64_t size)
{
    return size >= 2 && data[0] == 'M' && data[1] == 'Z';
}

} // namespace

bool FindElfImage(const unsigned char* d, uint64_t size, ProgramImage& image, const char*& problem)
{
    image = ProgramImage();
    // Sixteen bytes cover e_ident; a file with the ELF magic but fewer bytes is reported as cut
    // short.
    if (!IsElf(d, size) || size < 16) {
        problem = IsElf(d, size) ? PastTheEnd : "not an ELF program";
        return false;
    }
    const bool wide = d[4] == 2;
    // e_ident[4] is the class (1: 32-bit, 2: 64-bit), and e_ident[5] the data encoding (1:
    // little-endian).
    if ((d[4] != 1 && d[4] != 2) || d[5] != 1) {
        problem = "an ELF file that is not little-endian 32- or 64-bit";
        return false;
    }
    // The ELF header is 52 bytes in 32-bit files and 64 in 64-bit ones; the fields below sit at
    // the offsets each class gives them.
    const uint64_t headerBytes = wide ? 64 : 52;
    if (size < headerBytes) {
        problem = PastTheEnd;
        return false;
    }
    image.format = wide ? ProgramFormat::Elf64 : ProgramFormat::Elf32;
    image.machine = ReadLittle16(d + 18);
    const uint64_t phoff = wide ? ReadLittle64(d + 32) : ReadLittle32(d + 28);
    const uint64_t shoff = wide ? ReadLittle64(d + 40) : ReadLittle32(d + 32);
    const uint32_t phentsize = ReadLittle16(d + (wide ? 54 : 42));
    uint64_t phnum = ReadLittle16(d + (wide ? 56 : 44));
    const uint32_t shentsize = ReadLittle16(d + (wide ? 58 : 46));
    uint64_t shnum = ReadLittle16(d + (wide ? 60 : 48));
    // The smallest header entry sizes of each class; larger entries are accepted and stepped over
    // by their stated size.
    const uint32_t phMin = wide ? 56 : 32;
    const uint32_t shMin = wide ? 64 : 40;

    // The ELF header itself is always part of the image.
    uint64_t end = headerBytes;
    if (shoff != 0) {
        // Only the first section header is bounded here, which is enough to read its size field
        // below.
        if (shentsize < shMin || !Extend(end, shoff, shMin, size)) {
            problem = PastTheEnd;
            return false;
        }
        // More sections than the header's field holds: the count is in the
        // first section header's size.
        if (shnum == 0)
            shnum = wide ? ReadLittle64(d + shoff + 32) : ReadLittle32(d + shoff + 20);
        // Testing shnum against size / shentsize first keeps shnum * shentsize from overflowing;
        // shentsize is at least shMin, so the division is by a nonzero value.
        if (shnum > size / shentsize || !Extend(end, shoff, shnum * shentsize, size)) {
            problem = PastTheEnd;
            return false;
        }
        for (uint64_t i = 0; i < shnum; ++i) {
            const unsigned char* s = d + shoff + i * shentsize;
            const uint32_t type = ReadLittle32(s + 4);
            if (type == 0 || type == 8)   // SHT_NULL, SHT_NOBITS: no bytes in the file
                continue;
            const uint64_t offset = wide ? ReadLittle64(s + 24) : ReadLittle32(s + 16);
            const uint64_t bytes = wide ? ReadLittle64(s + 32) : ReadLittle32(s + 20);
            if (!Extend(end, offset, bytes, size)) {
                problem = PastTheEnd;
                return false;
            }
        }
    }
    if (phoff != 0 && phnum > 0) {
        // The same order of tests applies: a phentsize below phMin fails before the division, and
        // the count bound comes before the product.
        if (phentsize < phMin || phnum > size / phentsize || !Extend(end, phoff, phnum * phentsize, size)) {
            problem = PastTheEnd;
            return false;
        }
        for (uint64_t i = 0; i < phnum; ++i) {
            const unsigned char* p = d + phoff + i * phentsize;
            // Each segment counts with its file extent, p_offset and p_filesz, not its size in
            // memory.
            const uint64_t offset = wide ? ReadLittle64(p + 8) : ReadLittle32(p + 4);
            const uint64_t bytes = wide ? ReadLittle64(p + 32) : ReadLittle32(p + 16);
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
    image = ProgramImage();
    if (!IsMz(d, size)) {
        problem = "not a PE program";
        return false;
    }
    // 0x40 bytes reach the field at 0x3c that gives the PE header's offset.
    if (size < 0x40) {
        problem = PastTheEnd;
        return false;
    }
    const uint64_t pe = ReadLittle32(d + 0x3c);
    uint64_t end = 0;
    // The 24 bytes are the four-byte signature and the 20-byte COFF header, so the COFF fields
    // read below lie in the file.
    if (!Extend(end, pe, 24, size) || std::memcmp(d + pe, "PE\0\0", 4) != 0) {
        problem = "an MZ file without a PE header";
        return false;
    }
    const unsigned char* coff = d + pe + 4;
    image.machine = ReadLittle16(coff);
    const uint32_t sections = ReadLittle16(coff + 2);
    const uint64_t symbols = ReadLittle32(coff + 8);
    const uint64_t symbolCount = ReadLittle32(coff + 12);
    const uint64_t optional = pe + 24;
    const uint64_t optionalBytes = ReadLittle16(coff + 16);
    // The optional header follows the COFF header; it must hold at least its two-byte magic.
    if (optionalBytes < 2 || !Extend(end, optional, optionalBytes, size)) {
        problem = PastTheEnd;
        return false;
    }
    const uint32_t magic = ReadLittle16(d + optional);
    if (magic != 0x10b && magic != 0x20b) {
        problem = "a PE file whose optional header is neither PE32 nor PE32+";
        return false;
    }
    const bool wide = magic == 0x20b;
    image.format = wide ? ProgramFormat::Pe64 : ProgramFormat::Pe32;
    const uint64_t directoryCountAt = wide ? 108 : 92;
    // The data directory count sits at 92 in PE32 and 108 in PE32+, and must lie within the
    // optional header.
    if (optionalBytes < directoryCountAt + 4) {
        problem = "a PE file whose optional header is cut short";
        return false;
    }
    // The headers as the loader maps them.
    if (!Extend(end, 0, ReadLittle32(d + optional + 60), size) ||
        !Extend(end, optional + optionalBytes, static_cast<uint64_t>(sections) * 40, size)) {
        problem = PastTheEnd;
        return false;
    }
    // Offset 60 of the optional header, bounded above, is SizeOfHeaders. Each 40-byte section
    // header then gives its raw data: SizeOfRawData at 16 and PointerToRawData at 20.
    for (uint32_t i = 0; i < sections; ++i) {
        const unsigned char* s = d + optional + optionalBytes + i * 40;
        if (!Extend(end, ReadLittle32(s + 20), ReadLittle32(s + 16), size)) {
            problem = PastTheEnd;
            return false;
        }
    }
    // A program that was not stripped keeps its COFF symbols and their
    // strings behind the sections.
    if (symbols != 0) {
        // Symbols are 18 bytes each, and the string table follows them. Its first four bytes give
        // its size, so both that field and the whole table are bounded. Example: 10 symbols at
        // 0x1000 put the strings at 0x1000 + 180 = 0x10b4.
        const uint64_t strings = symbols + symbolCount * 18;
        if (!Extend(end, symbols, symbolCount * 18, size) || !Extend(end, strings, 4, size) ||
            !Extend(end, strings, ReadLittle32(d + strings), size)) {
            problem = PastTheEnd;
            return false;
        }
    }
    // A signature: its table's "address" is a file offset.
    const uint64_t directories = ReadLittle32(d + optional + directoryCountAt);
    // Data directories are 8 bytes each after the count. The certificate table is the fifth (index
    // 4), read only when the count exceeds 4 and the optional header holds all 8 of its bytes; a
    // zero offset means there is no signature.
    const uint64_t security = optional + directoryCountAt + 4 + 4 * 8;
    if (directories > 4 && security + 8 <= optional + optionalBytes && ReadLittle32(d + security) != 0 &&
        !Extend(end, ReadLittle32(d + security), ReadLittle32(d + security + 4), size)) {
        problem = PastTheEnd;
        return false;
    }
    image.end = end;
    return true;
}

bool LooksLikeProgram(const unsigned char* data, uint64_t size)
{
    return IsElf(data, size) || IsMz(data, size);
}

bool FindProgramImage(const unsigned char* data, uint64_t size, ProgramImage& image, const char*& problem)
{
    // ELF is tried only with its 16 identification bytes present; a shorter file with the ELF
    // magic falls through and is reported as neither format.
    if (size >= 16 && IsElf(data, size))
        return FindElfImage(data, size, image, problem);
    if (IsMz(data, size))
        return FindPeImage(data, size, image, problem);
    image = ProgramImage();
    problem = "not an ELF or PE program";
    return false;
}
