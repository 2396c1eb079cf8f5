// A song file of every kind: told from its bytes, its song read whole, and
// each kind's faults in the one wording songtool, the web engine and the
// player give.

#include "song/song_file.h"
#include "song/song_stream.h"
#include "tests/song/program_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// head is taken by value, so the caller's bytes stay as they were while the tail is appended to
// the copy.
Bytes Join(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A page template with its song element holding content.
Bytes Page(const std::string& content)
{
    // The element is the page's only script, with nothing else in the body.
    return Text(std::string("<!DOCTYPE html>\n<html><body>") + PageSongOpen + content + PageSongClose +
                "</body></html>\n");
}

// Finds the element in an empty page through ReadPageFile and packs into it. This relies on the
// element being filled in even when the page carries no song.
Bytes PageWith(const Bytes& pack)
{
    const Bytes page = Page("");
    const SongFile empty = ReadPageFile(page.data(), page.size());
    return BuildPage(page.data(), page.size(), empty.element, pack);
}

// describe writes into a 400-byte buffer. A file without a fault gives an empty line.
std::string Describe(const SongFile& file)
{
    char line[400];
    file.describe(line, sizeof line);
    return line;
}

TEST(SongFile, ReadsTheSongOfEveryKindBitForBit)
{
    const Bytes stream = StreamBytes(SongStream(), SongStreamFloats());
    const Bytes pack = BuildPack(SongStream(), SongStreamFloats(), "Titled");
    struct Case {
        const char* name;
        Bytes file;
        SongFileKind kind;
        const char* title;
    };
    // The stream carries no title; the other three carry the same pack, once after an ELF program,
    // once in a page's element, and once alone.
    const Case cases[] = {
        {"a stream", stream, SongFileKind::Stream, ""},
        {"a packed program", Join(ElfImage(true, 62).bytes, pack), SongFileKind::Program, "Titled"},
        {"a packed page", PageWith(pack), SongFileKind::Page, "Titled"},
        {"a pack alone", pack, SongFileKind::Pack, "Titled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongFile file = ReadSongFile(c.file.data(), c.file.size());
        EXPECT_EQ(file.kind, c.kind);
        ASSERT_EQ(file.fault, SongFileFault::None) << Describe(file);
        EXPECT_EQ(Describe(file), "");
        // Every kind must yield the same stream bytes, and floatsRead must count every float of
        // it.
        EXPECT_EQ(StreamBytes(file.song.stream.data(), file.song.stream.size()), stream);
        EXPECT_STREQ(file.song.title, c.title);
        EXPECT_EQ(file.song.figures.floatsRead, SongStreamFloats());
    }
}

TEST(SongFile, NamesWhatIsWrongInTheWordsOfItsKind)
{
    const Bytes stream = StreamBytes(SongStream(), SongStreamFloats());
    Bytes pack = BuildPack(SongStream(), SongStreamFloats(), "");
    // One bit flipped at byte 100 of the pack breaks its checksum. The same damaged pack is then
    // read alone, after a program and inside a page.
    pack[100] ^= 0x01;
    const Bytes program = ElfImage(true, 62).bytes;
    // The checksum wording is shared by three kinds, each behind its own prefix.
    const std::string checksum = "its checksum does not match: bytes of the song or its title were changed";
    struct Case {
        const char* name;
        Bytes file;
        SongFileKind kind;
        SongFileFault fault;
        std::string message;
    };
    // Messages are compared whole. Cutting 8 bytes off the 13744-float stream leaves 13742 floats.
    // Files that are no song at all, such as five bytes of text or another format's signature, are
    // judged as streams. The base64 fault's offset, byte 2, counts from the start of the element's
    // content. Dropping the pack's first 4 bytes leaves its footer announcing 4 bytes more than
    // precede it.
    const Case cases[] = {
        {"a stream cut short", Bytes(stream.begin(), stream.end() - 8), SongFileKind::Stream, SongFileFault::Damaged,
         "stream ends at float 13742, inside the order list"},
        {"no whole number of floats", Text("hello"), SongFileKind::Stream, SongFileFault::Damaged,
         "size of 5 bytes is not a whole number of 32-bit floats"},
        {"a file that is no song", Text("\x89PNG\r\n\x1a\n"), SongFileKind::Stream, SongFileFault::Damaged,
         "rows per beat 0 below 1 at float 1, in the header"},
        {"a damaged pack in a program", Join(program, pack), SongFileKind::Program, SongFileFault::Damaged,
         "the song this program carries is damaged: " + checksum},
        {"a program with nothing packed", program, SongFileKind::Program, SongFileFault::NoSong,
         "a program that carries no packed song, only its built-in one"},
        {"a program cut in its headers", Bytes(program.begin(), program.end() - 1), SongFileKind::Program,
         SongFileFault::NotAProgram,
         "not a program a song can be packed into: its headers reach past the end of the file (cut short?)"},
        {"a damaged pack in a page", PageWith(pack), SongFileKind::Page, SongFileFault::Damaged,
         "the song this page carries is damaged: " + checksum},
        {"a page's song element that is no base64", Page("AA*A"), SongFileKind::Page, SongFileFault::Damaged,
         "the song this page carries is damaged: its base64 holds a byte that is not one (0x2a at byte 2 of the "
         "song element)"},
        {"a page with an empty song element", Page(" \n"), SongFileKind::Page, SongFileFault::NoSong,
         "a page that carries no packed song, only its built-in one"},
        {"a page without a song element", Text("<html></html>"), SongFileKind::Page, SongFileFault::NotAPage,
         "not a page a song can be packed into: it has no song element (" + std::string(PageSongOpen) + ")"},
        {"a damaged pack alone", pack, SongFileKind::Pack, SongFileFault::Damaged,
         "the song this pack carries is damaged: " + checksum},
        {"a pack alone cut short", Bytes(pack.begin() + 4, pack.end()), SongFileKind::Pack, SongFileFault::Damaged,
         "the song this pack carries is damaged: its footer announces " + std::to_string(pack.size() - PackFooterBytes) +
             " bytes of song and title, but only " + std::to_string(pack.size() - PackFooterBytes - 4) +
             " precede it (cut short?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SongFile file = ReadSongFile(c.file.data(), c.file.size());
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.fault, c.fault);
        EXPECT_EQ(Describe(file), c.message);
        // No faulty file of any kind hands back a stream.
        EXPECT_TRUE(file.song.stream.empty());
    }
}

} // namespace
