// The running program's file on Windows: the module file name of the process,
// in full (a long path too), read through the wide-character calls.

#include "host/own_program.h"

#include <windows.h>

#include <cstdlib>

#include "base/format_text.h"

namespace {

// The longest path Windows has, with its terminating null.
constexpr DWORD LongestPath = 32768;

// Must run straight after the failing call, before free or CloseHandle, since those may replace
// the thread's last error code; each caller below keeps that order.
void describe(char* reason, uint32_t reasonBytes, const char* what)
{
    FormatText(reason, reasonBytes, "%s (error %lu)", what, static_cast<unsigned long>(GetLastError()));
}

}  // namespace

bool readOwnProgram(OwnProgram& program, char* reason, uint32_t reasonBytes)
{
    // Room for 32,768 wide characters (64 KiB), taken from the heap rather than the stack.
    wchar_t* name = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * LongestPath));
    if (name == nullptr) {
        FormatText(reason, reasonBytes, "out of memory");
        return false;
    }
    // A truncated name comes back with the full buffer length, so a length of LongestPath or more
    // is treated as failure along with zero.
    const DWORD length = GetModuleFileNameW(nullptr, name, LongestPath);
    if (length == 0 || length >= LongestPath) {
        describe(reason, reasonBytes, "cannot name the program's file");
        std::free(name);
        return false;
    }
    const HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only the handle is needed from here on.
    std::free(name);
    if (file == INVALID_HANDLE_VALUE) {
        describe(reason, reasonBytes, "cannot open the program's file");
        return false;
    }
    LARGE_INTEGER size;
    // Sizes above 0x7FFFFFFF are refused with the same message as a failed query.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > 0x7FFFFFFF) {
        describe(reason, reasonBytes, "cannot tell the size of the program's file");
        CloseHandle(file);
        return false;
    }
    program.size = static_cast<uint64_t>(size.QuadPart);
    // At least one byte, so an empty file still yields a buffer for the holder to free.
    program.bytes = static_cast<unsigned char*>(std::malloc(program.size > 0 ? program.size : 1));
    if (program.bytes == nullptr) {
        FormatText(reason, reasonBytes, "out of memory");
        CloseHandle(file);
        return false;
    }
    // A running program's file cannot be written, so its size holds.
    uint64_t done = 0;
    while (done < program.size) {
        DWORD got = 0;
        // At most 1 MiB per call: a 2.5 MiB file is read as 1 MiB, 1 MiB, then 0.5 MiB.
        const DWORD ask = static_cast<DWORD>(program.size - done > (1u << 20) ? (1u << 20) : program.size - done);
        // A read of zero bytes means the file ended early; without this check the loop would never
        // finish.
        if (!ReadFile(file, program.bytes + done, ask, &got, nullptr) || got == 0) {
            describe(reason, reasonBytes, "cannot read the program's file");
            std::free(program.bytes);
            program.bytes = nullptr;
            CloseHandle(file);
            return false;
        }
        done += got;
    }
    CloseHandle(file);
    return true;
}

const ProgramImageFinder FindOwnImage = FindPeImage;
