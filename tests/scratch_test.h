#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// What the tests that run programs on files share: a scratch directory of
// their own, whole files read and written, a shell command's status and
// output.

// text in single quotes for the shell.
inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& path)
{
    const std::string text = ReadText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// Replaces path with the bytes of values.
template <class T>
void WriteBytes(const std::filesystem::path& path, const std::vector<T>& values)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// path's permission bits (set-id and sticky included).
inline mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

struct CommandResult {
    int code = -1;  // the exit status; -1 when the command did not exit
    std::string out;
    std::string err;
};

// Runs command through the shell in dir, its standard output and error
// captured (through two hidden files in dir, removed afterwards).
inline CommandResult RunShell(const std::filesystem::path& dir, const std::string& command)
{
    const std::filesystem::path out = dir / ".stdout";
    const std::filesystem::path err = dir / ".stderr";
    const std::string full = "cd " + Quote(dir.string()) + " && " + command + " >" + Quote(out.string()) + " 2>" +
                             Quote(err.string());
    const int status = std::system(full.c_str());
    CommandResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// A refusal: status code, one line on standard error starting with message,
// nothing on standard output.
inline void ExpectRefused(const CommandResult& r, int code, const std::string& message)
{
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
}

// A test with a fresh scratch directory, dir, removed with all it holds.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvelune-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};
