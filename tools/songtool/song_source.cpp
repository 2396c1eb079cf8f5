#include "tools/songtool/song_source.h"

#include "playback/playback_session.h"
#include "sequencer/song_event.h"
#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tools/songtool/tool_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The largest stream a song may be: a longer file is refused before it is read.
constexpr uint64_t MaxStreamBytes = static_cast<uint64_t>(StreamValidator::MaxFloats) * 4;
// A player carrying the longest song: the song, its title and footer, and
// room for the program itself.
constexpr uint64_t MaxProgramBytes = MaxStreamBytes + (uint64_t{64} << 20);

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string SystemError(const std::string& path, const char* what, int error)
{
    return path + ": " + what + ": " + std::strerror(error);
}

ToolError TooLong(const std::string& path)
{
    return ToolError(ExitBadData, path + ": longer than the " + std::to_string(StreamValidator::MaxFloats) +
                                      " floats a song may have");
}

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO";
    if (S_ISSOCK(mode))
        return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    return "is not a regular file";
}

void Validate(SongSource& source)
{
    StreamValidator validator;
    if (!validator.validate(source.data, source.count))
        throw ToolError(ExitBadData, source.name + ": " + validator.message());
    source.figures = validator.figures();
}

} // namespace

std::vector<unsigned char> ReadFileBytes(const std::string& path, StreamFiles accepted, uint64_t limit)
{
    // Opening a FIFO for reading waits for a writer: where only a regular
    // file will do, the open must not wait, and the kind is checked on what
    // was opened, not on the name, which may change meanwhile.
    const bool regularOnly = accepted == StreamFiles::RegularOnly;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regularOnly ? O_NONBLOCK : 0)));
    if (file.get() < 0)
        throw ToolError(ExitBadData, SystemError(path, "cannot open", errno));
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        throw ToolError(ExitBadData, SystemError(path, "cannot read", errno));
    const bool regular = S_ISREG(info.st_mode);
    if (regularOnly && !regular)
        throw ToolError(ExitBadData, path + ": " + KindOf(info.st_mode) + ", not a regular file");
    if (regular && static_cast<uint64_t>(info.st_size) > limit)
        throw TooLong(path);

    // Read in chunks rather than trusting a size: the path may be a pipe, or
    // a file that grows while it is read.
    std::vector<unsigned char> bytes;
    if (regular)
        bytes.reserve(static_cast<size_t>(info.st_size));
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ToolError(ExitBadData, SystemError(path, "cannot read", errno));
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > limit)
            throw TooLong(path);
    }
    return bytes;
}

namespace {

std::vector<float> FloatsOf(const std::string& path, const std::vector<unsigned char>& bytes)
{
    if (bytes.size() > MaxStreamBytes)
        throw TooLong(path);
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

} // namespace

std::vector<float> ReadFloatFile(const std::string& path, StreamFiles accepted)
{
    return FloatsOf(path, ReadFileBytes(path, accepted, MaxStreamBytes));
}

CarriedSong ReadProgram(const std::string& path, const std::vector<unsigned char>& bytes, ProgramImage& image)
{
    const char* problem = "";
    if (!FindProgramImage(bytes.data(), bytes.size(), image, problem))
        throw ToolError(ExitBadData, path + ": not a program a song can be packed into: " + problem);
    return ReadCarriedSong(bytes.data(), bytes.size(), image);
}

PageSongElement FindPage(const std::string& path, const std::vector<unsigned char>& bytes)
{
    PageSongElement element;
    const char* problem = "not a page (its first mark is not <)";
    if (!LooksLikePage(bytes.data(), bytes.size()) || !FindPageSongElement(bytes.data(), bytes.size(), element, problem))
        throw ToolError(ExitBadData, path + ": not a page a song can be packed into: " + problem);
    return element;
}

SongSource OpenSong(const std::string& path, StreamFiles accepted)
{
    SongSource source;
    if (path.empty()) {
        source.name = "embedded song";
        source.data = SongStream;
        source.count = SongStreamFloats;
    } else {
        source.name = path;
        const std::vector<unsigned char> bytes = ReadFileBytes(path, accepted, MaxProgramBytes);
        if (LooksLikeProgram(bytes.data(), bytes.size())) {
            // A player: the song it carries.
            ProgramImage image;
            CarriedSong carried = ReadProgram(path, bytes, image);
            if (carried.state == PackState::None)
                throw ToolError(ExitBadData, path + ": a program that carries no packed song, only its built-in one");
            if (carried.state == PackState::Damaged)
                throw ToolError(ExitBadData, path + ": the song this program carries is damaged: " + carried.reason);
            source.storage.assign(carried.stream.begin(), carried.stream.end());
        } else if (LooksLikePage(bytes.data(), bytes.size())) {
            // A page: the song its song element carries.
            const PageSongElement element = FindPage(path, bytes);
            CarriedSong carried = ReadPageSong(reinterpret_cast<const char*>(bytes.data()) + element.contentStart,
                                               element.contentEnd - element.contentStart);
            if (carried.state == PackState::None)
                throw ToolError(ExitBadData, path + ": a page that carries no packed song, only its built-in one");
            if (carried.state == PackState::Damaged)
                throw ToolError(ExitBadData, path + ": the song this page carries is damaged: " + carried.reason);
            source.storage.assign(carried.stream.begin(), carried.stream.end());
        } else {
            source.storage = FloatsOf(path, bytes);
        }
        source.data = source.storage.data();
        source.count = static_cast<uint32_t>(source.storage.size());
    }
    Validate(source);
    return source;
}

SongSource SongOfFloats(const std::string& name, std::vector<float> floats)
{
    SongSource source;
    source.name = name;
    source.storage = std::move(floats);
    source.data = source.storage.data();
    source.count = static_cast<uint32_t>(source.storage.size());
    Validate(source);
    return source;
}

void LoadSong(PlaybackSession& session, const SongSource& source)
{
    // Every load appends at least the end marker: a load without events, or
    // one that read fewer floats than the stream holds, ran out of memory.
    if (!session.load(source.data) || session.player().song().floatsRead() != source.count)
        throw ToolError(ExitBadData, source.name + ": out of memory loading the song");
}

bool WarnIfCut(const PlaybackSession& session, const SongSource& source)
{
    const CompiledSong& song = session.player().song();
    const int32_t count = song.eventCount();
    if (count < MaxEvents || song.events()[count - 1].kind == EventKind::EndOfSong)
        return false;
    const int32_t stop = session.timeline().endFrame();
    const int32_t end = source.figures.songSamples;
    const double rate = static_cast<double>(session.player().sampleRate());
    char text[256];
    std::snprintf(text, sizeof text,
                  "the song compiles to more than %d events and ends early: its last event is at sample %d "
                  "(%.3f s), its end would be at sample %d (%.3f s)",
                  MaxEvents, stop, stop / rate, end, end / rate);
    Warn(source.name + ": " + text);
    return true;
}

// Each instrument's row of values, as the stream gives them: after the
// three header floats, the instrument count, then per instrument its value
// count and values. The stream is validated, so every count is there.
std::vector<std::vector<float>> InstrumentRows(const SongSource& source)
{
    std::vector<std::vector<float>> rows(static_cast<size_t>(source.figures.instrumentCount));
    uint32_t at = 4;
    for (std::vector<float>& row : rows) {
        const uint32_t count = static_cast<uint32_t>(source.data[at++]);
        row.assign(source.data + at, source.data + at + count);
        at += count;
    }
    return rows;
}
