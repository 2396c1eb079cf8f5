#pragma once

#include <stdexcept>
#include <string>

// Exit codes of songtool.
constexpr int ExitOk = 0;
constexpr int ExitBadData = 1;   // unreadable or malformed stream, unwritable output, no working audio output
constexpr int ExitUsage = 2;

// Ends a command: main prints "songtool: <what>" on one line and exits with code.
class ToolError : public std::runtime_error {
public:
    ToolError(int exitCode, const std::string& what) : std::runtime_error(what), code(exitCode) {}
    int exitCode() const { return code; }

private:
    int code;
};

// Prints "songtool: warning: <text>" on standard error.
void Warn(const std::string& text);
