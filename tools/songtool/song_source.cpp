#include "tools/songtool/song_source.h"

#include "compose/song_files.h"
#include "compose/song_session.h"
#include "song/song_file.h"
#include "song/song_stream.h"
#include "tools/songtool/tool_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

SongSource OpenSong(const std::string& path, StreamFiles accepted)
{
    SongSource source;
    if (path.empty()) {
        source.name = "embedded song";
        source.data = SongStream();
        source.count = SongStreamFloats();
        Validate(source);
        return source;
    }
    source.name = path;
    const std::vector<unsigned char> bytes = ReadFileBytes(path, accepted, MaxProgramBytes);
    const SongFile file = ReadSongFile(bytes.data(), bytes.size());
    if (file.fault != SongFileFault::None)
        throw ToolError(ExitBadData, FaultLine(path, file));
    source.storage.assign(file.song.stream.begin(), file.song.stream.end());
    source.data = source.storage.data();
    source.count = static_cast<uint32_t>(source.storage.size());
    source.figures = file.song.figures;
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
    if (!LoadWholeSong(session, source.data, source.count))
        throw ToolError(ExitBadData, source.name + ": out of memory loading the song");
}

bool WarnIfCut(const PlaybackSession& session, const SongSource& source)
{
    const std::string line = CutShortWarning(session, source.figures.songSamples);
    if (line.empty())
        return false;
    Warn(source.name + ": " + line);
    return true;
}
