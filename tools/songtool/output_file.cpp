#include "tools/songtool/output_file.h"

#include "tools/songtool/tool_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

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

std::string TemporaryBeside(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return directory + "." + base + ".songtool-XXXXXX";
}

std::string TemporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

} // namespace

OutputFile::OutputFile(const std::string& path, bool needsSeek) : target(path)
{
    toStandardOutput = path == "-";
    if (toStandardOutput && !needsSeek) {
        fd = STDOUT_FILENO;
        return;
    }
    throughTemporary = true;
    std::string pattern = toStandardOutput ? TemporaryDirectory() + "/songtool-XXXXXX" : TemporaryBeside(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkstemp(name.data());
    if (fd < 0)
        fail(toStandardOutput ? "cannot create a temporary file" : "cannot create a file beside it", errno);
    if (toStandardOutput) {
        // Unnamed: nothing is left behind whatever happens.
        ::unlink(name.data());
    } else {
        temporary = name.data();
        // mkstemp makes the file private; give it the mode a new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0)
            fail("cannot set the mode of its temporary file", errno);
    }
}

OutputFile::~OutputFile()
{
    if (!committed)
        discard();
}

void OutputFile::discard()
{
    if (fd >= 0 && fd != STDOUT_FILENO)
        ::close(fd);
    fd = -1;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
}

void OutputFile::fail(const char* what, int error)
{
    const std::string name = toStandardOutput ? "standard output" : target;
    discard();
    throw ToolError(ExitBadData, name + ": " + what + ": " + std::strerror(error));
}

void OutputFile::write(const void* data, size_t bytes)
{
    if (!WriteAll(fd, data, bytes))
        fail("cannot write", errno);
}

void OutputFile::commit()
{
    if (!throughTemporary) {
        committed = true;
        return;
    }
    if (toStandardOutput) {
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
            if (!WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(got)))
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
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fail("cannot replace", errno);
    temporary.clear();
    committed = true;
}
