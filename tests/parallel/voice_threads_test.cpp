// VoiceThreads against the player alone: every sample bit for bit, and the
// noise sequence left where one thread leaves it, whatever the number of
// threads, the length of the pieces, and when pieces are left to the player.

#include "parallel/voice_threads.h"

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "dsp/noise_source.h"
#include "instrument/instrument.h"
#include "sequencer/song_player.h"
#include "tests/golden/golden_songs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rendered {
    std::vector<uint32_t> bits;   // left and right of each frame, as float bits
    int32_t seedAfter = 0;
};

// Renders a song from a fresh sequence in blocks of block frames, at most
// frames of them (0: to the end), with the voices on voices' threads when
// given. prepare sees the loaded player first.
// With overlap, render may return before the block's last pieces are mixed:
// each block is read once the next render call has returned.
Rendered Render(const std::vector<float>& stream, VoiceThreads* voices, int64_t frames = 0,
                int32_t block = BlockFrames, uint32_t scratch = MixSamples,
                const std::function<void(SongPlayer&)>& prepare = {}, bool overlap = false)
{
    SongPlayer player(SampleRateHz, scratch);
    if (voices != nullptr)
        player.setVoiceRenderer(voices);
    player.setOverlapBlocks(overlap);
    player.load(stream.data());
    if (prepare)
        prepare(player);
    std::vector<float> left[2] = {std::vector<float>(static_cast<size_t>(block)),
                                  std::vector<float>(static_cast<size_t>(block))};
    std::vector<float> right[2] = {left[0], left[0]};
    Rendered r;
    const auto keep = [&](int32_t b) {
        for (int32_t i = 0; i < block; ++i) {
            uint32_t pair[2];
            std::memcpy(&pair[0], &left[b][static_cast<size_t>(i)], 4);
            std::memcpy(&pair[1], &right[b][static_cast<size_t>(i)], 4);
            r.bits.insert(r.bits.end(), pair, pair + 2);
        }
    };
    int32_t current = 0;
    int64_t rendered = 0;
    while ((frames == 0 || rendered < frames) &&
           player.render(left[current].data(), right[current].data(), block)) {
        rendered += block;
        if (rendered > block)
            keep(1 - current);
        current = 1 - current;
    }
    player.finishRendering();
    if (rendered > 0)
        keep(1 - current);
    r.seedAfter = player.noise().seed();
    return r;
}

void ExpectSame(const Rendered& actual, const Rendered& expected, const std::string& what)
{
    ASSERT_EQ(actual.bits.size(), expected.bits.size()) << what;
    for (size_t i = 0; i < expected.bits.size(); ++i)
        ASSERT_EQ(actual.bits[i], expected.bits[i]) << what << ": frame " << i / 2 << (i % 2 == 0 ? " left" : " right");
    EXPECT_EQ(actual.seedAfter, expected.seedAfter) << what;
}

// The embedded song is long; under a sanitizer its first seconds stand for it.
constexpr int64_t EmbeddedFrames = 20 * SampleRate;

int64_t FramesOf(const GoldenSong& song)
{
    return song.name == "tarvelune" ? EmbeddedFrames : 0;
}

TEST(VoiceThreads, EveryGoldenSongRendersAsOnOneThread)
{
    for (const int32_t threads : {2, 3, 5}) {
        VoiceThreads voices(threads);
        ASSERT_EQ(voices.threads(), threads);
        for (const GoldenSong& song : GoldenSongs()) {
            const int64_t frames = FramesOf(song);
            const Rendered alone = Render(song.stream, nullptr, frames);
            const int64_t shared = voices.sharedPieces();
            const Rendered threaded = Render(song.stream, &voices, frames);
            ExpectSame(threaded, alone, song.name + " on " + std::to_string(threads) + " threads");
            // Most pieces of every song have two voices or more sounding.
            EXPECT_GT(voices.sharedPieces() - shared, 20) << song.name;
        }
    }
}

TEST(VoiceThreads, OneThreadLeavesEveryPieceToThePlayer)
{
    VoiceThreads voices(1);
    EXPECT_EQ(voices.threads(), 1);
    const GoldenSong song = GoldenSongs()[2];
    ExpectSame(Render(song.stream, &voices), Render(song.stream, nullptr), song.name);
    EXPECT_EQ(voices.sharedPieces(), 0);
    EXPECT_GT(voices.declinedPieces(), 0);
}

