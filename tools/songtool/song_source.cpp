#include "tools/songtool/song_source.h"

#include "dsp/noise_source.h"
#include "sequencer/song_event.h"
#include "sequencer/song_player.h"
#include "song/song_stream.h"
#include "tools/songtool/tool_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string SystemError(const std::string& path, const char* what, int error)
{
    return path + ": " + what + ": " + std::strerror(error);
}

} // namespace

std::vector<float> ReadFloatFile(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw ToolError(ExitBadData, SystemError(path, "cannot open", errno));

    // Read in chunks rather than trusting a size: the path may be a pipe.
    const uint64_t maxBytes = static_cast<uint64_t>(StreamValidator::MaxFloats) * 4;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (;;) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > maxBytes)
            throw ToolError(ExitBadData, path + ": longer than the " + std::to_string(StreamValidator::MaxFloats) +
                                             " floats a song may have");
        if (got < sizeof chunk) {
            if (std::ferror(file.get()))
                throw ToolError(ExitBadData, SystemError(path, "cannot read", errno));
            break;
        }
    }
    if (bytes.size() % 4 != 0)
        throw ToolError(ExitBadData, path + ": size of " + std::to_string(bytes.size()) +
                                         " bytes is not a whole number of 32-bit floats");

    std::vector<float> floats(bytes.size() / 4);
    for (size_t i = 0; i < floats.size(); ++i) {
        const unsigned char* b = &bytes[4 * i];
        const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        std::memcpy(&floats[i], &bits, sizeof bits);
    }
    return floats;
}

SongSource OpenSong(const std::string& path)
{
    SongSource source;
    if (path.empty()) {
        source.name = "embedded song";
        source.data = SongStream;
        source.count = SongStreamFloats;
    } else {
        source.name = path;
        source.storage = ReadFloatFile(path);
        source.data = source.storage.data();
        source.count = static_cast<uint32_t>(source.storage.size());
    }
    StreamValidator validator;
    if (!validator.validate(source.data, source.count))
        throw ToolError(ExitBadData, source.name + ": " + validator.message());
    source.figures = validator.figures();
    return source;
}

void LoadSong(SongPlayer& player, const SongSource& source)
{
    NoiseSource::reset();
    player.load(source.data);
    // Every load appends at least the end marker; an empty list means the
    // player could not allocate it.
    if (player.eventCount() == 0 || player.floatsRead() != source.count)
        throw ToolError(ExitBadData, source.name + ": out of memory loading the song");
}

int32_t LastEventSample(const SongPlayer& player)
{
    return player.eventCount() > 0 ? player.events()[player.eventCount() - 1].sampleTime : 0;
}

bool WarnIfCut(const SongPlayer& player, const SongSource& source)
{
    const int32_t count = player.eventCount();
    if (count < MaxEvents || player.events()[count - 1].kind == EventKind::EndOfSong)
        return false;
    const int32_t stop = LastEventSample(player);
    const int32_t end = source.figures.songSamples;
    const double rate = static_cast<double>(player.sampleRate());
    char text[256];
    std::snprintf(text, sizeof text,
                  "the song compiles to more than %d events and ends early: its last event is at sample %d "
                  "(%.3f s), its end would be at sample %d (%.3f s)",
                  MaxEvents, stop, stop / rate, end, end / rate);
    Warn(source.name + ": " + text);
    return true;
}
