#pragma once

#include "sequencer/song_player.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Renders the voices of each piece a SongPlayer mixes on several threads: the
// thread that calls render and threads - 1 workers started here. The result
// is bit for bit the player's own: each voice's noise draws start where they
// would start in index order (the shared sequence jumped ahead), the voices
// are added into the mix in index order, the calling thread's sequence ends
// where it would, and the workers compute under the calling thread's SSE
// control bits (flush-to-zero and the rest). For tools and tests; the player
// renders on one thread and never makes one.
//
//     VoiceThreads voices(VoiceThreads::HardwareThreads());
//     SongPlayer player(...);            // destroyed before voices
//     player.setVoiceRenderer(&voices);
//
// One VoiceThreads serves one player at a time, called from one thread.
// Spans are short (a few per 20 ms block), so the hand-over is a shared word
// the workers spin on for a while before they sleep; nothing is allocated per
// piece once the buffers have grown to the song's voices.
class VoiceThreads final : public SongPlayer::VoiceRenderer {
public:
    // Pieces shorter than this, or with fewer than two voices sounding, are
    // left to the player: sharing them costs more than it saves.
    static constexpr int32_t MinSharedLength = 32;

    // threads of at least 1; 1 starts no worker and leaves every piece to the
    // player.
    explicit VoiceThreads(int32_t threads);
    ~VoiceThreads();
    VoiceThreads(const VoiceThreads&) = delete;
    VoiceThreads& operator=(const VoiceThreads&) = delete;

    int32_t threads() const { return static_cast<int32_t>(workers_.size()) + 1; }
    // The machine's hardware threads, at least 1.
    static int32_t HardwareThreads();

    bool renderPiece(SongPlayer& player, float* left, float* right, int32_t length) override;

    // Pieces rendered here, and pieces left to the player.
    int64_t sharedPieces() const { return sharedPieces_; }
    int64_t declinedPieces() const { return declinedPieces_; }

private:
    // The ticket packs the piece's generation (bits 32-63), the next voice
    // to claim (16-31) and the voices to render (0-15), so that a claim is one
    // compare-and-swap that cannot reach into another piece.
    static constexpr int32_t MaxVoices = 0xffff;

    void work();
    // Claims and renders voices of the current piece until none is left.
    void renderClaimed(uint64_t ticket);
    bool grow(int32_t voices, int32_t length);

    std::vector<std::thread> workers_;

    // The piece: written by the calling thread before it publishes the
    // ticket, read by a worker only once it holds a claim on the piece, and the
    // calling thread waits for every claimed voice before it writes them again.
    SongPlayer* player_ = nullptr;
    int32_t length_ = 0;
    uint32_t controlBits_ = 0;
    std::vector<int32_t> seeds_;    // planNoise's, one per voice and the end
    std::vector<int32_t> order_;    // voices in the order they are claimed
    std::vector<float> samples_;    // per voice: left then right, stride_ floats each
    int32_t stride_ = 0;
    float* base_ = nullptr;         // samples_ aligned to a cache line

    alignas(64) std::atomic<uint64_t> ticket_{0};
    alignas(64) std::atomic<int32_t> voicesDone_{0};
    alignas(64) std::atomic<int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;

    int64_t sharedPieces_ = 0;
    int64_t declinedPieces_ = 0;
};
