#include "audio/wave_stream.h"

#include "base/allocation.h"
#include "dsp/flush_denormals.h"
#include "base/format_text.h"

namespace {

// The time a number of frames (at most a ring) takes to play, rounded up.
uint32_t millisecondsOf(uint32_t frames)
{
    constexpr uint32_t rate = static_cast<uint32_t>(SampleRate);
    return (frames * 1000u + rate - 1) / rate;
}

}  // namespace

bool WaveStream::start(RenderCallback callback, void* context, char* reason, uint32_t reasonBytes,
                       int32_t aheadBlocks)
{
    callback_ = callback;
    context_ = context;
    lookAheadFrames_ = (aheadBlocks - 2) * BlockFrames;
    refillFrames_ = refillFramesFor(aheadBlocks);
    ring_ = static_cast<int16_t*>(AllocZeroed(RingBytes));
    if (ring_ == nullptr) {
        FormatText(reason, reasonBytes, "cannot allocate the %u-byte ring", static_cast<unsigned>(RingBytes));
        return false;
    }
    writerWake_ = createWaveWake();
    if (writerWake_ == nullptr) {
        FormatText(reason, reasonBytes, "cannot create the writer's wake-up");
        release();
        return false;
    }
    device_ = openWaveDevice(reason, reasonBytes);
    if (device_ == nullptr) {
        release();
        return false;
    }
    prepareWaveRing(device_, ring_, RingBytes);

    // The whole ring (or the shorter look-ahead asked for; the rest stays
    // silent) is rendered before the device starts, block by block in ring
    // order, by the calling thread, which flushes denormals as the writer
    // does and only while it renders.
    {
        const FlushDenormals flush;
        framesWritten_ = 0;
        for (int32_t block = 0; block < aheadBlocks; ++block)
            renderBlock();
    }

    writerState_ = WriterState::Pending;
    writerThread_ = createWaveThread(&WaveStream::writerLoop, this);
    if (writerThread_ == nullptr) {
        // Without a writer nobody would ever acknowledge a stop.
        FormatText(reason, reasonBytes, "cannot create the writer thread");
        writerState_ = 0;
        resetWaveDevice(device_);
        release();
        return false;
    }
    return true;
}

int32_t WaveStream::play()
{
    const int32_t result = startWaveLoop(device_);
    writerState_ = WriterState::Running;
    raiseWaveWake(writerWake_);
    return result;
}

void WaveStream::stop()
{
    if (device_ == nullptr)
        return;
    writerState_ = WriterState::StopRequested;
    // The writer may be asleep for most of a second: wake it. It finishes the
    // block it may be rendering, then stores 0 as its last act; there is
    // always at least one wait.
    raiseWaveWake(writerWake_);
    do
        sleepMilliseconds(StopPollMs);
    while (writerState_ != 0);
    releaseWaveThread(writerThread_);
    writerThread_ = nullptr;
    resetWaveDevice(device_);
    release();
}

void WaveStream::release()
{
    if (device_ != nullptr)
        closeWaveDevice(device_);
    device_ = nullptr;
    if (writerWake_ != nullptr)
        destroyWaveWake(writerWake_);
    writerWake_ = nullptr;
    FreeBlock(ring_);
    ring_ = nullptr;
    callback_ = nullptr;
    context_ = nullptr;
    framesWritten_ = 0;
    lookAheadFrames_ = LookAheadFrames;
    refillFrames_ = refillFramesFor(RingBlocks);
}

void WaveStream::renderBlock()
{
    // RingFrames is a whole number of blocks, so a block never straddles the
    // end of the ring.
    const int32_t offset = framesWritten_ % RingFrames;
    callback_(context_, ring_ + 2 * offset, BlockFrames); // two samples per frame
    framesWritten_ += BlockFrames;
}

uint32_t WaveStream::writerLoop(void* argument)
{
    WaveStream& stream = *static_cast<WaveStream*>(argument);
    // A new thread starts from the system's default control register (on
    // Windows without flushing), whatever the creating thread had set.
    const FlushDenormals flush;
    while (stream.writerState_ == WriterState::Pending)
        waitWaveWake(stream.writerWake_, PendingWaitMs);

    while (stream.writerState_ == WriterState::Running) {
        const uint32_t played = stream.playedFrames();
        const uint32_t ahead = static_cast<uint32_t>(stream.framesWritten_) - played;
        if (static_cast<int32_t>(ahead) < 0) {
            // Underrun: the device has passed everything written and is
            // looping over stale frames. Skip to the second block boundary
            // after the play position, which the device has not reached yet,
            // and fill ahead from there.
            const uint32_t block = static_cast<uint32_t>(BlockFrames);
            stream.framesWritten_ = static_cast<int32_t>((played / block + 2) * block);
            continue;
        }
        if (ahead <= static_cast<uint32_t>(stream.lookAheadFrames_)) {
            stream.renderBlock();
            continue;
        }
        // Full. The next block is due once ahead has fallen to the look-ahead;
        // sleep on until a refill's worth is due and render it together.
        const uint32_t wait = ahead - static_cast<uint32_t>(stream.lookAheadFrames_) +
                              static_cast<uint32_t>(stream.refillFrames_ - BlockFrames);
        waitWaveWake(stream.writerWake_, millisecondsOf(wait));
    }

    // The acknowledgement: from here on the writer touches nothing shared.
    stream.writerState_ = 0;
    return 0;
}
