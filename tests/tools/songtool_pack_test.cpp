// songtool pack, and the commands that read a packed player: what goes in
// comes back out bit for bit on every platform, the player reads like its
// stream, packing again replaces the song, and every refusal is one line.

#include "song/compact_song.h"
#include "song/page_song.h"
#include "song/program_image.h"
#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tests/golden/golden_songs.h"
#include "tests/scratch_test.h"
#include "tests/song/program_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A stream file is its floats' bytes one after another. This gives that image for writing song
// files and for comparing what songtool exports.
Bytes StreamBytes(const std::vector<float>& floats)
{
    Bytes bytes(4 * floats.size());
    std::memcpy(bytes.data(), floats.data(), bytes.size());   // little-endian host
    return bytes;
}

// Finds the player program inside a packed file, then reads the song packed after the program's
// end. If the search fails, the failure is recorded with its reason, but the read still runs with
// the image as it stands.
CarriedSong Carried(const Bytes& file)
{
    ProgramImage image;
    // Starts as an empty string, so the failure message prints whether or not the search sets it.
    const char* problem = "";
    EXPECT_TRUE(FindProgramImage(file.data(), file.size(), image, problem)) << problem;
    return ReadCarriedSong(file.data(), file.size(), image.end);
}

class SongtoolPack : public ScratchTest {
protected:
    using Result = CommandResult;

    // Each test starts with a 32-bit and a 64-bit Windows player and a page template in its
    // scratch directory.
    void SetUp() override
    {
        // Runs first, since the files below are written into dir.
        ScratchTest::SetUp();
        // Players of both Windows kinds; the reading of their formats is the
        // same whatever their code.
        WriteBytes(dir / "win32.exe", PeImage(false, true, false).bytes);
        // The two players differ in their first flag, which picks 64-bit over 32-bit; the "not a
        // windows32 program" refusal below depends on the 64-bit one.
        WriteBytes(dir / "win64.exe", PeImage(true, false, false).bytes);
        // A page template: the one song element pack fills, in a page.
        WriteText(dir / "page.html", std::string("<!DOCTYPE html>\n<html><body>\n") + PageSongOpen +
                                         "</script>\n</body></html>\n");
    }

    // Writes the string's characters as bytes, unchanged, with no line-ending translation.
    static void WriteText(const fs::path& path, const std::string& text)
    {
        WriteBytes(path, Bytes(text.begin(), text.end()));
    }

    // The songtool argument lets a test run a copy placed where no players lie beside it; by
    // default it runs the build's own, which has players next to it.
    Result run(const std::string& arguments, const std::string& songtool = SONGTOOL_PATH)
    {
        return RunShell(dir, Quote(songtool) + " " + arguments);
    }
};

// Every golden song, packed for every platform and exported back, must be the input stream byte
// for byte.
TEST_F(SongtoolPack, ExportGivesBackEveryPackedSongBitForBitOnEveryPlatform)
{
    // Each row gives the --platform value and the --player option. The linux row has none, so pack
    // uses the player found beside songtool.
    const char* platforms[][2] = {
        {"linux", ""},   // the player the build made, found beside songtool
        {"windows32", "--player win32.exe"},
        {"windows64", "--player win64.exe"},
        {"web", "--player page.html"},
    };
    std::vector<GoldenSong> songs = GoldenSongs();
    // At least two songs, so that the nested loops really pack more than one song per platform.
    ASSERT_GT(songs.size(), 1u);
    for (const GoldenSong& song : songs) {
        WriteBytes(dir / "song.f32", StreamBytes(song.stream));
        for (const auto& platform : platforms) {
            SCOPED_TRACE(song.name + " on " + platform[0]);
            // A new file each time: one that exists keeps its mode.
            fs::remove(dir / "player");
            // The linux row's empty option leaves a trailing space on the command line, which the
            // shell ignores.
            const Result packed =
                run(std::string("pack song.f32 -o player --platform ") + platform[0] + " " + platform[1]);
            ASSERT_EQ(packed.code, 0) << packed.err;
            EXPECT_EQ(packed.err, "");
            // A program is made executable; a page is not.
            EXPECT_EQ((ModeOf(dir / "player") & 0111) != 0, std::string(platform[0]) != "web");
            // Export reads the song back out of the packed file, whatever the platform.
            const Result exported = run("export player -o back.f32");
            ASSERT_EQ(exported.code, 0) << exported.err;
            EXPECT_EQ(ReadBytes(dir / "back.f32"), StreamBytes(song.stream));
        }
    }
    // The embedded song, without a stream named; the extension picks the platform.
    for (const char* output : {"player.exe", "player.HTML"}) {
        // With no stream named, pack packs the embedded song. For player.exe the 32-bit player is
        // accepted and the page refused with exit 1; for player.HTML the reverse, so the
        // extension's case does not matter.
        SCOPED_TRACE(output);
        ASSERT_EQ(run(std::string("pack -o ") + output + " --player win32.exe").code,
                  std::string(output) == "player.exe" ? 0 : 1);
        ASSERT_EQ(run(std::string("pack -o ") + output + " --player page.html").code,
                  std::string(output) == "player.exe" ? 1 : 0);
        // Export reads whichever pack succeeded; the refused pack did not leave a file that reads
        // as anything but the embedded song.
        ASSERT_EQ(run(std::string("export ") + output + " -o back.f32").code, 0);
        // The expected bytes are the embedded song's floats, from its pointer and float count.
        EXPECT_EQ(ReadBytes(dir / "back.f32"),
                  StreamBytes(std::vector<float>(SongStream(), SongStream() + SongStreamFloats())));
    }
}

