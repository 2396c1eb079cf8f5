// The pack a player carries: a song packed past a program's image read back
// bit for bit, in either version, and every kind of damage refused with its
// reason.

#include "song/compact_song.h"
#include "song/program_image.h"
#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tests/song/program_images.h"
#include "tests/song/stream_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<float> Embedded()
{
    return std::vector<float>(SongStream(), SongStream() + SongStreamFloats());
}

// Appends a pack of the given version to the image's bytes. The version defaults to PackVersion,
// the compact one.
Bytes Packed(const TestImage& image, const std::vector<float>& song, const std::string& title,
             uint32_t version = PackVersion)
{
    Bytes file = image.bytes;
    const Bytes pack = BuildPack(song.data(), static_cast<uint32_t>(song.size()), title, version);
    file.insert(file.end(), pack.begin(), pack.end());
    return file;
}

// Reads the pack from where the program's own headers say its image ends.
CarriedSong Read(const Bytes& file)
{
    ProgramImage image;
    const char* problem = "";
    EXPECT_TRUE(FindProgramImage(file.data(), file.size(), image, problem)) << problem;
    return ReadCarriedSong(file.data(), file.size(), image.end);
}

// Rewrites the footer's fields and its checksum as a writer would have.
void Refooter(Bytes& file, uint64_t imageEnd, uint32_t songBytes, uint32_t titleBytes)
{
    // The footer fills the last PackFooterBytes of the file. Its version sits at offset 0, the
    // song's length at +4, the title's length at +8, and at +12 the CRC of everything from the
    // image's end to the footer. This lets a damage change lengths and still pass the checksum.
    const size_t footer = file.size() - PackFooterBytes;
    Poke(file, footer + 4, songBytes, 4);
    Poke(file, footer + 8, titleBytes, 4);
    Poke(file, footer + 12, Crc32(file.data() + imageEnd, footer - imageEnd), 4);
}

TEST(SongPack, CarriesTheSongAndItsTitleBitForBit)
{
    // The compact encoding's size is what a PackVersion pack announces as its song length.
    const uint32_t compactBytes = static_cast<uint32_t>(EncodeCompactSong(SongStream(), SongStreamFloats()).size());
    // Three images, an ELF64 program, a signed PE32 with symbols and a plain PE32+, each packed in
    // both versions, with and without a title.
    for (const TestImage& image : {ElfImage(true, 62), PeImage(false, true, true), PeImage(true, false, false)})
    for (const uint32_t version : {PackVersion, PackVersionFloats}) {
        for (const std::string& title : {std::string(), std::string("Nightfall - press X to leave")}) {
            SCOPED_TRACE(version);
            const Bytes file = Packed(image, Embedded(), title, version);
            const uint32_t songBytes = version == PackVersion ? compactBytes : 4 * SongStreamFloats();
            // Nothing is added beyond the song's bytes, the title and the footer. For
            // PackVersionFloats the song takes 4 bytes per float.
            EXPECT_EQ(file.size(), image.end + songBytes + title.size() + PackFooterBytes);
            const CarriedSong carried = Read(file);
            ASSERT_EQ(carried.state, PackState::Carried) << carried.reason;
            // The pack starts exactly at the image's end.
            EXPECT_EQ(carried.start, image.end);
            EXPECT_TRUE(SameBits(std::vector<float>(carried.stream.begin(), carried.stream.end()), Embedded()));
            // streamBytes is the decoded size, 4 bytes per float, whichever version carried it.
            EXPECT_EQ(carried.streamBytes, 4 * SongStreamFloats());
            EXPECT_EQ(std::string(carried.title), title);
            EXPECT_EQ(carried.figures.floatsRead, SongStreamFloats());
        }
    }
}

