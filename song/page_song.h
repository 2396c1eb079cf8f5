#pragma once

#include "song/song_pack.h"

#include <cstdint>
#include <vector>

// A song packed into a page (songtool pack --platform web): the page's one
// song element holds the pack, the bytes BuildPack makes, as base64 (with
// padding; whitespace between the characters is skipped). An empty element
// carries no song: the page plays the engine's built-in one.
constexpr char PageSongOpen[] = "<script id=\"tarvelune-song\" type=\"application/octet-stream\">";
constexpr char PageSongClose[] = "</script>";

// True when the bytes start as a page would: '<' after any whitespace and
// UTF-8 byte-order mark. Worth reading as one rather than as a stream.
bool LooksLikePage(const unsigned char* data, uint64_t size);

// Where the content of a page's song element lies: [contentStart, contentEnd).
struct PageSongElement {
    uint64_t contentStart = 0;
    uint64_t contentEnd = 0;
};

// Finds the page's one song element. False, with problem set, when it has
// none, more than one, or one that is not closed.
bool FindPageSongElement(const unsigned char* data, uint64_t size, PageSongElement& element, const char*& problem);

// Reads the song a song element's content carries: the base64, then the pack
// as ReadCarriedSong reads one. Empty content (whitespace only) is None.
CarriedSong ReadPageSong(const char* content, uint64_t size);

// The page with its song element's content replaced by the pack's base64.
std::vector<unsigned char> BuildPage(const unsigned char* page, uint64_t size, const PageSongElement& element,
                                     const std::vector<unsigned char>& pack);