TEST_F(SongtoolPack, APackedPlayerReadsLikeTheStreamItCarries)
{
    // The last golden song is packed into the linux player.
    const GoldenSong song = GoldenSongs().back();
    WriteBytes(dir / "song.f32", StreamBytes(song.stream));
    ASSERT_EQ(run("pack song.f32 -o player").code, 0);
    // For each read-only command, the packed player and its stream must give the same output and
    // the same errors; only the player's exit code is checked.
    for (const char* command : {"info", "check", "events"}) {
        SCOPED_TRACE(command);
        const Result fromStream = run(std::string(command) + " song.f32");
        const Result fromPlayer = run(std::string(command) + " player");
        EXPECT_EQ(fromPlayer.code, 0) << fromPlayer.err;
        EXPECT_EQ(fromPlayer.out, fromStream.out);
        EXPECT_EQ(fromPlayer.err, fromStream.err);
    }
    // Rendering from the packed player must give the same samples as rendering from the stream.
    ASSERT_EQ(run("render song.f32 -o stream.s16").code, 0);
    ASSERT_EQ(run("render player -o player.s16").code, 0);
    EXPECT_EQ(ReadBytes(dir / "player.s16"), ReadBytes(dir / "stream.s16"));
    // The non-empty check keeps two empty renders from passing as equal.
    EXPECT_FALSE(ReadBytes(dir / "player.s16").empty());
}

