#include "tools/songtool/output_file.h"

#include "tools/songtool/tool_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The most links followed in a row, as the kernel allows.
constexpr int MaxLinks = 40;

bool WriteAll(int fd, const void* data, size_t bytes)
{
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t done = ::write(fd, next, bytes);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += done;
        bytes -= static_cast<size_t>(done);
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string TemporaryBeside(const std::string& path)
{
    const std::string directory = DirectoryOf(path);
    return directory + "." + path.substr(directory.size()) + ".songtool-XXXXXX";
}

std::string TemporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

// A link in /proc stands for an open descriptor (/dev/stdout leads to one):
// its text names no file that could be replaced, and may be gone or not a
// path at all.
bool IsDescriptorLink(const std::string& link)
{
    const std::string directory = DirectoryOf(link);
    struct statfs filesystem;
    return ::statfs(directory.empty() ? "." : directory.c_str(), &filesystem) == 0 &&
           filesystem.f_type == PROC_SUPER_MAGIC;
}

// This process's descriptor that a link in /proc stands for, or -1: written
// through as it is, it keeps its offset and its reader (a pipe whose reader
// has gone could not be opened again without waiting for good).
int OwnDescriptor(const std::string& link)
{
    const std::string directory = DirectoryOf(link);
    char* real = ::realpath(directory.empty() ? "." : directory.c_str(), nullptr);
    if (real == nullptr)
        return -1;
    const bool own = std::string(real) == "/proc/" + std::to_string(::getpid()) + "/fd";
    std::free(real);
    const std::string number = link.substr(directory.size());
    if (!own || number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int fd = std::atoi(number.c_str());
    return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
}

// Where a path's symbolic links lead, one at a time, so that a dangling link
// yields the name it points at: writing through it creates that file, as a
// shell's redirection does, and the link then leads to the render. At a link
// that stands for a descriptor it stops, with descriptor set. Returns false,
// errno set, when the links cannot be followed.
bool FollowLinks(const std::string& path, std::string& name, bool& descriptor)
{
    name = path;
    descriptor = false;
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat info;
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (IsDescriptorLink(name)) {
            descriptor = true;
            return true;
        }
        std::vector<char> text(PATH_MAX + 1);
        const ssize_t length = ::readlink(name.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) >= text.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(text.data(), static_cast<size_t>(length));
        name = next[0] == '/' ? next : DirectoryOf(name) + next;
    }
    errno = ELOOP;
    return false;
}

// A socket's path is connected to, as a stream: open() cannot open one.
int ConnectTo(const std::string& path)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

OutputFile::OutputFile(const std::string& path, bool needsSeek, mode_t newFileMode)
    : label(path == "-" ? "standard output" : path), newMode(newFileMode)
{
    if (path == "-") {
        sink = STDOUT_FILENO;
        writeThroughSink(needsSeek);
        return;
    }
    struct stat info;
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        fail("cannot open", errno);
    if (exists && S_ISDIR(info.st_mode))
        fail("cannot replace", EISDIR);
    std::string name;
    bool descriptor = false;
    if (!FollowLinks(path, name, descriptor))
        fail("cannot follow its links", errno);
    const int own = descriptor ? OwnDescriptor(name) : -1;
    if (own >= 0) {
        sink = own;
        writeThroughSink(needsSeek);
    } else if (!exists) {
        // Nothing there: a new file, or the target of a dangling link.
        if (descriptor)
            fail("cannot open", ENOENT);
        replace(name, nullptr);
    } else if (descriptor || !S_ISREG(info.st_mode)) {
        openInPlace(path, info, S_ISREG(info.st_mode) ? O_TRUNC : 0, needsSeek);
    } else {
        replace(name, &info);
    }
}

OutputFile::~OutputFile()
{
    if (!committed)
        discard();
}

void OutputFile::replace(const std::string& name, const struct stat* old)
{
    replaced = name;
    const std::string pattern = TemporaryBeside(name);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd = ::mkstemp(buffer.data());
    if (fd < 0)
        fail(name == label ? "cannot create a file beside it" : "cannot create a file beside " + name, errno);
    temporary = buffer.data();
    // mkstemp makes the file private: give it the old file's mode and owner,
    // or the mode a new file gets.
    mode_t mode = 0;
    if (old != nullptr) {
        mode = old->st_mode & 07777;
        // Another owner is only for root to give; keeping the group may still
        // be allowed. A file that cannot keep its owner does not keep set-id bits.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old->st_gid));
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = newMode & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        fail("cannot set the mode of its temporary file", errno);
}

void OutputFile::openInPlace(const std::string& path, const struct stat& info, int flags, bool needsSeek)
{
    flags |= O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (S_ISSOCK(info.st_mode)) {
        sink = ConnectTo(path);
    } else if (S_ISFIFO(info.st_mode)) {
        // A FIFO opened for writing waits for a reader, as `cat > fifo` does;
        // someone at a terminal is told why nothing happens.
        sink = ::open(path.c_str(), flags | O_NONBLOCK);
        if (sink >= 0) {
            ownsSink = true;
            if (::fcntl(sink, F_SETFL, ::fcntl(sink, F_GETFL) & ~O_NONBLOCK) != 0)
                fail("cannot open", errno);
        } else if (errno == ENXIO) {
            if (::isatty(STDERR_FILENO))
                Warn(path + ": waiting for a reader");
            sink = ::open(path.c_str(), flags);
        }
    } else {
        sink = ::open(path.c_str(), flags);
    }
    if (sink < 0)
        fail("cannot open", errno);
    ownsSink = true;
    writeThroughSink(needsSeek);
}

// An output written in place is written once, in order, as a stream: a writer
// that seeks writes into a temporary instead. Even where the output accepts
// seeks (/dev/null, a file opened for appending) they would not mean what the
// writer means by them, and a write that fails then fails here, with the
// system's reason.
void OutputFile::writeThroughSink(bool needsSeek)
{
    if (!needsSeek) {
        fd = sink;
        return;
    }
    std::string pattern = TemporaryDirectory() + "/songtool-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkstemp(name.data());
    if (fd < 0)
        fail("cannot create a temporary file", errno);
    // Unnamed: nothing is left behind whatever happens.
    ::unlink(name.data());
    throughTemporary = true;
}

void OutputFile::discard()
{
    if (fd >= 0 && fd != sink)
        ::close(fd);
    if (ownsSink && sink >= 0)
        ::close(sink);
    fd = -1;
    sink = -1;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
}

void OutputFile::fail(const std::string& what, int error)
{
    discard();
    // A reader that went away (`| head`) has what it wanted.
    if (error == EPIPE)
        throw ToolError(ExitBadData, "");
    throw ToolError(ExitBadData, label + ": " + what + ": " + std::strerror(error));
}

void OutputFile::write(const void* data, size_t bytes)
{
    if (!WriteAll(fd, data, bytes))
        fail("cannot write", errno);
}

void OutputFile::commit()
{
    if (sink >= 0) {
        if (throughTemporary) {
            if (::lseek(fd, 0, SEEK_SET) != 0)
                fail("cannot reread its temporary file", errno);
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    fail("cannot reread its temporary file", errno);
                if (got == 0)
                    break;
                if (!WriteAll(sink, buffer, static_cast<size_t>(got)))
                    fail("cannot write", errno);
            }
        }
        if (ownsSink) {
            const int closed = ::close(sink);
            ownsSink = false;
            if (closed != 0)
                fail("cannot write", errno);
        }
        discard();
        committed = true;
        return;
    }
    if (::fsync(fd) != 0)
        fail("cannot write", errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        fail("cannot write", errno);
    if (::rename(temporary.c_str(), replaced.c_str()) != 0)
        fail("cannot replace", errno);
    temporary.clear();
    committed = true;
}
