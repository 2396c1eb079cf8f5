// Writing a compact song: songtool's and the composer's part, in a unit of
// its own so that the player, which only reads, links no std::vector for it.

#include "song/compact_song.h"

#include "base/allocation.h"
#include "song/compact_song_model.h"

#include <cstring>

namespace {

// The token bytes of one float (song/compact_song.h): a whole number from -16
// to 238 whose float has the very bits, else the escape and its four bytes.
int32_t Tokens(float value, uint8_t* tokens)
{
    if (value >= -16.0f && value <= 238.0f) {
        const int32_t whole = static_cast<int32_t>(value);
        const float back = static_cast<float>(whole);
        if (std::memcmp(&back, &value, 4) == 0) {
            tokens[0] = static_cast<uint8_t>(whole + 16);
            return 1;
        }
    }
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    tokens[0] = 255;
    for (int k = 0; k < 4; ++k)
        tokens[1 + k] = static_cast<uint8_t>(bits >> (24 - 8 * k));
    return 5;
}

} // namespace

std::vector<unsigned char> EncodeCompactSong(const float* stream, uint32_t floats)
{
    auto* state = static_cast<compact_song::ModelState*>(AllocZeroed(sizeof(compact_song::ModelState)));
    if (state == nullptr)
        return {};
    compact_song::Model model(*state);
    compact_song::CoderRange range;
    std::vector<unsigned char> out;
    auto writeBit = [&](uint32_t bit, int32_t chance) {
        range.narrow(bit, range.split(chance));
        while (range.settled()) {
            out.push_back(static_cast<unsigned char>(range.high >> 24));
            range.shift();
        }
    };
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(floats >> (8 * k)));
    for (uint32_t i = 0; i < floats; ++i) {
        uint8_t tokens[5];
        const int32_t count = Tokens(stream[i], tokens);
        for (int32_t t = 0; t < count; ++t) {
            if (model.matched()) {
                const uint32_t same = tokens[t] == model.predictedByte() ? 1u : 0u;
                writeBit(same, model.flagChance());
                model.flag(same);
                if (same != 0)
                    continue;
            }
            for (int k = 7; k >= 0; --k) {
                const uint32_t bit = tokens[t] >> k & 1u;
                writeBit(bit, model.predict());
                model.update(bit);
            }
        }
    }
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<unsigned char>(range.low >> (24 - 8 * k)));
    FreeBlock(state);
    return out;
}