// Damage to the pack around its song, shown on a version-1 pack, whose song's
// bytes are the floats themselves.
TEST(SongPack, EveryDamagedPackIsRefusedWithItsReason)
{
    const TestImage image = ElfImage(true, 62);
    const std::vector<float> song = Embedded();
    const std::string title = "A title";
    const Bytes whole = Packed(image, song, title, PackVersionFloats);
    const size_t songBytes = 4 * song.size();
    // The footer's offset in the undamaged file. Damages indexed by it change the footer in place,
    // without moving it.
    const size_t footer = whole.size() - PackFooterBytes;
    const uint64_t end = image.end;

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    // Reasons are matched as substrings. A footer announcing more song and title than precede it
    // gives "only". Announcing less, or packing a second pack or footer behind the first, leaves
    // bytes after the image's end that "belong to no song". Any byte that no longer ends in a
    // footer gives "not a song's footer".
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
             // Takes away the song and title, then rewrites both lengths as zero with a matching
             // CRC. The footer is then well formed but empty, unlike the case above, whose footer
             // still announces the old lengths.
             f.erase(f.begin() + end, f.begin() + footer);
             Refooter(f, end, 0, 0);
         },
         "carries no song"},
        {"a second song packed on the first",
         [&](Bytes& f) {
             // A second pack of the default version, placed right behind the first pack's footer.
             const Bytes second = BuildPack(song.data(), static_cast<uint32_t>(song.size()), "");
             f.insert(f.end(), second.begin(), second.end());
         },
         "belong to no song"},
        {"a second footer behind the first",
         [&](Bytes& f) { f.insert(f.end(), f.end() - PackFooterBytes, f.end()); }, "belong to no song"},
        {"bytes added after the footer", [](Bytes& f) { f.push_back(0); }, "not a song's footer"},
        {"an unknown version", [&](Bytes& f) { Poke(f, footer, 3, 4); }, "version 3"},
        {"a song that is no whole number of floats",
         [&](Bytes& f) {
             // An extra zero byte behind the song, announced as part of it, gives a version-1 song
             // of 4 × floats + 1 bytes. The refreshed checksum leaves the float-count check to
             // refuse it.
             f.insert(f.begin() + end + songBytes, 0x00);
             Refooter(f, end, static_cast<uint32_t>(songBytes + 1), static_cast<uint32_t>(title.size()));
         },
         "not a whole stream of floats"},
        {"a title that is not printable",
         [&](Bytes& f) {
             // A newline replaces the title's first byte. With the checksum refreshed, only the
             // title check can refuse it.
             f[end + songBytes] = '\n';
             Refooter(f, end, static_cast<uint32_t>(songBytes), static_cast<uint32_t>(title.size()));
         },
         "not printable"},
        {"a well-packed song the validator refuses",
         [&](Bytes& f) {
             // Bytes 12 to 15 of the version-1 song are its fourth float. The refreshed checksum
             // passes, so the refusal comes from validating the stream.
             Poke(f, end + 12, 0x47000000, 4);   // 32768 instruments
             Refooter(f, end, static_cast<uint32_t>(songBytes), static_cast<uint32_t>(title.size()));
         },
         "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy of the whole file.
        Bytes file = whole;
        c.damage(file);
        const CarriedSong carried = Read(file);
        EXPECT_EQ(carried.state, PackState::Damaged);
        EXPECT_NE(std::string(carried.reason).find(c.reason), std::string::npos) << carried.reason;
        // A reason never spans lines, and a damaged pack never hands back a stream.
        EXPECT_EQ(std::string(carried.reason).find('\n'), std::string::npos);
        EXPECT_TRUE(carried.stream.empty());
    }
}

