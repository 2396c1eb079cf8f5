// Players with a song packed in: the copy a tool writes, and what is wrong
// with a file that takes no song, named as songtool names it.

#include "compose/song_files.h"
#include "song/page_song.h"
#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tests/song/program_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the string's characters as bytes.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(SongFiles, APlayerTakesThePackPastItsImageAndAPageInItsSongElement)
{
    const std::vector<unsigned char> pack = BuildPack(SongStream(), SongStreamFloats(), "title");
    const TestImage elf = ElfImage(true, 62);
    // For "linux" the result is the image bytes with the pack appended.
    MadeFile made = PackIntoPlayer("linux", "player", elf.bytes.data(), elf.bytes.size(), pack);
    ASSERT_TRUE(made.ok()) << made.error;
    std::vector<unsigned char> expected = elf.bytes;
    expected.insert(expected.end(), pack.begin(), pack.end());
    EXPECT_EQ(made.bytes, expected);
    // Packed again, its song is replaced.
    made = PackIntoPlayer("linux", "player", made.bytes.data(), made.bytes.size(), pack);
    EXPECT_EQ(made.bytes, expected);

    // A page holding only the song element's open and close markers. For "web" the pack goes
    // between them, and ReadPageFile reads the title back.
    const std::vector<unsigned char> page = Bytes(std::string("<p>") + PageSongOpen + PageSongClose);
    made = PackIntoPlayer("web", "page.html", page.data(), page.size(), pack);
    ASSERT_TRUE(made.ok()) << made.error;
    const SongFile read = ReadPageFile(made.bytes.data(), made.bytes.size());
    EXPECT_EQ(read.fault, SongFileFault::None);
    EXPECT_EQ(std::string(read.song.title), "title");
}

TEST(SongFiles, AFileThatTakesNoSongIsOneLineNamingIt)
{
    const std::vector<unsigned char> pack = BuildPack(SongStream(), SongStreamFloats(), "");
    const std::vector<unsigned char> text = Bytes("just text");
    const TestImage pe = PeImage(false, false, false);
    // Each error is prefixed with "name: " only when a name is given. For a text or page input the
    // expected line comes from the matching reader's FaultLine.
    const struct {
        const char* platform;
        std::vector<unsigned char> player;
        const char* name;
        std::string error;
    } cases[] = {
        {"windows32", text, "p.exe", "p.exe: " + FaultLine("", ReadProgramFile(text.data(), text.size()))},
        {"windows64", pe.bytes, "p.exe", "p.exe: not a windows64 program"},
        {"linux", pe.bytes, "", "not a linux program"},
        {"web", text, "", FaultLine("", ReadPageFile(text.data(), text.size()))},
    };
    for (const auto& c : cases) {
        // Every rejected player must give exactly its one-line error and no bytes.
        const MadeFile made = PackIntoPlayer(c.platform, c.name, c.player.data(), c.player.size(), pack);
        EXPECT_EQ(made.error, c.error) << c.platform;
        EXPECT_TRUE(made.bytes.empty());
    }
    // An empty FaultLine means no fault. Text read as a page yields one, while the valid pack read
    // as a song file does not.
    EXPECT_NE(FaultLine("", ReadPageFile(text.data(), text.size())), "");
    EXPECT_EQ(FaultLine("song.f32", ReadSongFile(pack.data(), pack.size())), "");
}

} // namespace
