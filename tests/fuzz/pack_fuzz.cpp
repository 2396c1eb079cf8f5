// Feeds arbitrary bytes through what the player and songtool do with a
// program file: find the image, then read what it carries past it. The first
// byte chooses the file: odd, the rest appended to a small ELF image (so the
// runs go into the pack rather than the headers); even, the rest as the
// whole file. A pack read as whole must be what the writer makes of its song
// and title (version 1 byte for byte; version 2 as far as it reads back the
// same); a damaged one has a one-line reason and no song. The
// file is also read as any song file, its kind told from its bytes, and
// holds a song or says in one line why not.
// With bit 1 of the first byte set, the rest is a page's song element
// instead, as the web engine and songtool read it: a song read from it must
// come back out of a page the writer makes of it.

#include "song/little_endian.h"
#include "song/page_song.h"
#include "song/program_image.h"
#include "song/song_file.h"
#include "song/song_pack.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/song/program_images.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void RequireOneLine(const CarriedSong& carried)
{
    Require(carried.reason[0] != '\0' && std::strchr(carried.reason, '\n') == nullptr);
    Require(carried.stream.empty());
}

void ReadAnySongFile(const std::vector<unsigned char>& file)
{
    const SongFile read = ReadSongFile(file.data(), file.size());
    if (read.fault == SongFileFault::None) {
        Require(read.song.state == PackState::Carried && !read.song.stream.empty());
        return;
    }
    char line[400];
    const int32_t length = read.describe(line, sizeof line);
    Require(length > 0 && length < static_cast<int32_t>(sizeof line) && std::strchr(line, '\n') == nullptr);
    Require(read.song.stream.empty());
}

void ReadElementContent(const uint8_t* content, size_t size)
{
    const CarriedSong carried = ReadPageSong(reinterpret_cast<const char*>(content), size);
    if (carried.state == PackState::Damaged)
        RequireOneLine(carried);
    if (carried.state != PackState::Carried)
        return;
    const std::string template_ = std::string("<html>") + PageSongOpen + PageSongClose + "</html>";
    const std::vector<unsigned char> page(template_.begin(), template_.end());
    PageSongElement element;
    const char* problem = "";
    Require(FindPageSongElement(page.data(), page.size(), element, problem));
    const std::vector<unsigned char> packed =
        BuildPage(page.data(), page.size(), element,
                  BuildPack(carried.stream.data(), carried.stream.size(), carried.title,
                            static_cast<uint32_t>(std::strlen(carried.title))));
    Require(LooksLikePage(packed.data(), packed.size()) && FindPageSongElement(packed.data(), packed.size(), element, problem));
    const CarriedSong again = ReadPageSong(reinterpret_cast<const char*>(packed.data()) + element.contentStart,
                                           element.contentEnd - element.contentStart);
    Require(again.state == PackState::Carried && std::strcmp(again.title, carried.title) == 0);
    Require(again.stream.size() == carried.stream.size() &&
            std::memcmp(again.stream.data(), carried.stream.data(), 4 * static_cast<size_t>(carried.stream.size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 2) != 0) {
        ReadElementContent(data + 1, size - 1);
        return 0;
    }
    std::vector<unsigned char> file;
    if ((data[0] & 1) != 0)
        file = ElfImage(true, 62).bytes;
    file.insert(file.end(), data + 1, data + size);
    ReadAnySongFile(file);

    ProgramImage image;
    const char* problem = "";
    if (!FindProgramImage(file.data(), file.size(), image, problem)) {
        Require(problem != nullptr && problem[0] != '\0');
        return 0;
    }
    Require(image.end <= file.size());
    const CarriedSong carried = ReadCarriedSong(file.data(), file.size(), image.end);
    switch (carried.state) {
    case PackState::None:
        Require(image.end == file.size());
        break;
    case PackState::Damaged:
        RequireOneLine(carried);
        break;
    case PackState::Carried: {
        Require(carried.streamBytes == 4 * carried.stream.size());
        // Packed again in its footer's version: a version-1 pack is the
        // floats themselves, so the writer makes its very bytes; a compact
        // song's last coded bytes may differ within what decodes alike, so a
        // version-2 pack must read back as the same song and title.
        const uint32_t version = ReadLittle32(file.data() + file.size() - PackFooterBytes);
        const std::vector<unsigned char> again =
            BuildPack(carried.stream.data(), carried.stream.size(), carried.title,
                      static_cast<uint32_t>(std::strlen(carried.title)), version);
        if (version == PackVersionFloats) {
            Require(again.size() == file.size() - image.end);
            Require(std::memcmp(again.data(), file.data() + image.end, again.size()) == 0);
            break;
        }
        const CarriedSong back = ReadCarriedSong(again.data(), again.size(), 0);
        Require(back.state == PackState::Carried && std::strcmp(back.title, carried.title) == 0);
        Require(back.stream.size() == carried.stream.size() &&
                std::memcmp(back.stream.data(), carried.stream.data(),
                            4 * static_cast<size_t>(carried.stream.size())) == 0);
        break;
    }
    }
    return 0;
}
