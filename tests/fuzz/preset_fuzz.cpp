// Feeds arbitrary bytes to the preset reader as songtool and the tools give it
// a file: what it refuses gets one line naming the file and a line; what it
// reads is a row of at most one value per parameter, from 0 to 1, which
// written as a preset and read again is the same row bit for bit.

#include "dsp/flush_denormals.h"
#include "instrument/instrument_parameters.h"
#include "preset/preset.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Denormals flushed, as in songtool: the reader must keep a subnormal all the same.
    const FlushDenormals flush;
    const PresetRead read = ReadPreset(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    if (!read.ok()) {
        Require(read.values.empty());
        Require(read.error.rfind("fuzz.toml:", 0) == 0);
        Require(read.error.find('\n') == std::string::npos);
        return 0;
    }
    Require(read.values.size() <= static_cast<size_t>(ParamCount));
    for (float x : read.values)
        Require(x >= 0.0f && x <= 1.0f);
    const std::string text = WritePreset(read.values.data(), static_cast<int32_t>(read.values.size()));
    const PresetRead again = ReadPreset(text, "again.toml");
    Require(again.ok());
    Require(again.values.size() == read.values.size());
    for (size_t i = 0; i < read.values.size(); ++i)
        Require(std::memcmp(&again.values[i], &read.values[i], 4) == 0);
    return 0;
}
