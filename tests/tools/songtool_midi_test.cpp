// MIDI files into songs and songs into MIDI files: songtool's import-midi and
// export-midi as a user runs them, checked against a reader that is not ours.

#include "midi/midi_file.h"
#include "tests/compose/midi_fixture.h"
#include "tests/golden/golden_songs.h"
#include "tests/scratch_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// songtool as a user runs it.
class SongtoolMidi : public ScratchTest {
protected:
    using Result = CommandResult;

    // Runs one shell command line with the scratch directory as its working directory and returns
    // its exit code, standard output and standard error as the CommandResult fields code, out and
    // err.
    Result shell(const std::string& command) { return RunShell(dir, command); }
    // Only the songtool path is quoted, so a build path with spaces stays one word; the arguments
    // go in as they are, and callers quote their own.
    Result run(const std::string& arguments) { return shell(Quote(SONGTOOL_PATH) + " " + arguments); }

    // Both writers put their files in the scratch directory, which is where songtool runs, so
    // tests can name the files relatively.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) { WriteBytes(dir / name, bytes); }
    void WriteFloats(const std::string& name, const std::vector<float>& floats) { WriteBytes(dir / name, floats); }

    // The events that sound, as frame, kind, instrument, note and velocity:
    // markers left out, as the pattern layout of an imported song is its own.
    std::string NoteEvents(const std::string& stream)
    {
        // An empty stream leaves "events " with no file named, so songtool lists its embedded
        // song; the round-trip test gets its original this way.
        const Result r = run("events " + stream);
        EXPECT_EQ(r.code, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        std::string kept;
        // Keeps only lines naming Note or SetVelocity and drops each line's first word, the
        // event's index in the whole list. That index also counts markers, so an import with its
        // own marker count would shift every index. A line with no space keeps all of it, since
        // npos + 1 wraps to 0.
        while (std::getline(lines, line))
            if (line.find("Note") != std::string::npos || line.find("SetVelocity") != std::string::npos)
                kept += line.substr(line.find(' ') + 1) + "\n";
        // One kept event per line, each ending in a newline, so two listings compare as whole
        // strings.
        return kept;
    }
};

// The full round trip: the embedded song out to MIDI and back. The import must succeed with
// nothing on standard error, so no warnings, and its stream must pass check.
TEST_F(SongtoolMidi, TheEmbeddedSongComesBackWithTheSameNotesVelocitiesAndInstruments)
{
    ASSERT_EQ(run("export-midi -o song.mid").code, 0);
    const Result imported = run("import-midi song.mid -o back.f32");
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.err, "");
    EXPECT_EQ(run("check back.f32").out, "ok\n");
    // The size floor keeps the comparison below from passing on two empty listings when the events
    // command finds no note events.
    const std::string original = NoteEvents("");
    EXPECT_GT(original.size(), 1000u);
    EXPECT_EQ(NoteEvents("back.f32"), original);
    // The tracks name the library presets the instruments are, and the import takes them back.
    EXPECT_EQ(run("instruments back.f32 --write back").code, 0);
    // Writes the embedded song's presets to "original" and the re-imported song's presets to
    // "back", so each instrument's file can be paired by name.
    EXPECT_EQ(run("instruments --write original").code, 0);
    // Five files are paired, instrument-0 to instrument-4.
    for (int i = 0; i < 5; ++i) {
        // The name keeps a leading slash for the failure message. substr(1) strips it before the
        // path join, since joining an absolute part would replace the whole path with one at the
        // root.
        const std::string name = "/instrument-" + std::to_string(i) + ".toml";
        const std::string a = ReadText(dir / "original" / name.substr(1));
        const std::string b = ReadText(dir / "back" / name.substr(1));
        // Each file is compared from its first newline on, so the first line of each preset is
        // left out and only the lines after it must agree.
        EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n'))) << name;
    }
}

// Each golden song is exported to MIDI and handed to an external Python script together with
// songtool's path; the script's exit code is the verdict, and its output goes into the failure
// message.
TEST_F(SongtoolMidi, AnotherReaderFindsTheSongsNotesInTheExportedFile)
{
    for (const GoldenSong& song : GoldenSongs()) {
        // The golden song named tarvelune is checked through the embedded song: with the stream
        // left empty, no file is written and no stream is named, so songtool uses its built-in
        // song.
        const std::string stream = song.name == "tarvelune" ? "" : song.name + ".f32";
        if (!stream.empty())
            WriteFloats(stream, song.stream);
        ASSERT_EQ(run("export-midi " + stream + " -o " + song.name + ".mid").code, 0) << song.name;
        // The script and songtool paths are single-quoted for the shell. The stream comes last and
        // is empty for the embedded song, so the script then gets only songtool and the MIDI file.
        const Result checked = shell(std::string("/usr/bin/python3 '") + MIDI_NOTES_SCRIPT + "' '" + SONGTOOL_PATH +
                                     "' " + song.name + ".mid " + stream);
        EXPECT_EQ(checked.code, 0) << song.name << ": " << checked.out << checked.err;
    }
}

