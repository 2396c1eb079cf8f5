// The pack a player carries: where a program's image ends, a song packed past
// it read back bit for bit, and every kind of damage refused with its reason.

#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tests/song/program_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<float> Embedded()
{
    return std::vector<float>(SongStream, SongStream + SongStreamFloats);
}

Bytes Packed(const TestImage& image, const std::vector<float>& song, const std::string& title)
{
    Bytes file = image.bytes;
    const Bytes pack = BuildPack(song.data(), static_cast<uint32_t>(song.size()), title);
    file.insert(file.end(), pack.begin(), pack.end());
    return file;
}

CarriedSong Read(const Bytes& file)
{
    ProgramImage image;
    const char* problem = "";
    EXPECT_TRUE(FindProgramImage(file.data(), file.size(), image, problem)) << problem;
    return ReadCarriedSong(file.data(), file.size(), image);
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), 4 * a.size()) == 0;
}

// Rewrites the footer's fields and its checksum as a writer would have.
void Refooter(Bytes& file, uint64_t imageEnd, uint32_t songBytes, uint32_t titleBytes)
{
    const size_t footer = file.size() - PackFooterBytes;
    Poke(file, footer + 4, songBytes, 4);
    Poke(file, footer + 8, titleBytes, 4);
    Poke(file, footer + 12, Crc32(file.data() + imageEnd, footer - imageEnd), 4);
}

TEST(ProgramImage, EndsWhereItsHeadersSayForEveryFormat)
{
    struct Case {
        const char* name;
        TestImage image;
        ProgramFormat format;
        uint32_t machine;
    };
    const Case cases[] = {
        {"ELF64", ElfImage(true, 62), ProgramFormat::Elf64, 62},
        {"ELF32", ElfImage(false, 3), ProgramFormat::Elf32, 3},
        {"PE32", PeImage(false, false, false), ProgramFormat::Pe32, 0x14c},
        {"PE32 with symbols", PeImage(false, true, false), ProgramFormat::Pe32, 0x14c},
        {"PE32+ signed, with symbols", PeImage(true, true, true), ProgramFormat::Pe64, 0x8664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramImage image;
        const char* problem = "";
        Bytes file = c.image.bytes;
        ASSERT_TRUE(FindProgramImage(file.data(), file.size(), image, problem)) << problem;
        EXPECT_EQ(image.end, c.image.end);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.machine, c.machine);
        EXPECT_EQ(ReadCarriedSong(file.data(), file.size(), image).state, PackState::None);

        // Bytes past the image do not move its end.
        file.resize(file.size() + 40, 0xAB);
        ASSERT_TRUE(FindProgramImage(file.data(), file.size(), image, problem));
        EXPECT_EQ(image.end, c.image.end);

        // An image cut short is no program, wherever it is cut.
        for (const uint64_t cut : {c.image.end - 1, c.image.end / 2, uint64_t{60}}) {
            EXPECT_FALSE(FindProgramImage(c.image.bytes.data(), cut, image, problem)) << cut;
            EXPECT_NE(*problem, '\0');
        }
    }
}

TEST(ProgramImage, RefusesWhatIsNoProgram)
{
    Bytes bigEndian = ElfImage(true, 62).bytes;
    bigEndian[5] = 2;
    Bytes noPe = PeImage(false, false, false).bytes;
    noPe[0x80] = 'X';
    Bytes romImage = PeImage(false, false, false).bytes;
    Poke(romImage, 0x80 + 24, 0x107, 2);
    Bytes farSection = ElfImage(true, 62).bytes;
    Poke(farSection, 64 + 56 + 16 + 64 + 24, uint64_t{1} << 40, 8);
    Bytes manySections = ElfImage(false, 3).bytes;
    Poke(manySections, 48, 0xFFFF, 2);
    Bytes text = {'h', 'e', 'l', 'l', 'o'};
    for (Bytes* file : {&bigEndian, &noPe, &romImage, &farSection, &manySections, &text}) {
        ProgramImage image;
        const char* problem = "";
        EXPECT_FALSE(FindProgramImage(file->data(), file->size(), image, problem));
        EXPECT_NE(*problem, '\0');
    }
}

