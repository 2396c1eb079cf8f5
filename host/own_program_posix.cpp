// The running program's file on Linux: /proc/self/exe, which names the file
// that was started even when it has been moved since.

#include "host/own_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/format_text.h"

bool readOwnProgram(OwnProgram& program, char* reason, uint32_t reasonBytes)
{
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FormatText(reason, reasonBytes, "/proc/self/exe: %s", std::strerror(errno));
        return false;
    }
    // Grown as it is read: the size the file has now is no promise.
    uint64_t capacity = 1 << 20;
    program.bytes = static_cast<unsigned char*>(std::malloc(capacity));
    program.size = 0;
    for (;;) {
        if (program.bytes != nullptr && program.size == capacity) {
            capacity *= 2;
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(program.bytes, capacity));
            if (grown == nullptr)
                std::free(program.bytes);
            program.bytes = grown;
        }
        if (program.bytes == nullptr) {
            FormatText(reason, reasonBytes, "out of memory");
            ::close(fd);
            return false;
        }
        const ssize_t got = ::read(fd, program.bytes + program.size, capacity - program.size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            FormatText(reason, reasonBytes, "/proc/self/exe: %s", std::strerror(errno));
            std::free(program.bytes);
            program.bytes = nullptr;
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        program.size += static_cast<uint64_t>(got);
    }
    ::close(fd);
    return true;
}

const ProgramImageFinder FindOwnImage = FindElfImage;