// Packing into a player that already carries a song replaces that song and its title instead of
// adding to them.
TEST_F(SongtoolPack, PackingAPackedPlayerReplacesItsSong)
{
    std::vector<GoldenSong> songs = GoldenSongs();
    const std::vector<float>& first = songs.front().stream;
    const std::vector<float>& second = songs.back().stream;
    WriteBytes(dir / "first.f32", StreamBytes(first));
    WriteBytes(dir / "second.f32", StreamBytes(second));
    // The bare 32-bit player, kept for checking that the output starts with it unchanged.
    const Bytes image = ReadBytes(dir / "win32.exe");

    // The first pack gives a title, so the test below can see that it does not survive a repack.
    ASSERT_EQ(run("pack first.f32 -o one.exe --player win32.exe --title 'First song'").code, 0);
    // The second pack uses the already-packed one.exe as its player and gives no title.
    const Result again = run("pack second.f32 -o two.exe --player one.exe");
    ASSERT_EQ(again.code, 0) << again.err;
    const Bytes two = ReadBytes(dir / "two.exe");
    // The repacked file is exactly the bare player, the compact encoding of the new song and one
    // footer. Had the old song or title been kept, the size would be larger.
    ASSERT_EQ(two.size(), image.size() + EncodeCompactSong(second.data(), static_cast<uint32_t>(second.size())).size() +
                              PackFooterBytes);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), two.begin()));
    const CarriedSong carried = Carried(two);
    // On failure the carried song's reason is printed.
    ASSERT_EQ(carried.state, PackState::Carried) << carried.reason;
    EXPECT_EQ(StreamBytes({carried.stream.begin(), carried.stream.end()}), StreamBytes(second));
    // No --title was given for this pack and the old title did not carry over, so the title is
    // empty.
    EXPECT_STREQ(carried.title, "");

    // A packed player as the song: the song it carries, into another player,
    // which may be the output itself.
    ASSERT_EQ(run("pack one.exe -o two.exe --player two.exe --title 'Again'").code, 0);
    // The song came from one.exe, and the player was two.exe itself, which was also the output.
    // The result carries the first song with the new title.
    const CarriedSong moved = Carried(ReadBytes(dir / "two.exe"));
    ASSERT_EQ(moved.state, PackState::Carried) << moved.reason;
    EXPECT_EQ(StreamBytes({moved.stream.begin(), moved.stream.end()}), StreamBytes(first));
    EXPECT_STREQ(moved.title, "Again");

    // Pages likewise: packing a packed page gives what packing the template
    // gives, and a page is a song to pack into a player.
    ASSERT_EQ(run("pack first.f32 -o one.html --player page.html --title 'First song'").code, 0);
    // Packing a packed page must give exactly what packing the template gives: its old song and
    // title are replaced, leaving no trace.
    ASSERT_EQ(run("pack second.f32 -o two.html --player one.html").code, 0);
    ASSERT_EQ(run("pack second.f32 -o fresh.html --player page.html").code, 0);
    EXPECT_EQ(ReadBytes(dir / "two.html"), ReadBytes(dir / "fresh.html"));
    // A packed page as the song source: its song goes into a Windows player.
    ASSERT_EQ(run("pack one.html -o three.exe --player win32.exe").code, 0);
    const CarriedSong fromPage = Carried(ReadBytes(dir / "three.exe"));
    ASSERT_EQ(fromPage.state, PackState::Carried) << fromPage.reason;
    EXPECT_EQ(StreamBytes({fromPage.stream.begin(), fromPage.stream.end()}), StreamBytes(first));
}

