// The running program's file on Windows: the module file name of the process,
// in full (a long path too), read through the wide-character calls.

#include "host/own_program.h"

#include <windows.h>

#include <cstdio>

namespace {

void describe(char* reason, uint32_t reasonBytes, const char* what)
{
    std::snprintf(reason, reasonBytes, "%s (error %lu)", what, static_cast<unsigned long>(GetLastError()));
}

}  // namespace

bool readOwnProgram(std::vector<unsigned char>& bytes, char* reason, uint32_t reasonBytes)
{
    // The longest path Windows has, with its terminating null.
    std::vector<wchar_t> name(32768);
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size()) {
        describe(reason, reasonBytes, "cannot name the program's file");
        return false;
    }
    const HANDLE file = CreateFileW(name.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        describe(reason, reasonBytes, "cannot open the program's file");
        return false;
    }
    bytes.clear();
    unsigned char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            describe(reason, reasonBytes, "cannot read the program's file");
            CloseHandle(file);
            return false;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    CloseHandle(file);
    return true;
}
