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
#include "song/program_image.h"
#include "song/song_pack.h"
#include "song/song_stream.h"

int main()
{
    OwnProgram program;
    char reason[256] = {};
    if (!readOwnProgram(program, reason, sizeof reason)) {
        sayError("cannot read the song this program carries", reason);
        exitProcess(1);
    }
    ProgramImage image;
    const char* problem = "";
    if (!FindProgramImage(program.bytes, program.size, image, problem)) {
        sayError("cannot read the song this program carries", problem);
        exitProcess(1);
    }
    const CarriedSong carried = ReadCarriedSong(program.bytes, program.size, image.end);
    std::free(program.bytes);
    if (carried.state == PackState::Damaged) {
        sayError("the song this program carries is damaged", carried.reason);
        exitProcess(1);
    }
    if (carried.state == PackState::None)
        exitProcess(playSong(SongStream, ConsoleTitle));
    exitProcess(playSong(carried.stream.data(), carried.title[0] == '\0' ? ConsoleTitle : carried.title));
}
