/*
 * Renders a song stream through a fresh PlaybackSession and hashes each block as the callback
 * receives it, so the whole render is never held in memory. Each frame is written left then right
 * into two per-block buffers: one holds the 16-bit samples from convertSample, the other the raw
 * float bits. Each buffer goes into its own SHA-256. The same pass counts the 16-bit samples that
 * are not zero and tracks the largest magnitude.
 */
#include "tests/golden/render_hash.h"

#include "tests/golden/sha256.h"

#include "base/engine_constants.h"
#include "base/float_bits.h"
#include "host/frame_conversion.h"
#include "playback/playback_session.h"

namespace {

// Writes the low `bytes` bytes of bits, least significant first: 0x1234 with 2 bytes gives 0x34
// then 0x12.
void PutLittleEndian(unsigned char* out, uint32_t bits, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out[k] = static_cast<unsigned char>(bits >> (8 * k));
}

} // namespace

RenderedHashes RenderAndHash(const std::vector<float>& stream, SongPlayer::VoiceRenderer* voices)
{
    PlaybackSession session;
    if (voices != nullptr)
        session.player().setVoiceRenderer(voices);
    session.load(stream.data());
    Sha256 s16;
    Sha256 f32;
    RenderedHashes r;
    // Scratch for one block: 4 bytes per frame for two 16-bit samples and 8 for two floats, so
    // count must stay within BlockFrames.
    unsigned char shorts[4 * BlockFrames];
    unsigned char floats[8 * BlockFrames];
    r.frames = session.renderRange(0, WholeSong, [&](const float* left, const float* right, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            const float pair[2] = {left[i], right[i]};
            for (int c = 0; c < 2; ++c) {
                const int16_t sample = convertSample(pair[c]);
                PutLittleEndian(shorts + 4 * i + 2 * c, static_cast<uint16_t>(sample), 2);
                PutLittleEndian(floats + 8 * i + 4 * c, FloatBits(pair[c]), 4);
                r.nonzero += sample != 0 ? 1 : 0;
                // Widened to int32 before negating, so even -32768 yields 32768 instead of
                // overflowing int16.
                const int32_t magnitude = sample < 0 ? -static_cast<int32_t>(sample) : sample;
                r.peak = magnitude > r.peak ? magnitude : r.peak;
            }
        }
        // Hashes only the bytes of this block's count frames; a short last block leaves stale
        // bytes unhashed.
        s16.update(shorts, 4 * static_cast<size_t>(count));
        f32.update(floats, 8 * static_cast<size_t>(count));
    });
    r.s16 = s16.finishHex();
    r.f32 = f32.finishHex();
    return r;
}
