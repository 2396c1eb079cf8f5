#pragma once

#include <atomic>
#include <cstdint>

#include "audio/wave_platform.h"
#include "base/engine_constants.h"

// Blocks in the output's looping ring: four seconds, how far the output runs
// ahead of what is heard.
constexpr int32_t RingBlocks = 200;
constexpr int32_t RingFrames = RingBlocks * BlockFrames;

// Fills count interleaved 16-bit stereo frames (left sample first); context
// is what start was given, the callback's own state.
using RenderCallback = void (*)(void* context, int16_t* frames, int32_t count);

struct WriterState {
    enum : int32_t { Running = 0, StopRequested = 1, Pending = 2 };
};

// An endless stream of 16-bit stereo frames through the default output. The
// device loops over one four-second ring; a writer thread keeps rewriting the
// part of the ring already played with fresh blocks from the callback, so the
// stream runs just under four seconds ahead of what is heard. Once it is that
// far ahead the writer sleeps until a quarter of the look-ahead has played and
// then renders that quarter in one go: a wake-up a second for the player
// rather than one every few milliseconds, with three seconds still in hand.
//
// start, play and stop are called once each, in that order, from one thread.
// After stop the object is back to its initial state.
class WaveStream {
public:
    static constexpr int32_t FrameBytes = 4;
    static constexpr uint32_t RingBytes = static_cast<uint32_t>(RingFrames) * FrameBytes;
    // Two blocks short of the ring: a new block only ever overwrites frames
    // played at least a block earlier.
    static constexpr int32_t LookAheadFrames = RingFrames - 2 * BlockFrames;
    // The writer refills this share of the look-ahead (at least a block) per
    // wake-up.
    static constexpr int32_t RefillShare = 4;
    // play and stop raise the writer's wake-up, so this only bounds the wait
    // of a writer that is not yet running.
    static constexpr uint32_t PendingWaitMs = 1000;
    // How often stop looks for the writer's acknowledgement, which comes as
    // soon as the block in progress (if any) is done.
    static constexpr uint32_t StopPollMs = 5;

    // Opens the device, pre-renders the whole ring on the calling thread (the
    // callback given context on every call) and
    // creates the writer thread, which waits for play. False, with a one-line
    // reason, when the ring, the writer's wake-up, the device or the thread
    // cannot be had; nothing is left open then.
    //
    // aheadBlocks (2 < aheadBlocks <= RingBlocks) shortens how far the stream
    // runs ahead: only that many blocks are pre-rendered and the writer keeps
    // two blocks fewer queued (and refills a quarter of that at a time). An
    // interactive caller trades the four seconds' safety for a change that is
    // heard sooner.
    bool start(RenderCallback callback, void* context, char* reason, uint32_t reasonBytes,
               int32_t aheadBlocks = RingBlocks);

    // Starts the device on the ring and releases the writer.
    int32_t play();

    // Ends the writer thread, resets and closes the device and frees the ring.
    void stop();

    uint32_t playedFrames() const { return wavePlayedFrames(device_); }

    // True, with a one-line reason, once the device has failed for good: the
    // position stands still from then on and the song will not end by
    // itself, so the owner stops the stream. The writer keeps its bounded
    // sleeps meanwhile and ends at stop as usual. Owner's thread only, while
    // the stream runs.
    bool failed(char* reason, uint32_t reasonBytes) const
    {
        return device_ != nullptr && waveDeviceFailed(device_, reason, reasonBytes);
    }

    // Frames rendered since start, a multiple of BlockFrames. While the stream
    // runs, only the thread inside the callback may read it: inside a call it
    // is the stream position of the block being rendered.
    int32_t framesWritten() const { return framesWritten_; }

    int32_t writerState() const { return writerState_; }

private:
    static constexpr int32_t refillFramesFor(int32_t aheadBlocks)
    {
        const int32_t blocks = (aheadBlocks - 2) / RefillShare;
        return (blocks > 1 ? blocks : 1) * BlockFrames;
    }
    static uint32_t writerLoop(void* stream);
    void renderBlock();
    void release();

    WaveDevice* device_ = nullptr;
    int16_t* ring_ = nullptr;
    RenderCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::atomic<int32_t> writerState_{0};
    WaveThread* writerThread_ = nullptr;
    WaveWake* writerWake_ = nullptr;
    int32_t framesWritten_ = 0;
    int32_t lookAheadFrames_ = LookAheadFrames;
    int32_t refillFrames_ = refillFramesFor(RingBlocks);
};
