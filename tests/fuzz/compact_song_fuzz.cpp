// Feeds arbitrary bytes to the compact song's decoder, as the player and
// songtool feed a version-2 pack's song to it: it announces a float count
// within the validator's limit or says in one line why not, decodes exactly
// that many floats or says in one line why not, and what it gives back goes
// through the validator and encodes again to bytes that decode to the same
// floats.

#include "song/compact_song.h"
#include "song/stream_validator.h"
#include "tests/fuzz/fuzz_require.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool OneLine(const char* reason)
{
    return reason[0] != '\0' && std::strchr(reason, '\n') == nullptr;
}

// The most floats decoded per input: a header may announce millions, which
// the decoder would work through until its bytes ran out, at a pace that
// would starve the fuzzer of runs. Larger counts are checked up to the header.
constexpr uint32_t MostFloatsDecoded = 1u << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    char reason[240] = {};
    const uint32_t bytes = static_cast<uint32_t>(size);
    const uint32_t floats = CompactSongFloats(data, bytes, reason, sizeof reason);
    if (floats == 0) {
        Require(OneLine(reason));
        return 0;
    }
    Require(floats <= StreamValidator::MaxFloats);
    if (floats > MostFloatsDecoded)
        return 0;
    // A guard float past the count, which the decoder must leave alone.
    std::vector<float> out(floats + 1, 0.0f);
    const uint32_t guard = 0x7FC0FEEDu;
    std::memcpy(&out[floats], &guard, 4);
    const bool ok = DecodeCompactSong(data, bytes, out.data(), floats, reason, sizeof reason);
    Require(std::memcmp(&out[floats], &guard, 4) == 0);
    if (!ok) {
        Require(OneLine(reason));
        return 0;
    }
    StreamValidator validator;
    if (!validator.validate(out.data(), floats))
        Require(OneLine(validator.message()));
    const std::vector<unsigned char> again = EncodeCompactSong(out.data(), floats);
    std::vector<float> back(floats);
    Require(CompactSongFloats(again.data(), static_cast<uint32_t>(again.size()), reason, sizeof reason) == floats);
    Require(DecodeCompactSong(again.data(), static_cast<uint32_t>(again.size()), back.data(), floats, reason,
                              sizeof reason));
    Require(std::memcmp(back.data(), out.data(), 4 * floats) == 0);
    return 0;
}
