#pragma once

#include <cstdint>

// Where a program's image ends, read from its own headers (ELF: the furthest
// of its header tables, sections and segments; PE: its headers, sections,
// symbol table and certificate table). Past that end lies what the loaders
// of both platforms ignore: a pack, whole or damaged, when songtool packed a
// song onto it. Nothing here depends on the platform it runs on: songtool
// reads the players of every platform with it.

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

// The same for one format alone, refusing the other: the player reads only
// its own file, and taking its own format's reader keeps the other's out of
// it.
bool FindElfImage(const unsigned char* data, uint64_t size, ProgramImage& image, const char*& problem);
bool FindPeImage(const unsigned char* data, uint64_t size, ProgramImage& image, const char*& problem);

// True when the bytes start as a program would (ELF or MZ magic): worth
// reading as one rather than as a stream.
bool LooksLikeProgram(const unsigned char* data, uint64_t size);