TEST(SongPack, CarriesTheSongAndItsTitleBitForBit)
{
    for (const TestImage& image : {ElfImage(true, 62), PeImage(false, true, true), PeImage(true, false, false)}) {
        for (const std::string& title : {std::string(), std::string("Nightfall - press X to leave")}) {
            const Bytes file = Packed(image, Embedded(), title);
            EXPECT_EQ(file.size(), image.end + 4 * SongStreamFloats + title.size() + PackFooterBytes);
            const CarriedSong carried = Read(file);
            ASSERT_EQ(carried.state, PackState::Carried) << carried.reason;
            EXPECT_EQ(carried.imageEnd, image.end);
            EXPECT_TRUE(SameBits(std::vector<float>(carried.stream.begin(), carried.stream.end()), Embedded()));
            EXPECT_EQ(carried.streamBytes, 4 * SongStreamFloats);
            EXPECT_EQ(std::string(carried.title), title);
            EXPECT_EQ(carried.figures.floatsRead, SongStreamFloats);
        }
    }
}

TEST(SongPack, EveryDamagedPackIsRefusedWithItsReason)
{
    const TestImage image = ElfImage(true, 62);
    const std::vector<float> song = Embedded();
    const std::string title = "A title";
    const Bytes whole = Packed(image, song, title);
    const size_t songBytes = 4 * song.size();
    const size_t footer = whole.size() - PackFooterBytes;
    const uint64_t end = image.end;

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"cut inside the footer", [](Bytes& f) { f.resize(f.size() - 5); }, "not a song's footer"},
        {"cut inside the song", [&](Bytes& f) { f.resize(end + songBytes / 2); }, "not a song's footer"},
        {"cut to fewer bytes than a footer", [&](Bytes& f) { f.resize(end + 7); }, "fewer than a song's footer"},
        {"song bytes lost before the footer",
         [&](Bytes& f) { f.erase(f.begin() + end + 100, f.begin() + end + 104); }, "only"},
        {"first byte of the song flipped", [&](Bytes& f) { f[end] ^= 0x01; }, "checksum"},
        {"a byte in the middle of the song flipped", [&](Bytes& f) { f[end + songBytes / 2] ^= 0x80; }, "checksum"},
        {"last byte of the song flipped", [&](Bytes& f) { f[end + songBytes - 1] ^= 0x40; }, "checksum"},
        {"a byte of the title changed", [&](Bytes& f) { f[end + songBytes] = 'a'; }, "checksum"},
        {"checksum changed", [&](Bytes& f) { f[footer + 12] ^= 0x01; }, "checksum"},
        {"song length past the end of the file", [&](Bytes& f) { Poke(f, footer + 4, 0x7FFFFFF0, 4); }, "only"},
        {"title length past the end of the file", [&](Bytes& f) { Poke(f, footer + 8, 1000, 4); }, "only"},
        {"song length short of the song", [&](Bytes& f) { Poke(f, footer + 4, songBytes - 4, 4); },
         "belong to no song"},
        {"footer without a song",
         [&](Bytes& f) { f.erase(f.begin() + end, f.begin() + footer); }, "only"},
        {"footer that carries no song",
         [&](Bytes& f) {
             f.erase(f.begin() + end, f.begin() + footer);
             Refooter(f, end, 0, 0);
         },
         "carries no song"},
        {"a second song packed on the first",
         [&](Bytes& f) {
             const Bytes second = BuildPack(song.data(), static_cast<uint32_t>(song.size()), "");
             f.insert(f.end(), second.begin(), second.end());
         },
         "belong to no song"},
        {"a second footer behind the first",
         [&](Bytes& f) { f.insert(f.end(), f.end() - PackFooterBytes, f.end()); }, "belong to no song"},
        {"bytes added after the footer", [](Bytes& f) { f.push_back(0); }, "not a song's footer"},
        {"an unknown version", [&](Bytes& f) { Poke(f, footer, 2, 4); }, "version 2"},
        {"a song that is no whole number of floats",
         [&](Bytes& f) {
             f.insert(f.begin() + end + songBytes, 0x00);
             Refooter(f, end, static_cast<uint32_t>(songBytes + 1), static_cast<uint32_t>(title.size()));
         },
         "not a whole stream of floats"},
        {"a title that is not printable",
         [&](Bytes& f) {
             f[end + songBytes] = '\n';
             Refooter(f, end, static_cast<uint32_t>(songBytes), static_cast<uint32_t>(title.size()));
         },
         "not printable"},
        {"a well-packed song the validator refuses",
         [&](Bytes& f) {
             Poke(f, end + 12, 0x47000000, 4);   // 32768 instruments
             Refooter(f, end, static_cast<uint32_t>(songBytes), static_cast<uint32_t>(title.size()));
         },
         "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = whole;
        c.damage(file);
        const CarriedSong carried = Read(file);
        EXPECT_EQ(carried.state, PackState::Damaged);
        EXPECT_NE(std::string(carried.reason).find(c.reason), std::string::npos) << carried.reason;
        EXPECT_EQ(std::string(carried.reason).find('\n'), std::string::npos);
        EXPECT_TRUE(carried.stream.empty());
    }
}

