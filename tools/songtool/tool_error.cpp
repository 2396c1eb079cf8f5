/*
 * Writes one warning line to standard error with songtool's warning prefix.
 */
#include "tools/songtool/tool_error.h"

#include <cstdio>

void Warn(const std::string& text)
{
    std::fprintf(stderr, "songtool: warning: %s\n", text.c_str());
}