TEST(VoiceThreads, PiecesOfEveryLengthAndPiecesLeftToThePlayer)
{
    VoiceThreads voices(2);
    for (const GoldenSong& song : GoldenSongs()) {
        if (song.name == "tarvelune")
            continue;
        // Stretches of several pieces (scratch above the voices' 4,096-sample
        // buffers), short blocks, blocks of one sample (all left to the player).
        struct Case { int32_t block; uint32_t scratch; };
        for (const Case c : {Case{9000, 10000}, Case{100, MixSamples}, Case{33, MixSamples}, Case{1, 1}}) {
            const std::string what = song.name + " in blocks of " + std::to_string(c.block);
            ExpectSame(Render(song.stream, &voices, 0, c.block, c.scratch),
                       Render(song.stream, nullptr, 0, c.block, c.scratch), what);
        }
        // A voice whose work buffers are shorter than the pieces cannot tell
        // its draws: pieces where it sounds with noise go to the player.
        const auto shortBuffers = [](SongPlayer& player) { player.song().instruments()[0].setBufferLength(100); };
        const int64_t declined = voices.declinedPieces();
        ExpectSame(Render(song.stream, &voices, 0, BlockFrames, MixSamples, shortBuffers),
                   Render(song.stream, nullptr, 0, BlockFrames, MixSamples, shortBuffers), song.name + ", short buffers");
        EXPECT_GT(voices.declinedPieces(), declined);
    }
}

// The chains and mix of a block's last pieces still running when render
// returns, under the next block's events and sources.
TEST(VoiceThreads, OverlappingBlocksRenderAsOnOneThread)
{
    for (const int32_t threads : {2, 3}) {
        VoiceThreads voices(threads);
        for (const GoldenSong& song : GoldenSongs()) {
            const int64_t frames = FramesOf(song);
            for (const int32_t block : {BlockFrames, 100}) {
                const std::string what = song.name + " on " + std::to_string(threads) + " threads in blocks of " +
                                         std::to_string(block);
                ExpectSame(Render(song.stream, &voices, frames, block, MixSamples, {}, true),
                           Render(song.stream, nullptr, frames, block), what);
            }
        }
    }
}

TEST(VoiceThreads, OneSetOfThreadsServesSongsOfAnyNumberOfVoicesOneAfterAnother)
{
    VoiceThreads voices(2);
    const std::vector<GoldenSong> songs = GoldenSongs();
    for (const GoldenSong& song : {songs[1], songs[0], songs[4], songs[2], songs[3]}) {
        const int64_t frames = FramesOf(song);
        ExpectSame(Render(song.stream, &voices, frames), Render(song.stream, nullptr, frames), song.name);
    }
}

TEST(VoiceThreads, SleepingWorkersWakeForTheNextPiece)
{
    VoiceThreads voices(3);
    const GoldenSong song = GoldenSongs()[2];
    const Rendered alone = Render(song.stream, nullptr);
    SongPlayer player(SampleRateHz, MixSamples);
    player.setVoiceRenderer(&voices);
    player.load(song.stream.data());
    float left[BlockFrames], right[BlockFrames];
    Rendered threaded;
    for (int32_t block = 0; player.render(left, right, BlockFrames); ++block) {
        for (int32_t i = 0; i < BlockFrames; ++i) {
            uint32_t pair[2];
            std::memcpy(&pair[0], &left[i], 4);
            std::memcpy(&pair[1], &right[i], 4);
            threaded.bits.insert(threaded.bits.end(), pair, pair + 2);
        }
        // Long enough for the workers to stop spinning and sleep.
        if (block % 20 == 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    threaded.seedAfter = player.noise().seed();
    ExpectSame(threaded, alone, "with pauses");
}

// The workers compute under the calling thread's SSE control bits, whatever
// their own: with flush-to-zero off on the calling thread (the test main sets
// it, and the workers start with it) the threaded render is the unflushed
// one. The embedded song's first seconds tell the two apart.
TEST(VoiceThreads, WorkersComputeUnderTheCallingThreadsControlBits)
{
    VoiceThreads voices(3);
    const GoldenSong song = GoldenSongs()[0];
    const int64_t frames = 2 * SampleRate;
    const Rendered flushed = Render(song.stream, nullptr, frames);
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(saved & ~FlushDenormals::Bits);
    const Rendered unflushed = Render(song.stream, nullptr, frames);
    const Rendered threaded = Render(song.stream, &voices, frames);
    _mm_setcsr(saved);
    ASSERT_NE(unflushed.bits, flushed.bits) << "the song no longer tells flushing apart";
    ExpectSame(threaded, unflushed, song.name + " without flushing");
    ExpectSame(Render(song.stream, &voices, frames), flushed, song.name + " flushed again");
}

} // namespace
