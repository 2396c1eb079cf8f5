/*
 * Builds the composer's starting song: each preset in NewSongPresets becomes an instrument with an
 * empty track, then one 64-row pattern is added and the song is written as stream bytes.
 */
#include "compose/new_song.h"

#include "compose/song_writer.h"
#include "song/song_pack.h"

MadeFile NewSong(const PresetSource& presets)
{
    SongDescription song;
    song.tempo = 120;
    song.rowsPerBeat = 4;
    song.thirdTimingValue = 0;
    for (const char* name : NewSongPresets) {
        PresetRead read = presets(name);
        // Any unreadable preset abandons the song, so the error returned is that of the first
        // failing name in NewSongPresets' order.
        if (!read.ok())
            return Failed(read.error);
        song.instruments.push_back(std::move(read.values));
        song.tracks.push_back(SongTrack{});
    }
    SongPattern pattern;
    pattern.rows = 64;
    song.patterns.push_back(pattern);
    song.order = {0};
    const std::vector<float> stream = WriteSongStream(song);
    MadeFile made;
    made.bytes = StreamBytes(stream.data(), static_cast<uint32_t>(stream.size()));
    return made;
}