// Every refusal gives one line on standard error, its exit code, nothing on standard output and no
// output file.
TEST_F(SongtoolPack, RefusalsGetOneLineTheirExitCodeAndWriteNothing)
{
    WriteBytes(dir / "song.f32", StreamBytes(GoldenSongs().back().stream));
    ASSERT_EQ(run("pack song.f32 -o packed.exe --player win32.exe").code, 0);
    // A packed player for the damaged copy below.
    Bytes damaged = ReadBytes(dir / "packed.exe");
    // Flips one bit in the byte nine before the footer, inside the packed song's bytes, so the
    // carried song's checksum no longer matches.
    damaged[damaged.size() - PackFooterBytes - 9] ^= 0x04;
    WriteBytes(dir / "damaged.exe", damaged);
    // Starts like a Windows program but is only three bytes long, too short to be one.
    WriteBytes(dir / "text.exe", Bytes{'M', 'Z', 'x'});
    ASSERT_EQ(run("pack song.f32 -o packed.html --player page.html").code, 0);
    // song is the offset just past the song element's opening text, where the packed base64
    // begins.
    std::string page = ReadText(dir / "packed.html");
    const size_t song = page.find(PageSongOpen) + std::strlen(PageSongOpen);
    // The character 40 bytes into the element becomes '%', which is not in the base64 alphabet;
    // the expected message reports it as 0x25 at byte 40.
    WriteText(dir / "damaged.html", page.substr(0, song + 40) + "%" + page.substr(song + 41));
    // Keeps 401 characters of the song's base64, then jumps to the element's closing tag, so the
    // base64 ends early.
    WriteText(dir / "cut.html", page.substr(0, song + 401) + page.substr(page.find("</script>", song)));
    // The page up to the song element, a closing tag, then that same start again and the rest, so
    // the page holds two song elements.
    WriteText(dir / "twice.html", page.substr(0, song) + "</script>" + page.substr(0, song) + page.substr(song));
    // songtool where no player lies beside it.
    fs::create_directory(dir / "bin");
    // A copy of songtool alone in a directory, for the cases that need a player found beside
    // songtool and find none.
    fs::copy_file(SONGTOOL_PATH, dir / "bin/songtool");
    const std::string lonely = (dir / "bin/songtool").string();

    // Each case names the songtool to run, since some cases need the copy that has no players
    // beside it.
    struct Case {
        std::string arguments;
        int code;
        std::string message;
        std::string songtool;
    };
    // The build's songtool, which has the players beside it.
    const std::string ok = SONGTOOL_PATH;
    // Exit 2 marks a malformed option or a missing one, exit 1 a file that cannot be used. Several
    // messages end in ": ", and only that start is checked.
    const Case cases[] = {
        {"pack song.f32 -o out.exe --player win32.exe --title \"$(printf 'tab\\there')\"", 2, "songtool: --title: the title is not printable", ok},
        {"pack song.f32 -o out.exe --player win32.exe --title ''", 2, "songtool: --title: the title is empty", ok},
        {"pack song.f32 -o out.exe --player win32.exe --title " + std::string(MaxTitleBytes + 1, 'x'), 2,
         "songtool: --title: the title is longer than", ok},
        {"pack song.f32 -o out.exe --platform dos", 2, "songtool: --platform: dos is not windows32, windows64, linux or web", ok},
        {"pack song.f32 -o out.exe --player win64.exe", 1, "songtool: win64.exe: not a windows32 program", ok},
        {"pack song.f32 -o out.exe --player song.f32", 1, "songtool: song.f32: not a program a song can be packed into", ok},
        {"pack song.f32 -o out.exe --player text.exe", 1, "songtool: text.exe: not a program a song can be packed into", ok},
        {"pack song.f32 -o out.exe --player missing.exe", 1, "songtool: missing.exe: cannot open", ok},
        {"pack damaged.exe -o out.exe --player win32.exe", 1,
         "songtool: damaged.exe: the song this program carries is damaged: its checksum does not match", ok},
        {"check damaged.exe", 1, "songtool: damaged.exe: the song this program carries is damaged: ", ok},
        {"export damaged.exe -o out.f32", 1, "songtool: damaged.exe: the song this program carries is damaged: ", ok},
        {"info win32.exe", 1, "songtool: win32.exe: a program that carries no packed song, only its built-in one", ok},
        {"render text.exe -o out.s16", 1, "songtool: text.exe: not a program a song can be packed into", ok},
        {"export damaged.html -o out.f32", 1,
         "songtool: damaged.html: the song this page carries is damaged: its base64 holds a byte that is not one (0x25 at byte 40 of the song element)", ok},
        {"check cut.html", 1, "songtool: cut.html: the song this page carries is damaged: its base64 is cut short", ok},
        {"info page.html", 1, "songtool: page.html: a page that carries no packed song, only its built-in one", ok},
        {"render twice.html -o out.s16", 1,
         "songtool: twice.html: not a page a song can be packed into: it has more than one song element", ok},
        {"pack song.f32 -o out.html --player win32.exe", 1,
         "songtool: win32.exe: not a page a song can be packed into: not a page", ok},
        {"pack song.f32 -o out.exe --player page.html", 1, "songtool: page.html: not a program a song can be packed into", ok},
        {"pack damaged.html -o out.html --player page.html", 1,
         "songtool: damaged.html: the song this page carries is damaged: ", ok},
        {"pack song.f32 -o out.html", 1, "songtool: no web player beside songtool (", lonely},
        {"pack song.f32 -o out.exe", 1, "songtool: no windows32 player beside songtool (", lonely},
        {"pack song.f32 -o out --platform windows64", 1, "songtool: no windows64 player beside songtool (", lonely},
        {"pack song.f32 -o out", 1, "songtool: no linux player beside songtool (", lonely},
        {"pack song.f32", 2, "songtool: --output is required", ok},
    };
    // The same four checks apply to every case, and out.exe, out and out.html, each a name some
    // case writes, must not exist after any of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The case's songtool is used: the build's own, or the lonely copy.
        const Result r = run(c.arguments, c.songtool);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // Exactly one newline, so the refusal is one line and carries no second warning or usage
        // text.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "out.exe"));
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "out.html"));
    }
    // The message for a missing player also names the build script that makes it: the Windows one
    // for .exe, the web one for pages.
    const Result missing = run("pack song.f32 -o out.exe", lonely);
    EXPECT_NE(missing.err.find("scripts/build-windows 32"), std::string::npos) << missing.err;
    const Result missingPage = run("pack song.f32 -o out.html", lonely);
    EXPECT_NE(missingPage.err.find("scripts/build-web"), std::string::npos) << missingPage.err;
}

} // namespace
