#pragma once

#include <cstddef>
#include <string>

// An output that appears whole or not at all. A path is written through a
// temporary file beside it and renamed over it by commit(); anything not
// committed is removed, so a failed command leaves no partial file. "-" is
// standard output: written straight through, or, when the writer must seek
// (audio file headers), through an unnamed temporary copied out at commit().
// Failures throw ToolError(ExitBadData).
class OutputFile {
public:
    OutputFile(const std::string& path, bool needsSeek);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int descriptor() const { return fd; }
    void write(const void* data, size_t bytes);
    void commit();

private:
    void fail(const char* what, int error);
    void discard();

    std::string target;
    std::string temporary;   // empty when no named temporary exists
    int fd = -1;
    bool toStandardOutput = false;
    bool throughTemporary = false;
    bool committed = false;
};
