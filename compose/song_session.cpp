/*
 * Loads a validated stream into a playback session and, once it is compiled, reports when the
 * event list filled up before the song's end.
 */
#include "compose/song_session.h"

#include "playback/playback_session.h"
#include "sequencer/song_event.h"

#include <cstdio>

bool LoadWholeSong(PlaybackSession& session, const float* stream, uint32_t count)
{
    return session.load(stream) && session.player().song().floatsRead() == count;
}

std::string CutShortWarning(const PlaybackSession& session, int32_t songSamples)
{
    const CompiledSong& song = session.player().song();
    const int32_t count = song.eventCount();
    // The song is cut short only when the list is full and its last event is not the end marker; a
    // full list that ends in EndOfSong is whole.
    if (count < MaxEvents || song.events()[count - 1].kind == EventKind::EndOfSong)
        return "";
    const int32_t stop = session.timeline().endFrame();
    const double rate = static_cast<double>(session.player().sampleRate());
    char text[256];
    std::snprintf(text, sizeof text,
                  "the song compiles to more than %d events and ends early: its last event is at sample %d "
                  "(%.3f s), its end would be at sample %d (%.3f s)",
                  MaxEvents, stop, stop / rate, songSamples, songSamples / rate);
    return text;
}
