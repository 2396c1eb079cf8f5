/*
 * Decodes a compact song. CompactSongFloats checks the float count in the header.
 * DecodeCompactSong then runs the arithmetic decoder over the bytes after the header: each bit is
 * read with a chance from the shared model, and each token byte becomes a float again. CodedBytes
 * supplies the coder's bytes and marks any read past the end, which stops the loop and makes the
 * call fail. The model's state is one zeroed block, freed before any result is reported.
 */
#include "song/compact_song.h"

#include "base/allocation.h"
#include "base/format_text.h"
#include "song/compact_song_model.h"
#include "song/little_endian.h"
#include "song/stream_validator.h"

#include <cstring>

namespace {

// The coded bytes, read one at a time; past their end a read gives 0 and
// marks the song cut short.
struct CodedBytes {
    const unsigned char* next;
    const unsigned char* end;
    bool overrun = false;

    uint32_t read()
    {
        if (next == end) {
            overrun = true;
            return 0;
        }
        return *next++;
    }
};

} // namespace

uint32_t CompactSongFloats(const unsigned char* data, uint32_t size, char* reason, uint32_t reasonBytes)
{
    if (size < CompactSongHeaderBytes) {
        FormatText(reason, reasonBytes, "its compact song of %u bytes has no whole header", size);
        return 0;
    }
    const uint32_t floats = ReadLittle32(data);
    if (floats == 0)
        FormatText(reason, reasonBytes, "its compact song holds no floats");
    else if (floats > StreamValidator::MaxFloats)
        FormatText(reason, reasonBytes, "its compact song announces %lu floats, more than the %lu a song may have",
                   static_cast<unsigned long>(floats), static_cast<unsigned long>(StreamValidator::MaxFloats));
    else
        return floats;
    return 0;
}

bool DecodeCompactSong(const unsigned char* data, uint32_t size, float* out, uint32_t floats, char* reason,
                       uint32_t reasonBytes)
{
    auto* state = static_cast<compact_song::ModelState*>(AllocZeroed(sizeof(compact_song::ModelState)));
    if (state == nullptr) {
        FormatText(reason, reasonBytes, "there is no memory to decode its compact song");
        return false;
    }
    compact_song::Model model(*state);
    compact_song::CoderRange range;
    CodedBytes in{data + CompactSongHeaderBytes, data + size};
    // The first four coded bytes fill code, which is the decoder's place within the range that
    // starts as the full 32 bits.
    uint32_t code = 0;
    for (int k = 0; k < 4; ++k)
        code = code << 8 | in.read();
    auto readBit = [&](int32_t chance) {
        const uint32_t middle = range.split(chance);
        // A code at or below the split is a 1, because narrow keeps low through middle for a 1.
        const uint32_t bit = code <= middle ? 1u : 0u;
        range.narrow(bit, middle);
        while (range.settled()) {
            range.shift();
            // Each top byte the range shifts out is matched by the next coded byte shifted into
            // the bottom of code.
            code = code << 8 | in.read();
        }
        return bit;
    };
    auto readByte = [&]() {
        if (model.matched()) {
            const uint32_t predicted = model.predictedByte();
            const uint32_t same = readBit(model.flagChance());
            model.flag(same);
            // A 1 means the match's byte came; flag has already ended that byte in the model, so
            // its eight bits are not coded.
            if (same != 0)
                return predicted;
        }
        uint32_t byte = 0;
        for (int k = 0; k < 8; ++k) {
            const uint32_t bit = readBit(model.predict());
            model.update(bit);
            byte = byte * 2 + bit;
        }
        return byte;
    };
    // A song cut short stops at the float where its bytes ran out.
    for (uint32_t i = 0; i < floats && !in.overrun; ++i) {
        const uint32_t token = readByte();
        if (token != 255) {
            // Token 20 gives 4.0f and token 0 gives -16.0f.
            out[i] = static_cast<float>(static_cast<int32_t>(token) - 16);
            continue;
        }
        uint32_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits = bits << 8 | readByte();
        // The copy keeps the four bytes bit for bit, so NaN payloads and negative zero come back
        // unchanged.
        std::memcpy(out + i, &bits, 4);
    }
    FreeBlock(state);
    if (in.overrun) {
        FormatText(reason, reasonBytes, "its compact song ends before its %lu floats (cut short?)",
                   static_cast<unsigned long>(floats));
        return false;
    }
    if (in.next != in.end) {
        FormatText(reason, reasonBytes, "its compact song goes on for %lu bytes after its last float",
                   static_cast<unsigned long>(in.end - in.next));
        return false;
    }
    return true;
}
