// The golden songs' streams, for the web engine's golden test: the test
// takes them from here and renders them through web/engine.js.

#include "tests/golden/golden_songs.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <vector>

namespace {

const std::vector<GoldenSong>& Songs()
{
    static const std::vector<GoldenSong> songs = GoldenSongs();
    return songs;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int32_t golden_count()
{
    return static_cast<int32_t>(Songs().size());
}

EMSCRIPTEN_KEEPALIVE const char* golden_name(int32_t i)
{
    return Songs()[static_cast<size_t>(i)].name.c_str();
}

EMSCRIPTEN_KEEPALIVE const float* golden_stream(int32_t i)
{
    return Songs()[static_cast<size_t>(i)].stream.data();
}

EMSCRIPTEN_KEEPALIVE uint32_t golden_floats(int32_t i)
{
    return static_cast<uint32_t>(Songs()[static_cast<size_t>(i)].stream.size());
}

} // extern "C"
