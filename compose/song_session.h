#pragma once

#include <cstdint>
#include <string>

class PlaybackSession;

// A validated song loaded for a tool, as songtool and the web build's
// composer load one.

// Loads the count floats of a whole, validated stream into the session
// (PlaybackSession::load: a fresh noise sequence, so every render of a
// stream gives the same samples). False when memory ran out: every load
// appends at least the end marker, so a load without events, or one that
// read fewer floats than the stream holds, ran out of it.
bool LoadWholeSong(PlaybackSession& session, const float* stream, uint32_t count);

// When the event list filled up before the end marker, the song stops early
// (at the timeline's end frame): the line that says where it stops and
// where it would have ended (songSamples, the stream's figure); empty when
// the song is whole.
std::string CutShortWarning(const PlaybackSession& session, int32_t songSamples);
