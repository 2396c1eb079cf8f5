// tarvelune: plays the song it carries, once, and exits. No arguments.
//
// The song is the one built in, unless songtool pack appended another past
// the program's image: that one is checked whole (footer, lengths, checksum,
// stream) before anything plays, and a damaged one ends the program with one
// line and status 1, never with the built-in song in its place. A player
// built without a song (tarvelune-nosong, what songtool pack starts from)
// and carrying none says so and ends with status 1.

#include <cstdlib>

#include "base/format_text.h"
#include "host/console.h"
#include "host/own_program.h"
#include "host/player_run.h"
#include "song/compact_song.h"
#include "song/song_file.h"
#include "song/song_stream.h"

namespace {

// The built-in song, decoded whole before anything plays.
int32_t playBuiltInSong()
{
    if (EmbeddedSongBytes == 0) {
        sayLine("this program carries no song (songtool pack puts one into it)");
        return 1;
    }
    char reason[256] = {};
    const uint32_t floats = CompactSongFloats(EmbeddedSong, EmbeddedSongBytes, reason, sizeof reason);
    SongFloats song;
    if (floats > 0 && !song.allocate(floats))
        FormatText(reason, sizeof reason, "out of memory");
    else if (floats > 0 && DecodeCompactSong(EmbeddedSong, EmbeddedSongBytes, song.data(), floats, reason,
                                             sizeof reason))
        return playSong(song.data(), ConsoleTitle);
    sayError("cannot read the song this program carries", reason);
    return 1;
}

} // namespace

int main()
{
    OwnProgram program;
    char reason[256] = {};
    if (!readOwnProgram(program, reason, sizeof reason)) {
        sayError("cannot read the song this program carries", reason);
        exitProcess(1);
    }
    const SongFile file = ReadProgramFile(program.bytes, program.size, FindOwnImage);
    std::free(program.bytes);
    switch (file.fault) {
    case SongFileFault::None:
        break;
    case SongFileFault::NoSong:
        exitProcess(playBuiltInSong());
    case SongFileFault::NotAProgram:
        // Its own file, which it cannot make out, rather than one to pack into.
        sayError("cannot read the song this program carries", file.song.reason);
        exitProcess(1);
    default: {
        char line[400];
        file.describe(line, sizeof line);
        sayLine(line);
        exitProcess(1);
    }
    }
    exitProcess(playSong(file.song.stream.data(), file.song.title[0] == '\0' ? ConsoleTitle : file.song.title));
}