// A MIDI header and one track that stops in the middle of a channel event. The expected message
// gives the file's byte offset and the track number, and the import must exit 1 with no output
// file.
TEST_F(SongtoolMidi, MalformedFilesGetOneLineWithTheByteAndNothingIsWritten)
{
    Write("bad.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 0x90, 60});
    const Result r = run("import-midi bad.mid -o out.f32");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "songtool: bad.mid: byte 23: track 0: a channel event cut short by the end of the track\n");
    EXPECT_FALSE(fs::exists(dir / "out.f32"));

    // Each row is an argument line, its exit code (1 when a file cannot be read, 2 for an option
    // given in the wrong shape) and the start its one error line must have.
    const struct {
        const char* arguments;
        int code;
        const char* error;
    } usage[] = {
        {"import-midi missing.mid -o out.f32", 1, "songtool: missing.mid: cannot open"},
        {"import-midi bad.mid -o out.f32 --instrument 17=lead", 2, "songtool: --instrument 17=lead: give N=PRESET"},
        {"import-midi bad.mid -o out.f32 --drums 36", 2, "songtool: --drums 36: give N=PRESET"},
    };
    // rfind with position 0 succeeds only at the start, so this is a prefix test; any system error
    // text after the prefix may vary.
    for (const auto& u : usage) {
        const Result e = run(u.arguments);
        EXPECT_EQ(e.code, u.code) << u.arguments;
        EXPECT_EQ(e.err.rfind(u.error, 0), 0u) << u.arguments << ": " << e.err;
        // bad.mid already exists from above, so the two option cases are refused for their options
        // and not for a missing file, and none may leave out.f32 behind.
        EXPECT_FALSE(fs::exists(dir / "out.f32"));
    }
}

// A preset named by path instead of from the library, and an import whose default library preset
// cannot be found.
TEST_F(SongtoolMidi, PresetsComeFromTheLibraryOrAFileAndAMissingOneIsNamed)
{
    // One track with a note-on, a pitch bend (status 0xE0) and, at tick 8, the matching note-off.
    MidiFile file = OneTrack({Event(0, 0x90, 60, 100), Event(0, 0xE0, 0, 0x40), Event(8, 0x80, 60)}, 16);
    Write("one.mid", WriteMidi(file));
    // --instrument 1=PATH gives instrument 1 a preset file taken from the presets directory by
    // full path.
    const Result imported = run("import-midi one.mid -o one.f32 --instrument 1=" + std::string(TARVELUNE_PRESETS_DIR) +
                                "/bell.toml");
    ASSERT_EQ(imported.code, 0) << imported.err;
    // The pitch bend has no place in the song: the import drops it, counts it in one warning line
    // and still exits 0.
    EXPECT_EQ(imported.err, "songtool: warning: one.mid: 1 pitch bends dropped\n");
    EXPECT_EQ(run("check one.f32").out, "ok\n");
    // The imported instrument must list as the bell preset's text, with the first line of each
    // left out as in the round-trip test.
    const std::string bell = ReadText(fs::path(TARVELUNE_PRESETS_DIR) / "bell.toml");
    // instruments runs twice, once for the text to search and once for the text to cut, and both
    // runs give the same output.
    EXPECT_EQ(run("instruments one.f32").out.substr(run("instruments one.f32").out.find('\n')),
              bell.substr(bell.find('\n')));

    // TARVELUNE_PRESETS names a directory that does not exist, so the import cannot load the
    // library preset it reaches for with no --instrument given.
    const Result missing = shell("TARVELUNE_PRESETS=nowhere '" + std::string(SONGTOOL_PATH) +
                                 "' import-midi one.mid -o two.f32");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.rfind("songtool: nowhere/pluck.toml:0: ", 0), 0u) << missing.err;
    // A failed import leaves no output file.
    EXPECT_FALSE(fs::exists(dir / "two.f32"));
}

} // namespace
