// tarvelune: plays the song it carries, once, and exits. No arguments.
//
// The song is the one built in, unless songtool pack appended another past
// the program's image: that one is checked whole (footer, lengths, checksum,
// stream) before anything plays, and a damaged one ends the program with one
// line and status 1, never with the built-in song in its place.

#include <cstdlib>

#include "host/console.h"
#include "host/own_program.h"
#include "host/player_run.h"
#include "song/song_file.h"
#include "song/song_stream.h"

int main()
{
    OwnProgram program;
    char reason[256] = {};
    if (!readOwnProgram(program, reason, sizeof reason)) {
        sayError("cannot read the song this program carries", reason);
        exitProcess(1);
    }
    const SongFile file = ReadProgramFile(program.bytes, program.size);
    std::free(program.bytes);
    switch (file.fault) {
    case SongFileFault::None:
        break;
    case SongFileFault::NoSong:
        exitProcess(playSong(SongStream, ConsoleTitle));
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
