// The compact song: every float back bit for bit, the embedded song exactly
// as the C++ encoder writes it (so the score's copy of the encoder agrees),
// and damaged bytes refused in one line without reading or writing past
// what they hold.

#include "song/compact_song.h"
#include "song/song_stream.h"
#include "song/stream_validator.h"
#include "tests/golden/golden_songs.h"
#include "tests/song/stream_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

float FromBits(uint32_t bits)
{
    // The float is filled through memcpy so every bit pattern, NaN payloads and signed zeros
    // included, arrives unchanged.
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Decodes into a buffer with a guard past the floats announced.
struct Decoded {
    bool ok = false;
    std::string reason;
    std::vector<float> floats;
};

Decoded Decode(const Bytes& bytes)
{
    Decoded result;
    char reason[240] = {};
    // The first call only reads the announced count; 0 means the header was refused, and reason
    // already says why.
    const uint32_t count = CompactSongFloats(bytes.data(), static_cast<uint32_t>(bytes.size()), reason, sizeof reason);
    if (count == 0) {
        result.reason = reason;
        return result;
    }
    // The four floats past count are a guard filled with one fixed bit pattern. The decoder is
    // told only count, so a changed guard shows a write past the end.
    std::vector<float> out(count + 4, FromBits(0x7FC0DEAD));
    result.ok = DecodeCompactSong(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data(), count, reason,
                                  sizeof reason);
    // The guards are compared bytewise because the pattern is a NaN, and a NaN never compares
    // equal with ==.
    for (size_t k = count; k < out.size(); ++k)
        EXPECT_EQ(std::memcmp(&out[k], &out[count], 4), 0) << "a float written past the count";
    out.resize(count);
    result.floats = out;
    result.reason = reason;
    return result;
}

TEST(CompactSong, EveryGoldenSongComesBackBitForBit)
{
    for (const GoldenSong& song : GoldenSongs()) {
        SCOPED_TRACE(song.name);
        const Bytes bytes = EncodeCompactSong(song.stream.data(), static_cast<uint32_t>(song.stream.size()));
        const Decoded back = Decode(bytes);
        ASSERT_TRUE(back.ok) << back.reason;
        EXPECT_TRUE(SameBits(back.floats, song.stream));
        // The bound is in bytes: under a third of the raw four bytes per float, e.g. a 3000-float
        // song must encode to fewer than 4000 bytes.
        EXPECT_LT(bytes.size(), song.stream.size() * 4 / 3);
    }
}

// The score writes the embedded song with its own encoder: the bytes must be
// the C++ encoder's for the same floats.
TEST(CompactSong, TheEmbeddedSongIsWhatTheEncoderWrites)
{
    // The stored embedded bytes must equal what the encoder writes for SongStream, and that stream
    // must also pass validation.
    ASSERT_GT(SongStreamFloats(), 0u);
    const Bytes bytes = EncodeCompactSong(SongStream(), SongStreamFloats());
    EXPECT_EQ(bytes, Bytes(EmbeddedSong, EmbeddedSong + EmbeddedSongBytes));
    StreamValidator validator;
    EXPECT_TRUE(validator.validate(SongStream(), SongStreamFloats())) << validator.message();
}

TEST(CompactSong, AnyFloatComesBackBitForBit)
{
    std::vector<float> floats;
    // Signed zeros, infinities, NaNs with payloads, subnormals and the largest finite values must
    // all pass through unchanged.
    for (uint32_t bits : {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7F800001u,
                          0xFFBFFFFFu, 0x7FC12345u, 0x00000001u, 0x807FFFFFu, 0x00400000u, 0x3F800001u,
                          0x7F7FFFFFu, 0xFF7FFFFFu})
        floats.push_back(FromBits(bits));
    for (float whole : {-17.0f, -16.0f, -1.0f, 0.0f, 238.0f, 239.0f, 255.0f, 1e9f, -1e9f, 0.5f, 238.5f, -16.5f})
        floats.push_back(whole);
    // Runs long enough for the match model, and every byte value in a token.
    for (int i = 0; i < 3000; ++i)
        floats.push_back(static_cast<float>(i % 7 == 0 ? i : i % 13));
    // Multiplying by 0x01010101 repeats one byte in all four, e.g. 0x37 gives 0x37373737, so every
    // byte value occurs.
    for (uint32_t bits = 0; bits < 256; ++bits)
        floats.push_back(FromBits(bits * 0x01010101u));
    const Bytes bytes = EncodeCompactSong(floats.data(), static_cast<uint32_t>(floats.size()));
    const Decoded back = Decode(bytes);
    ASSERT_TRUE(back.ok) << back.reason;
    EXPECT_TRUE(SameBits(back.floats, floats));
}

TEST(CompactSong, DamagedBytesAreRefusedInOneLine)
{
    const std::vector<float> song = GoldenSongs().front().stream;
    const Bytes whole = EncodeCompactSong(song.data(), static_cast<uint32_t>(song.size()));
    const uint32_t floats = static_cast<uint32_t>(song.size());
    // Overwrites the first four bytes, low byte first, with a float count; 300 becomes 2C 01 00
    // 00.
    const auto announce = [](Bytes b, uint32_t count) {
        for (int k = 0; k < 4; ++k)
            b[k] = static_cast<unsigned char>(count >> (8 * k));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;   // nullptr: any reason, or by chance the same floats
    };
    Bytes flippedFirst = whole, flippedMiddle = whole;
    // A flipped coded byte may still decode to other floats. These cases only require that any
    // success gives back the same floats or a stream the validator refuses.
    flippedFirst[4] ^= 0x80;
    flippedMiddle[whole.size() / 2] ^= 0x08;
    // The header takes four bytes, so three bytes fail before decoding. Announcing exactly
    // MaxFloats fails only for running out of bytes, so the limit itself is accepted.
    const Case cases[] = {
        {"nothing", Bytes(), "has no whole header"},
        {"a header cut", Bytes(whole.begin(), whole.begin() + 3), "has no whole header"},
        {"a header alone", Bytes(whole.begin(), whole.begin() + 4), "ends before"},
        {"cut to half", Bytes(whole.begin(), whole.begin() + whole.size() / 2), "ends before"},
        {"cut by a byte", Bytes(whole.begin(), whole.end() - 1), "ends before"},
        {"a byte after it", [&] { Bytes b = whole; b.push_back(0); return b; }(), "goes on for 1 bytes"},
        {"no floats announced", announce(whole, 0), "holds no floats"},
        {"more floats than it holds", announce(whole, floats + 100), "ends before"},
        {"fewer floats than it holds", announce(whole, floats / 2), "goes on for"},
        {"more floats than a song may have", announce(whole, StreamValidator::MaxFloats + 1),
         "more than the 16777216 a song may have"},
        {"the most floats a song may have", announce(whole, StreamValidator::MaxFloats), "ends before"},
        {"its first coded byte flipped", flippedFirst, nullptr},
        {"a byte in its middle flipped", flippedMiddle, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded back = Decode(c.bytes);
        // Whatever the case, the reason must fit on one line.
        EXPECT_EQ(back.reason.find('\n'), std::string::npos);
        if (c.reason == nullptr) {
            if (back.ok) {
                StreamValidator validator;
                EXPECT_TRUE(SameBits(back.floats, song) ||
                            !validator.validate(back.floats.data(), static_cast<uint32_t>(back.floats.size())));
            }
            continue;
        }
        EXPECT_FALSE(back.ok);
        EXPECT_NE(back.reason.find(c.reason), std::string::npos) << back.reason;
    }
}

} // namespace
