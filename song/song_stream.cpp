/*
 * Decodes the embedded compact song into a function-local static on the first call to SongStream
 * or SongStreamFloats, and keeps the floats until the program ends. If the allocation or the
 * decode fails, count stays 0, so SongStream gives null and SongStreamFloats gives 0.
 */
#include "song/song_stream.h"

#include "base/allocation.h"
#include "song/compact_song.h"

namespace {

struct DecodedSong {
    float* floats = nullptr;
    uint32_t count = 0;

    DecodedSong()
    {
        char reason[200];
        const uint32_t announced = CompactSongFloats(EmbeddedSong, EmbeddedSongBytes, reason, sizeof reason);
        floats = AllocArray<float>(static_cast<int32_t>(announced));
        if (floats != nullptr && DecodeCompactSong(EmbeddedSong, EmbeddedSongBytes, floats, announced, reason,
                                                   sizeof reason))
            count = announced;
    }
    ~DecodedSong() { FreeBlock(floats); }
    DecodedSong(const DecodedSong&) = delete;
    DecodedSong& operator=(const DecodedSong&) = delete;
};

const DecodedSong& Decoded()
{
    static const DecodedSong song;
    return song;
}

} // namespace

const float* SongStream()
{
    // Null whenever count is 0, even if floats were allocated.
    return Decoded().count > 0 ? Decoded().floats : nullptr;
}

uint32_t SongStreamFloats()
{
    return Decoded().count;
}
