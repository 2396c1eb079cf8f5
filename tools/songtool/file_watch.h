#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

// Identifies a version of a file.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// The version of the file at path now; a missing one does not exist.
FileStamp StampOf(const std::string& path);

// Tells when a watched file holds a new version to reload. A version is taken
// once it has stood still for a poll: the score writes its stream in pieces.
class FileWatch {
public:
    // How often the file is looked at.
    static constexpr std::chrono::milliseconds PollInterval{200};

    // Takes the file's version now as the one loaded.
    explicit FileWatch(std::string path);

    // Looks at the file when PollInterval has passed since the last look;
    // true when it holds a version other than the one last taken that has
    // stood still since that look, which is then the one taken.
    bool changed(std::chrono::steady_clock::time_point now);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    FileStamp taken_;   // the version loaded last
    FileStamp seen_;    // the version the last look found
    std::chrono::steady_clock::time_point lastLook_;
};
