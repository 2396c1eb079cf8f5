// Runs the built player without a song of its own with songs packed onto it:
// a whole pack plays, and a damaged one, or none, ends it with one line and
// status 1 before any sound is opened.
// The output is SDL's file writer, with no sound server to be found, so that
// "opened" is a file appearing.

#include "song/program_image.h"
#include "song/song_pack.h"
#include "tests/host/test_songs.h"
#include "tests/scratch_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Each test starts from the built player's bytes, read in SetUp, and appends a pack to a copy of
// them.
class PackedPlayer : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        player = ReadBytes(PLAYER_PATH);
        const char* problem = "";
        // If the program image cannot be found, the test stops and prints the reason left in
        // problem.
        ASSERT_TRUE(FindProgramImage(player.data(), player.size(), image, problem)) << problem;
        // The image must end where the file ends, so that the packs appended by the tests are the
        // only bytes after it.
        ASSERT_EQ(image.end, player.size()) << "the built player carries a pack already";
    }
    Bytes packed(const float* song, uint32_t floats, const std::string& title) const
    {
        // Works on a copy, so player stays the bare program for the next case.
        Bytes file = player;
        const Bytes pack = BuildPack(song, floats, title);
        file.insert(file.end(), pack.begin(), pack.end());
        return file;
    }

    struct Run {
        int status;
        std::string err;
        std::string tty;
        // True when the disk writer created its file, that is, when the player got as far as
        // opening sound.
        bool soundOpened;
    };

    // Writes the program and runs it with the file writer as its only output.
    Run run(const Bytes& program)
    {
        const fs::path path = dir / "player";
        const fs::path sound = dir / "sound.raw";
        const fs::path err = dir / "err.txt";
        const fs::path out = dir / "out.txt";
        // Removes the previous run's sound file, so its output cannot count as opened for this
        // run.
        fs::remove(sound);
        WriteBytes(path, program);
        // The written file needs execute permission to be run as ./player.
        fs::permissions(path, fs::perms::owner_all);
        // PULSE_SERVER names a path in the scratch directory that the test never creates, so no
        // sound server is found, and the disk driver writes to sound.raw. Stdout and stderr go to
        // files that are read back afterwards.
        const std::string command = "cd '" + dir.string() + "' && PULSE_SERVER=unix:'" + (dir / "none").string() +
                                    "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + sound.string() + "' ./player >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        const Bytes errBytes = ReadBytes(err);
        const Bytes outBytes = ReadBytes(out);
        // A player that did not exit normally reports status -1, which none of the expectations
        // accepts.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(errBytes.begin(), errBytes.end()),
                std::string(outBytes.begin(), outBytes.end()), fs::exists(sound)};
    }

    Bytes player;
    ProgramImage image;
};

// The number of floats in the short song: the array's size in bytes divided by the size of one
// float.
constexpr uint32_t ShortFloats = sizeof ShortTestSong / sizeof ShortTestSong[0];

TEST_F(PackedPlayer, PlaysAWholePack)
{
    const Run played = run(packed(ShortTestSong, ShortFloats, "Short one"));
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(played.err, "");
    // The control for the damaged packs below: this output does open.
    EXPECT_TRUE(played.soundOpened);
}

TEST_F(PackedPlayer, ADamagedPackEndsItWithOneLineAndNoSound)
{
    // The pack has no title, so only the compact song lies between image.end and the footer, which
    // resong relies on.
    const Bytes whole = packed(ShortTestSong, ShortFloats, "");
    const size_t end = image.end;
    // Offset of the footer, the pack's last PackFooterBytes bytes.
    const size_t footer = whole.size() - PackFooterBytes;
    // Stores value little-endian in f[at] to f[at + 3].
    const auto put32 = [](Bytes& f, size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            f[at + k] = static_cast<unsigned char>(value >> (8 * k));
    };
    // The pack's song (it has no title) changed, and its footer rewritten to match.
    const auto resong = [&](Bytes& f, const std::function<void(Bytes&)>& change) {
        Bytes song(f.begin() + end, f.begin() + footer);
        change(song);
        const Bytes last(f.begin() + footer, f.end());
        f.resize(end);
        f.insert(f.end(), song.begin(), song.end());
        f.insert(f.end(), last.begin(), last.end());
        const size_t at = f.size() - PackFooterBytes;
        // Footer offset 4 holds the song length and offset 12 its CRC-32. Rewriting both lets a
        // damaged compact song pass the pack checks and fail later, in the song itself.
        put32(f, at + 4, static_cast<uint32_t>(song.size()));
        put32(f, at + 12, Crc32(song.data(), song.size()));
    };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // The first six cases damage the pack around the song: its footer, its length, its bytes
    // without a matching checksum, or its footer count. The rest damage the compact song under a
    // matching checksum, down to the float count at its offset 0.
    const Case cases[] = {
        {"truncated in the footer", [](Bytes& f) { f.resize(f.size() - 3); }},
        {"truncated in the song", [&](Bytes& f) { f.resize(end + 40); }},
        {"a byte of the song flipped", [&](Bytes& f) { f[end + 4 * 7 + 2] ^= 0x10; }},
        {"a length larger than the file", [&](Bytes& f) { put32(f, footer + 4, 0x10000000); }},
        {"a footer only", [&](Bytes& f) { f.erase(f.begin() + end, f.begin() + footer); }},
        {"a second footer", [&](Bytes& f) { f.insert(f.end(), f.end() - PackFooterBytes, f.end()); }},
        // The compact song itself damaged, its checksum made to match.
        {"the compact song cut", [&](Bytes& f) { resong(f, [](Bytes& c) { c.resize(c.size() - 2); }); }},
        {"a byte of the compact song flipped",
         [&](Bytes& f) { resong(f, [](Bytes& c) { c[c.size() / 2] ^= 0x21; }); }},
        {"a byte after the compact song", [&](Bytes& f) { resong(f, [](Bytes& c) { c.push_back(7); }); }},
        {"more floats announced than it holds",
         [&](Bytes& f) { resong(f, [&](Bytes& c) { put32(c, 0, ShortFloats + 9); }); }},
        {"more floats announced than a song may have",
         [&](Bytes& f) { resong(f, [&](Bytes& c) { put32(c, 0, StreamValidator::MaxFloats + 1); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy of the intact pack.
        Bytes program = whole;
        c.damage(program);
        const Run r = run(program);
        EXPECT_EQ(r.status, 1);
        // rfind at position 0 checks that the message starts with this prefix; the reason that
        // follows differs from case to case.
        EXPECT_EQ(r.err.rfind("tarvelune: the song this program carries is damaged: ", 0), 0u) << r.err;
        // Exactly one newline, so the report is a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(r.soundOpened);
        // Nothing at all is written to stdout.
        EXPECT_EQ(r.tty, "");
    }
}

TEST_F(PackedPlayer, WithNothingPackedItSaysItHasNoSong)
{
    // The bare player, with no pack appended.
    const Run r = run(player);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvelune: this program carries no song (songtool pack puts one into it)\n");
    EXPECT_FALSE(r.soundOpened);
}

} // namespace
