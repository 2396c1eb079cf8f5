/*
 * Polls a file's stat stamp and reports a new version only once two looks in a row find the same
 * changed stamp, so a file still being written in pieces is not taken midway. StampOf gives a
 * missing file a stamp that does not exist, which counts as a version of its own.
 */
#include "tools/songtool/file_watch.h"

#include <sys/stat.h>

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Seconds and nanoseconds of the POSIX modification time combined into one nanosecond count.
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

FileWatch::FileWatch(std::string path)
    : path_(std::move(path)), taken_(StampOf(path_)), seen_(taken_), lastLook_(std::chrono::steady_clock::now())
{
}

bool FileWatch::changed(std::chrono::steady_clock::time_point now)
{
    if (now - lastLook_ < PollInterval)
        return false;
    lastLook_ = now;
    const FileStamp onDisk = StampOf(path_);
    // Needs a change from the loaded version that also matched the previous look: a write seen at
    // one look is taken at the next if nothing changed between.
    const bool fresh = onDisk != taken_ && onDisk == seen_;
    if (fresh)
        taken_ = onDisk;
    seen_ = onDisk;
    return fresh;
}