// A page template around its song element, and that page with a song packed
// into it.
const std::string PageHead = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n";
const std::string PageTail = "</script>\n<script>const song = 1;</script>\n</body></html>\n";

Bytes PageOf(const std::string& content)
{
    const std::string page = PageHead + PageSongOpen + content + PageTail;
    return Bytes(page.begin(), page.end());
}

CarriedSong ReadPage(const Bytes& page)
{
    PageSongElement element;
    const char* problem = "";
    EXPECT_TRUE(FindPageSongElement(page.data(), page.size(), element, problem)) << problem;
    return ReadPageSong(reinterpret_cast<const char*>(page.data()) + element.contentStart,
                        element.contentEnd - element.contentStart);
}

Bytes PackedPage(const Bytes& page, const std::vector<float>& song, const std::string& title)
{
    PageSongElement element;
    const char* problem = "";
    EXPECT_TRUE(FindPageSongElement(page.data(), page.size(), element, problem)) << problem;
    return BuildPage(page.data(), page.size(), element,
                     BuildPack(song.data(), static_cast<uint32_t>(song.size()), title));
}

TEST(SongPage, CarriesTheSongAndItsTitleBitForBitAndPackingAgainReplacesIt)
{
    const Bytes empty = PageOf("");
    EXPECT_TRUE(LooksLikePage(empty.data(), empty.size()));
    EXPECT_EQ(ReadPage(empty).state, PackState::None);
    // Every length of the pack modulo 3 (a title of 0, 1 and 2 bytes), so
    // every padding of the base64 is met.
    for (const std::string& title : {std::string(), std::string("A"), std::string("Ab")}) {
        SCOPED_TRACE(title.size());
        const Bytes page = PackedPage(empty, Embedded(), title);
        const std::string text(page.begin(), page.end());
        EXPECT_EQ(text.rfind(PageHead + PageSongOpen, 0), 0u);
        EXPECT_EQ(text.substr(text.size() - PageTail.size()), PageTail);
        const CarriedSong carried = ReadPage(page);
        ASSERT_EQ(carried.state, PackState::Carried) << carried.reason;
        EXPECT_TRUE(SameBits(std::vector<float>(carried.stream.begin(), carried.stream.end()), Embedded()));
        EXPECT_EQ(std::string(carried.title), title);

        const std::vector<float> other = {120.0f, 4.0f, 0.0f, 0.0f};
        const Bytes again = PackedPage(page, other, "");
        EXPECT_EQ(again, PackedPage(empty, other, ""));
    }
}

