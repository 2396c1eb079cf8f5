#include "parallel/voice_threads.h"

#include "dsp/envelope.h"
#include "dsp/noise_source.h"
#include "instrument/instrument.h"

#include <chrono>
#include <new>

#include <xmmintrin.h>

namespace {

// The SSE control register's exception flags (bits 0-5) are sticky results;
// everything above them (exception masks, rounding, flush-to-zero,
// denormals-are-zero) decides how a thread computes.
constexpr uint32_t ExceptionFlags = 0x3fu;

uint32_t ControlBits()
{
    return _mm_getcsr() & ~ExceptionFlags;
}

void TakeControlBits(uint32_t bits)
{
    const uint32_t now = _mm_getcsr();
    if ((now & ~ExceptionFlags) != bits)
        _mm_setcsr(bits | (now & ExceptionFlags));
}

// How long a thread with nothing to do spins, then yields, before it sleeps
// (a worker) or goes on yielding (the calling thread, waiting for the last
// voices of a piece). Between pieces the calling thread only dispatches
// events and mixes, so a worker mostly finds the next piece while spinning.
constexpr auto SpinTime = std::chrono::microseconds(200);
constexpr auto YieldTime = std::chrono::milliseconds(2);

class Backoff {
public:
    // False once the thread has waited past the spinning and yielding.
    bool wait()
    {
        if ((++rounds_ & 63u) != 0) {
            _mm_pause();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (rounds_ == 64)
            start_ = now;
        const auto waited = now - start_;
        if (waited < SpinTime) {
            _mm_pause();
            return true;
        }
        std::this_thread::yield();
        return waited < SpinTime + YieldTime;
    }

private:
    uint32_t rounds_ = 0;
    std::chrono::steady_clock::time_point start_;
};

constexpr uint64_t Generation(uint64_t ticket)
{
    return ticket >> 32;
}
constexpr int32_t NextVoice(uint64_t ticket)
{
    return static_cast<int32_t>((ticket >> 16) & 0xffffu);
}
constexpr int32_t VoiceCount(uint64_t ticket)
{
    return static_cast<int32_t>(ticket & 0xffffu);
}
constexpr bool Claimable(uint64_t ticket)
{
    return NextVoice(ticket) < VoiceCount(ticket);
}
constexpr uint64_t OneClaim = uint64_t{1} << 16;

bool Sounding(const Instrument& voice)
{
    return voice.note() >= 0 && voice.ampEnvelope().stage() != EnvelopeStage::Off;
}

} // namespace

VoiceThreads::VoiceThreads(int32_t threads)
{
    for (int32_t i = 1; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

VoiceThreads::~VoiceThreads()
{
    stop_.store(true);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

int32_t VoiceThreads::HardwareThreads()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count > 256 ? 256 : static_cast<int32_t>(count);
}

bool VoiceThreads::grow(int32_t voices, int32_t length)
{
    // A cache line per buffer start, so no two threads write one line.
    const int32_t stride = (length + 15) / 16 * 16;
    const int32_t held = static_cast<int32_t>(order_.size());
    if (voices <= held && stride <= stride_)
        return true;
    const int32_t capacity = voices > held ? voices : held;
    const int32_t width = stride > stride_ ? stride : stride_;
    try {
        seeds_.resize(static_cast<size_t>(capacity) + 1);
        order_.resize(static_cast<size_t>(capacity));
        samples_.assign(2 * static_cast<size_t>(capacity) * static_cast<size_t>(width) + 16, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    stride_ = width;
    const uintptr_t address = reinterpret_cast<uintptr_t>(samples_.data());
    base_ = samples_.data() + ((64 - address % 64) % 64) / sizeof(float);
    return true;
}

bool VoiceThreads::renderPiece(SongPlayer& player, float* left, float* right, int32_t length)
{
    const int32_t voices = player.instrumentCount();
    bool share = !workers_.empty() && length >= MinSharedLength && length <= player.pieceLength() && voices >= 2 &&
                 voices <= MaxVoices;
    if (share) {
        int32_t sounding = 0;
        for (int32_t i = 0; i < voices; ++i)
            sounding += Sounding(player.instruments()[i]) ? 1 : 0;
        share = sounding >= 2 && grow(voices, player.pieceLength()) && player.planNoise(length, seeds_.data());
    }
    if (!share) {
        ++declinedPieces_;
        return false;
    }

    // The sounding voices are claimed first; a silent one only notes that it
    // is silent.
    int32_t claimed = 0;
    for (int32_t i = 0; i < voices; ++i)
        if (Sounding(player.instruments()[i]))
            order_[static_cast<size_t>(claimed++)] = i;
    for (int32_t i = 0; i < voices; ++i)
        if (!Sounding(player.instruments()[i]))
            order_[static_cast<size_t>(claimed++)] = i;

    player_ = &player;
    length_ = length;
    controlBits_ = ControlBits();
    voicesDone_.store(0, std::memory_order_relaxed);
    const uint64_t ticket = ((Generation(ticket_.load(std::memory_order_relaxed)) + 1) << 32) |
                            static_cast<uint64_t>(voices);
    // Sequentially consistent with the sleepers' count: either a worker going
    // to sleep sees this ticket, or this thread sees it going to sleep.
    ticket_.store(ticket);
    if (sleepers_.load() != 0) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
    }

    renderClaimed(ticket);
    Backoff backoff;
    while (voicesDone_.load(std::memory_order_acquire) != voices)
        backoff.wait();

    for (int32_t i = 0; i < voices; ++i) {
        const float* voice = base_ + 2 * static_cast<size_t>(i) * static_cast<size_t>(stride_);
        SongPlayer::mixVoice(left, right, voice, voice + stride_, length);
    }
    NoiseSource::setSeed(seeds_[static_cast<size_t>(voices)]);
    ++sharedPieces_;
    return true;
}

void VoiceThreads::renderClaimed(uint64_t ticket)
{
    while (Claimable(ticket)) {
        if (!ticket_.compare_exchange_weak(ticket, ticket + OneClaim, std::memory_order_acquire,
                                           std::memory_order_acquire))
            continue;
        // The piece's fields stay as they are until this voice is done.
        TakeControlBits(controlBits_);
        const int32_t voice = order_[static_cast<size_t>(NextVoice(ticket))];
        float* out = base_ + 2 * static_cast<size_t>(voice) * static_cast<size_t>(stride_);
        player_->renderVoice(voice, length_, seeds_[static_cast<size_t>(voice)], out, out + stride_);
        voicesDone_.fetch_add(1, std::memory_order_release);
        ticket += OneClaim;
    }
}

void VoiceThreads::work()
{
    int32_t seed = NoiseSource::InitialSeed;
    const NoiseSource::ThreadSeed scope(seed);
    for (;;) {
        Backoff backoff;
        uint64_t ticket = ticket_.load(std::memory_order_acquire);
        while (!Claimable(ticket) && !stop_.load(std::memory_order_relaxed)) {
            if (!backoff.wait()) {
                sleepers_.fetch_add(1);
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    wake_.wait(lock, [&] { return stop_.load() || ticket_.load() != ticket; });
                }
                sleepers_.fetch_sub(1);
                backoff = Backoff();
            }
            ticket = ticket_.load(std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_relaxed))
            return;
        renderClaimed(ticket);
    }
}
