#pragma once

#include "song/stream_validator.h"

#include <cstdint>
#include <string>
#include <vector>

class PlaybackSession;

// A validated stream, read from a file or taken from the program itself.
struct SongSource {
    std::string name;            // the path, or "embedded song"
    std::vector<float> storage;  // the file's floats; empty for the embedded song
    const float* data = nullptr;
    uint32_t count = 0;
    StreamFigures figures;
};

// The files a stream is read from.
enum class StreamFiles {
    Any,          // also a pipe or a device, read to its end however long that takes
    RegularOnly,  // a regular file; anything else is refused without waiting on it
};

// Reads the song of a file of any kind a song comes in (song/song_file.h: a
// stream, a packed player or page, a pack), or the embedded song when path
// is empty, checked whole. Throws ToolError(ExitBadData) naming the file and
// the problem when it cannot be read, is not of the files accepted, is longer
// than a song may be or holds no whole, valid song.
SongSource OpenSong(const std::string& path, StreamFiles accepted = StreamFiles::Any);

// Validates floats built in memory as a stream; name stands for the file in
// the error, thrown as by OpenSong.
SongSource SongOfFloats(const std::string& name, std::vector<float> floats);

// Reads every byte of a file, refusing one longer than limit (ToolError).
std::vector<unsigned char> ReadFileBytes(const std::string& path, StreamFiles accepted, uint64_t limit);

// Loads the source into the session (PlaybackSession::load: a fresh noise
// sequence, so every render of a stream gives the same samples). Throws
// ToolError(ExitBadData) when memory ran out.
void LoadSong(PlaybackSession& session, const SongSource& source);

// When the event list filled up before the end marker, the song stops early
// (at the timeline's end frame): warns on standard error where it stops and
// where it would have ended. Returns true when it warned.
bool WarnIfCut(const PlaybackSession& session, const SongSource& source);
