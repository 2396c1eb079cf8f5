// The running program's file on Linux: /proc/self/exe, which names the file
// that was started even when it has been moved since.

#include "host/own_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool readOwnProgram(std::vector<unsigned char>& bytes, char* reason, uint32_t reasonBytes)
{
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(reason, reasonBytes, "/proc/self/exe: %s", std::strerror(errno));
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::snprintf(reason, reasonBytes, "/proc/self/exe: %s", std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return true;
}
