#pragma once

#include <cstdint>
#include <vector>

// Reads every byte of the running program's own file (one implementation per
// platform), so the player can see what song it carries. False, with a
// reason, when the file cannot be found or read.
bool readOwnProgram(std::vector<unsigned char>& bytes, char* reason, uint32_t reasonBytes);
