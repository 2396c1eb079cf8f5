#pragma once

#include "instrument/chain_lane.h"
#include "sequencer/song_player.h"
#include "sequencer/voice_mixer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Renders the voices of each piece a SongPlayer mixes on several threads: the
// thread that calls render and threads - 1 workers started here. The result
// is bit for bit the player's own: each voice's noise draws start where they
// would start in index order (the song's sequence jumped ahead), the voices
// are added into the mix in index order, the player's sequence ends where it
// would, and the workers compute under the calling thread's SSE
// control bits (flush-to-zero and the rest). For tools and tests; the player
// renders on one thread and never makes one.
//
//     VoiceThreads voices(VoiceThreads::HardwareThreads());
//     SongPlayer player(...);            // destroyed before voices
//     player.setVoiceRenderer(&voices);
//
// One VoiceThreads serves one player at a time, called from one thread.
// A piece goes in two steps. First every voice's sources (oscillators, noise,
// envelopes), shared among all threads: each voice has a thread it is
// rendered on while the work stays balanced (its state and work buffers then
// stay in that core's cache), chosen from the time each voice took in earlier
// pieces, and a thread done with its own voices takes those another has not
// started. Then the chains of all voices side by side, the mix and the clamp:
// the calling thread does those while the next piece's sources are under way
// on the workers, on the chain settings the voices had (events for the next
// piece may change them) and on the voices' other pair of chain buffers.
// Spans are short (a few per 20 ms block), so the hand-over is a shared word
// the workers spin on for a while before they sleep. Nothing is allocated per
// piece once the buffers have grown to the song's voices.
class VoiceThreads final : public SongPlayer::VoiceRenderer {
public:
    // Pieces shorter than this, or with fewer than two voices sounding, are
    // left to the player: sharing them costs more than it saves.
    static constexpr int32_t MinSharedLength = 32;
    // Songs with more voices are rendered by the player alone: the voices'
    // claims and records are made once, for this many.
    static constexpr int32_t MaxVoices = 256;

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
    void finish() override;

    // Pieces rendered here, and pieces left to the player.
    int64_t sharedPieces() const { return sharedPieces_; }
    int64_t declinedPieces() const { return declinedPieces_; }

private:
    // A voice's claim: the generation of the last piece it was claimed in.
    // In piece g every voice is claimed once, by the compare-and-swap from
    // g - 1 to g that only one thread wins and no thread still on an earlier
    // piece can. done: the generation of the last piece it was rendered in.
    struct alignas(64) Claim {
        std::atomic<uint64_t> generation{0};
        std::atomic<uint64_t> done{0};
    };
    // What the threads know of a voice between pieces.
    struct alignas(64) Voice {
        std::atomic<int32_t> thread{0};   // the thread it is assigned to
        double cost = 0.0;                // seconds per sample while sounding, smoothed; 0: not known yet
        bool sounding = false;            // in the piece
        bool assignedSounding = false;    // when the voices were last assigned
        bool placed = false;              // while assigning
        bool rendered = false;            // its sources sounded in the piece
        ChainLane lanes[2] = {};          // then its chains
    };
    // The second step of a piece, its voices' lanes gathered: the chains, the
    // mix and the clamp.
    struct Finish {
        PieceChains chains;
        float* left = nullptr;
        float* right = nullptr;
        int32_t length = 0;
        uint32_t controlBits = 0;
    };

    void work(int32_t self);
    // Renders the piece's sources of the voices assigned to self, then takes
    // those no thread has claimed yet.
    void renderShare(uint64_t ticket, int32_t self);
    void renderIfUnclaimed(int32_t voice, uint64_t generation);
    void wakeSleepers();
    void assign(int32_t voices, bool changed);

    std::vector<std::thread> workers_;

    // The piece: written by the calling thread before it publishes the
    // ticket; a worker reads them once it holds a claim on the piece, and the
    // calling thread waits for every voice to be done before it writes them
    // again.
    SongPlayer* player_ = nullptr;
    int32_t length_ = 0;
    uint32_t controlBits_ = 0;
    int32_t claimedVoices_ = 0;             // voices whose claims are up to date
    // MaxVoices each, made once: a thread late for a piece may still read
    // them while this thread prepares the next.
    std::unique_ptr<Claim[]> claims_;
    std::unique_ptr<Voice[]> voices_;
    std::vector<NoiseSource> noiseStarts_;  // planNoise's, one per voice and the end
    std::vector<double> loads_;             // per thread, while assigning
    int64_t piecesSinceAssigned_ = 0;
    // Seconds per sample, smoothed: the calling thread's time from one
    // shared piece to the next, and a finish's.
    double betweenCost_ = 0.0;
    double finishCost_ = 0.0;
    int32_t lastLength_ = 0;                // of the last shared piece; 0 after any other
    std::chrono::steady_clock::time_point left_;  // when it was left
    // The last shared piece's second step, while pending.
    std::unique_ptr<Finish> finish_;
    bool pending_ = false;

    // The generation of the current piece (bits 16-63) and its voices (0-15).
    alignas(64) std::atomic<uint64_t> ticket_{0};
    alignas(64) std::atomic<int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable wake_;

    int64_t sharedPieces_ = 0;
    int64_t declinedPieces_ = 0;
};
