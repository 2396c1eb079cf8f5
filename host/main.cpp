// tarvelune: plays the song it carries, once, and exits. No arguments.

#include "host/console.h"
#include "host/player_run.h"
#include "song/song_stream.h"

int main()
{
    exitProcess(playSong(SongStream));
}