// Damage to a version-2 pack's compact song that its checksum does not
// catch (the footer rewritten to match): the decoder's own reasons, and never
// more floats than the header announces.
TEST(SongPack, EveryDamagedCompactSongIsRefusedWithItsReason)
{
    const TestImage image = ElfImage(true, 62);
    const std::vector<float> song = Embedded();
    const std::string title = "A title";
    const Bytes whole = Packed(image, song, title);
    const uint64_t end = image.end;
    // The compact song's length is what lies between the image's end and the title.
    const uint32_t songBytes =
        static_cast<uint32_t>(whole.size() - end - title.size() - PackFooterBytes);
    const uint32_t floats = static_cast<uint32_t>(song.size());

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;   // on the song's bytes alone
        const char* reason;                   // nullptr: any of the decoder's or the validator's
    };
    // Only the compact bytes are damaged, and their first 4 bytes hold the announced float count.
    // One float more than the 13744 held ends early. A count above MaxFloats is refused by its
    // number alone. A count of exactly MaxFloats passes that check and must fail later, for
    // whatever reason the decoder or validator gives.
    const Case cases[] = {
        {"cut to half", [&](Bytes& c) { c.resize(c.size() / 2); }, "ends before its 13744 floats"},
        {"cut by its last byte", [&](Bytes& c) { c.pop_back(); }, "ends before"},
        {"cut inside its header", [&](Bytes& c) { c.resize(3); }, "no whole header"},
        {"a byte added after it", [&](Bytes& c) { c.push_back(0x5A); }, "goes on for 1 bytes after its last float"},
        {"a float more announced than it holds", [&](Bytes& c) { Poke(c, 0, floats + 1, 4); }, "ends before"},
        // The last float's bits may all lie in the bytes before: then the
        // stream it leaves is one float short, which the validator refuses.
        {"a float fewer announced than it holds", [&](Bytes& c) { Poke(c, 0, floats - 1, 4); },
         "stream ends at float 13743"},
        {"many floats fewer announced than it holds", [&](Bytes& c) { Poke(c, 0, floats / 2, 4); }, "goes on for"},
        {"no floats announced", [&](Bytes& c) { Poke(c, 0, 0, 4); }, "holds no floats"},
        {"more floats announced than a song may have",
         [&](Bytes& c) { Poke(c, 0, StreamValidator::MaxFloats + 1, 4); }, "more than the 16777216 a song may have"},
        {"every float a song may have announced, and a few bytes to them",
         [&](Bytes& c) { Poke(c, 0, StreamValidator::MaxFloats, 4); }, nullptr},
        {"its first coded byte flipped", [&](Bytes& c) { c[4] ^= 0x01; }, nullptr},
        {"a byte in its middle flipped", [&](Bytes& c) { c[c.size() / 2] ^= 0x80; }, nullptr},
        {"its last byte flipped", [&](Bytes& c) { c.back() ^= 0x40; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the file from the image, the damaged song, the title and the original footer.
        // Refooter then writes the new length and a matching CRC, so only the decoder and the
        // validator are left to refuse the song.
        Bytes compact(whole.begin() + end, whole.begin() + end + songBytes);
        c.damage(compact);
        Bytes file(whole.begin(), whole.begin() + end);
        file.insert(file.end(), compact.begin(), compact.end());
        file.insert(file.end(), title.begin(), title.end());
        file.insert(file.end(), whole.end() - PackFooterBytes, whole.end());
        Refooter(file, end, static_cast<uint32_t>(compact.size()), static_cast<uint32_t>(title.size()));
        const CarriedSong carried = Read(file);
        // A flip may leave the song whole by chance (its last byte only
        // narrows the coder's range); the others cannot.
        if (c.reason == nullptr && carried.state == PackState::Carried) {
            // A flip that still decodes must give exactly the song, never a different stream.
            EXPECT_TRUE(SameBits(std::vector<float>(carried.stream.begin(), carried.stream.end()), song));
            continue;
        }
        EXPECT_EQ(carried.state, PackState::Damaged);
        const std::string reason = carried.reason;
        if (c.reason != nullptr)
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        else
            EXPECT_TRUE(reason.find("compact song") != std::string::npos ||
                        reason.find("malformed") != std::string::npos)
                << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos);
        EXPECT_TRUE(carried.stream.empty());
    }
}

TEST(SongPack, TitlesArePrintableAndFitAConsole)
{
    // TitleProblem returns null for a title it accepts. Printable ASCII punctuation and digits
    // pass.
    EXPECT_EQ(TitleProblem("Song - by me (2026) ~ 100%"), nullptr);
    EXPECT_EQ(TitleProblem(std::string(MaxTitleBytes, 'x')), nullptr);
    // Empty titles are refused, as are titles one byte over MaxTitleBytes, a tab, a bell, bytes
    // above 0x7f, NUL and DEL.
    for (const std::string& bad : {std::string(), std::string(MaxTitleBytes + 1, 'x'), std::string("tab\there"),
                                  std::string("bell\a"), std::string("caf\xc3\xa9"), std::string("nul\0x", 5),
                                  std::string("del\x7f")})
        EXPECT_NE(TitleProblem(bad), nullptr) << bad;
}

TEST(SongPack, ChecksumIsTheUsualCrc32)
{
    const unsigned char digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the standard CRC-32 check value of "123456789".
    EXPECT_EQ(Crc32(digits, sizeof digits), 0xCBF43926u);
    // The third argument carries on from an earlier CRC, so checksumming 4 bytes and then the
    // remaining 5 gives the value of the whole.
    EXPECT_EQ(Crc32(digits + 4, 5, Crc32(digits, 4)), 0xCBF43926u);
}

} // namespace