TEST(SongPage, EveryDamagedPageIsRefusedWithItsReason)
{
    const Bytes whole = PackedPage(PageOf(""), Embedded(), "A title");
    const std::string text(whole.begin(), whole.end());
    const size_t start = text.find(PageSongOpen) + std::strlen(PageSongOpen);
    const std::string content = text.substr(start, text.find(PageSongClose, start) - start);

    // The element's content damaged, read as a page carrying it would be.
    struct ContentCase {
        const char* name;
        std::string content;
        const char* reason;
    };
    std::string flipped = content;
    flipped[content.size() / 2] = flipped[content.size() / 2] == 'A' ? 'B' : 'A';
    std::string wrapped;
    for (size_t i = 0; i < content.size(); i += 76)
        wrapped += content.substr(i, 76) + "\r\n  ";
    const ContentCase contents[] = {
        {"a character that is no base64", content.substr(0, 8) + "*" + content.substr(9), "not one (0x2a at byte 8"},
        {"a character after the padding", content + "A===", "not one (0x41"},
        {"cut by one character", content.substr(0, content.size() - 1), "cut short"},
        {"three padding characters", content.substr(0, content.size() - 4) + "A===", "cut short"},
        {"a character changed", flipped, "checksum"},
        {"cut by a whole group", content.substr(0, content.size() - 4), "not a song's footer"},
        {"the base64 of a stream, not of a pack", "AADwQgAAgEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "not a song's footer"},
    };
    for (const ContentCase& c : contents) {
        SCOPED_TRACE(c.name);
        const CarriedSong carried = ReadPageSong(c.content.data(), c.content.size());
        EXPECT_EQ(carried.state, PackState::Damaged);
        EXPECT_NE(std::string(carried.reason).find(c.reason), std::string::npos) << carried.reason;
        EXPECT_EQ(std::string(carried.reason).find('\n'), std::string::npos);
        EXPECT_TRUE(carried.stream.empty());
    }
    // Whitespace between the characters is no damage.
    EXPECT_EQ(ReadPageSong(wrapped.data(), wrapped.size()).state, PackState::Carried);
    EXPECT_EQ(ReadPageSong(" \n\t", 3).state, PackState::None);

    // Pages whose song element cannot be found.
    const std::string open = PageSongOpen;
    const std::string pages[][2] = {
        {PageHead + "<script id=\"tarvelune-song\"></script>" + PageTail, "no song element"},
        {PageHead + open + content, "not closed"},
        {PageHead + open + "</script>" + open + PageTail, "more than one song element"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page[1]);
        PageSongElement element;
        const char* problem = "";
        EXPECT_FALSE(FindPageSongElement(reinterpret_cast<const unsigned char*>(page[0].data()), page[0].size(),
                                         element, problem));
        EXPECT_NE(std::string(problem).find(page[1]), std::string::npos) << problem;
    }
    // Only text whose first mark is '<' is read as a page.
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF \n<html>"), std::string("\t<!DOCTYPE html>")})
        EXPECT_TRUE(LooksLikePage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << bytes;
    for (const std::string& bytes : {std::string(""), std::string("  "), std::string("\0\0\xf0\x42<", 5)})
        EXPECT_FALSE(LooksLikePage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << bytes;
}

TEST(SongPack, TitlesArePrintableAndFitAConsole)
{
    EXPECT_EQ(TitleProblem("Song - by me (2026) ~ 100%"), nullptr);
    EXPECT_EQ(TitleProblem(std::string(MaxTitleBytes, 'x')), nullptr);
    for (const std::string& bad : {std::string(), std::string(MaxTitleBytes + 1, 'x'), std::string("tab\there"),
                                  std::string("bell\a"), std::string("caf\xc3\xa9"), std::string("nul\0x", 5),
                                  std::string("del\x7f")})
        EXPECT_NE(TitleProblem(bad), nullptr) << bad;
}

TEST(SongPack, ChecksumIsTheUsualCrc32)
{
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(digits, sizeof digits), 0xCBF43926u);
    EXPECT_EQ(Crc32(digits + 4, 5, Crc32(digits, 4)), 0xCBF43926u);
}

} // namespace
