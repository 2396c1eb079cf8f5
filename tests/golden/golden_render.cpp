// golden_render: renders every golden song as golden_tests does and prints
// the hashes as goldens.txt holds them, "name format hex", one line each, in
// the file's order. It needs nothing but the synthesiser, so it also builds
// for Windows, where GoogleTest does not: the Wine stage runs it there and
// tests/golden/check-goldens compares what it prints with goldens.txt.
//
// golden_render --stream NAME writes that song's stream instead, as
// little-endian floats on standard output: the end-to-end stages pack a test
// song into a player with it.

#include "tests/golden/golden_songs.h"
#include "tests/golden/render_hash.h"

#include "dsp/flush_denormals.h"
#include "song/stream_validator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int WriteStream(const std::string& name)
{
    for (const GoldenSong& song : GoldenSongs()) {
        if (song.name != name)
            continue;
        for (float value : song.stream) {
            uint32_t bits = 0;
            std::memcpy(&bits, &value, 4);
            const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
            std::fwrite(bytes, 1, 4, stdout);
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            std::fprintf(stderr, "golden_render: cannot write the stream to standard output\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "golden_render: no golden song is named %s\n", name.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--stream") == 0)
        return WriteStream(argv[2]);
    if (argc > 1) {
        std::fprintf(stderr, "golden_render: takes no arguments, or --stream NAME\n");
        return 2;
    }
    // As the player's rendering threads and the tests' main do: the goldens
    // are the samples rendered with denormals flushed.
    const FlushDenormals flush;
    for (const GoldenSong& song : GoldenSongs()) {
        // A stream the player would refuse must not reach the renderer.
        StreamValidator validator;
        if (!validator.validate(song.stream.data(), static_cast<uint32_t>(song.stream.size()))) {
            std::fprintf(stderr, "golden_render: %s: %s\n", song.name.c_str(), validator.message());
            return 1;
        }
        const RenderedHashes r = RenderAndHash(song.stream);
        std::printf("%s s16 %s\n%s f32 %s\n", song.name.c_str(), r.s16.c_str(), song.name.c_str(), r.f32.c_str());
        // Each song's lines as soon as they are known: a render that dies
        // later still leaves the earlier ones to compare.
        std::fflush(stdout);
    }
    if (std::ferror(stdout) != 0) {
        std::fprintf(stderr, "golden_render: cannot write the hashes to standard output\n");
        return 1;
    }
    return 0;
}
