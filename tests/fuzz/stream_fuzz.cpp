// Feeds arbitrary bytes, read as little-endian floats, through what songtool
// does with a stream from outside: validation, then (only when it passes)
// loading, compiling and a few blocks of playback. Anything the validator lets
// through must load and play without a sanitizer report, and the loader must
// consume exactly the floats the validator walked.

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "sequencer/song_event.h"
#include "sequencer/song_player.h"
#include "song/song_pack.h"
#include "song/stream_validator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t Block = BlockFrames;
// Blocks times instruments: keeps a valid song with many voices as quick as
// one with few.
constexpr int32_t VoiceBlockBudget = 48;
constexpr int32_t MaxBlocks = 12;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SongFloats stream;
    if (!stream.decode(data, static_cast<uint32_t>(size / 4)))
        return 0;
    const uint32_t count = stream.size();

    // Validates and renders as songtool does, denormals flushed throughout:
    // read as zero by one and not the other, a subnormal count would let the
    // validator and the loader walk different streams.
    const FlushDenormals flush;
    static StreamValidator validator;
    if (!validator.validate(stream.data(), count)) {
        // One line, pointing into the stream or at its end.
        Require(validator.problemOffset() <= count);
        Require(std::strchr(validator.message(), '\n') == nullptr);
        Require(validator.message()[0] != '\0');
        return 0;
    }

    SongPlayer player(SampleRateHz, MixSamples);
    player.load(stream.data());
    Require(player.song().floatsRead() == count);
    Require(player.song().eventCount() >= 1 && player.song().eventCount() <= MaxEvents);
    for (int32_t i = 1; i < player.song().eventCount(); ++i)
        Require(player.song().events()[i - 1].sampleTime <= player.song().events()[i].sampleTime);

    const int32_t voices = player.song().instrumentCount() > 1 ? player.song().instrumentCount() : 1;
    int32_t blocks = VoiceBlockBudget / voices;
    blocks = blocks < 1 ? 1 : blocks > MaxBlocks ? MaxBlocks : blocks;
    float left[Block];
    float right[Block];
    for (int32_t b = 0; b < blocks && player.render(left, right, Block); ++b) {
    }
    return 0;
}
