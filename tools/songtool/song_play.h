#pragma once

#include "tools/songtool/commands.h"

#include <string>

// songtool play: the song through the default output, from --from to --to,
// with a status line and keys on a terminal; watch: reload the stream file
// when it changes. Returns the exit code or throws ToolError; a stop signal
// ends the process with 128 + its number.
int RunPlay(const std::string& stream, const PositionOptions& positions, bool watch);
