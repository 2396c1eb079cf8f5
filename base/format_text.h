#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Messages formatted as snprintf formats them, for the conversions the
// programs' messages use: %s, %d, %u, %lu, %lld, %g and %%, with no flags,
// widths or precisions. The same text on every platform, and no C runtime
// printf in the player (a static MinGW runtime's brings 25 KB of code for
// conversions no message uses).
//
// Writes at most capacity bytes, the last of them a NUL (nothing where
// capacity is 0), and returns the length of the whole text, as snprintf
// does: a result of capacity or more means it was cut short. A conversion
// outside the list above is copied as it stands.
#if defined(__MINGW32__)
#define FORMAT_TEXT_CHECKED(at, first) __attribute__((format(gnu_printf, at, first)))
#else
#define FORMAT_TEXT_CHECKED(at, first) __attribute__((format(printf, at, first)))
#endif

int32_t FormatText(char* out, size_t capacity, const char* format, ...) FORMAT_TEXT_CHECKED(3, 4);
int32_t FormatTextList(char* out, size_t capacity, const char* format, va_list arguments)
    FORMAT_TEXT_CHECKED(3, 0);
