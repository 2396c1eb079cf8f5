#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

// Where a command's output goes. A regular file, or a path that names
// nothing yet, appears whole or not at all: it is written through a temporary
// file beside it and renamed over it by commit() (keeping the old file's mode
// and, where it can, its owner); anything not committed is removed, so a
// failed command leaves the old file as it was. A symbolic link is followed
// and its target replaced, the link left as it is. Anything else (a device, a
// FIFO, a socket, a descriptor named through /proc) is written in place, as a
// shell's redirection would, and "-" or a link to one of this process's
// descriptors (/dev/stdout) through that descriptor; when the writer must
// seek (audio file headers), through an unnamed temporary copied out at
// commit(). Failures throw
// ToolError(ExitBadData); a reader that went away ends the command quietly.
// A new file gets newFileMode less the umask (0777 for a program).
class OutputFile {
public:
    OutputFile(const std::string& path, bool needsSeek, mode_t newFileMode = 0666);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int descriptor() const { return fd; }
    void write(const void* data, size_t bytes);
    void commit();

private:
    void replace(const std::string& name, const struct stat* old);
    void openInPlace(const std::string& path, const struct stat& info, int flags, bool needsSeek);
    void writeThroughSink(bool needsSeek);
    void fail(const std::string& what, int error);
    void discard();

    std::string label;       // the output as messages name it
    mode_t newMode;
    std::string replaced;    // the file the temporary is renamed over
    std::string temporary;   // empty when no named temporary exists
    int fd = -1;             // where the writer writes
    int sink = -1;           // the output written in place; -1 when a file is replaced
    bool ownsSink = false;
    bool throughTemporary = false;   // fd is an unnamed temporary copied to sink at commit
    bool committed = false;
};
