#pragma once

#include <vector>

// Each instrument's row of values, as the stream gives them: what a preset
// is made of. The stream is taken as whole (validated, or the program's own).
std::vector<std::vector<float>> InstrumentRows(const float* stream);
