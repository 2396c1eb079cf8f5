#include "parallel/voice_threads.h"

#include "dsp/envelope.h"
#include "dsp/noise_source.h"
#include "instrument/instrument.h"
#include "instrument/voice_chains.h"

#include <chrono>
#include <cstring>
#include <new>

#include <xmmintrin.h>

namespace {

using Clock = std::chrono::steady_clock;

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
        const auto now = Clock::now();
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
    Clock::time_point start_;
};

constexpr uint64_t Generation(uint64_t ticket)
{
    return ticket >> 16;
}
constexpr int32_t VoiceCount(uint64_t ticket)
{
    return static_cast<int32_t>(ticket & 0xffffu);
}

bool Sounding(const Instrument& voice)
{
    return voice.note() >= 0 && voice.ampEnvelope().stage() != EnvelopeStage::Off;
}

// Voices are assigned afresh when the ones sounding change, and now and then
// as their costs drift.
constexpr int64_t ReassignEvery = 256;
// The share of a voice's cost a move to another thread must save: its state
// and buffers then have to come over from the other core's cache.
constexpr double MoveCost = 0.25;

} // namespace

VoiceThreads::VoiceThreads(int32_t threads)
    : claims_(new Claim[MaxVoices]), voices_(new Voice[MaxVoices]), seeds_(MaxVoices + 1),
      batches_(new Batch[threads > 1 ? threads : 1])
{
    loads_.resize(threads > 1 ? static_cast<size_t>(threads) : 1u);
    for (int32_t i = 1; i < threads; ++i)
        workers_.emplace_back([this, i] { work(i); });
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
    if (voices <= sampleVoices_ && stride <= stride_)
        return true;
    const int32_t held = voices > sampleVoices_ ? voices : sampleVoices_;
    const int32_t width = stride > stride_ ? stride : stride_;
    try {
        samples_.assign(2 * static_cast<size_t>(held) * static_cast<size_t>(width) + 16, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    sampleVoices_ = held;
    stride_ = width;
    const uintptr_t address = reinterpret_cast<uintptr_t>(samples_.data());
    base_ = samples_.data() + ((64 - address % 64) % 64) / sizeof(float);
    return true;
}

void VoiceThreads::assign(int32_t voices, bool changed)
{
    if (!changed && ++piecesSinceAssigned_ < ReassignEvery)
        return;
    piecesSinceAssigned_ = 0;
    // The sounding voices longest first, each to the thread with the least
    // work so far, unless staying where it is costs about as little. A cost
    // not known yet counts as the mean of those known. A silent voice only
    // notes that it is silent: it stays where it is, for when it sounds again.
    double known = 0.0;
    int32_t knownCount = 0;
    for (int32_t i = 0; i < voices; ++i) {
        Voice& v = voices_[i];
        v.assignedSounding = v.sounding;
        v.placed = !v.sounding;
        if (v.cost > 0.0) {
            known += v.cost;
            ++knownCount;
        }
    }
    const double fallback = knownCount > 0 ? known / knownCount : 1.0;
    for (double& load : loads_)
        load = 0.0;
    const int32_t threads = static_cast<int32_t>(loads_.size());
    // Few voices: picking the longest left each time is quick enough.
    for (;;) {
        int32_t longest = -1;
        double cost = 0.0;
        for (int32_t i = 0; i < voices; ++i) {
            const Voice& v = voices_[i];
            const double c = v.cost > 0.0 ? v.cost : fallback;
            if (!v.placed && (longest < 0 || c > cost)) {
                longest = i;
                cost = c;
            }
        }
        if (longest < 0)
            return;
        Voice& v = voices_[longest];
        v.placed = true;
        const int32_t current = v.thread.load(std::memory_order_relaxed);
        const auto total = [&](int32_t t) {
            return loads_[static_cast<size_t>(t)] + (t == current ? 0.0 : MoveCost * cost);
        };
        int32_t best = current < threads ? current : 0;
        for (int32_t t = 0; t < threads; ++t)
            if (total(t) < total(best))
                best = t;
        loads_[static_cast<size_t>(best)] += cost;
        v.thread.store(best, std::memory_order_relaxed);
    }
}

bool VoiceThreads::renderPiece(SongPlayer& player, float* left, float* right, int32_t length)
{
    const int32_t voices = player.instrumentCount();
    bool share = !workers_.empty() && length >= MinSharedLength && length <= player.pieceLength() && voices >= 2 &&
                 voices <= MaxVoices;
    int32_t sounding = 0;
    if (share) {
        for (int32_t i = 0; i < voices; ++i)
            sounding += Sounding(player.instruments()[i]) ? 1 : 0;
        share = sounding >= 2 && grow(voices, player.pieceLength()) && player.planNoise(length, seeds_.data());
    }
    if (!share) {
        ++declinedPieces_;
        return false;
    }

    bool changed = false;
    for (int32_t i = 0; i < voices; ++i) {
        Voice& v = voices_[i];
        v.sounding = Sounding(player.instruments()[i]);
        changed = changed || v.sounding != v.assignedSounding;
    }
    assign(voices, changed);

    const uint64_t generation = Generation(ticket_.load(std::memory_order_relaxed)) + 1;
    // Voices beyond the last piece's have claims from long ago: bring them to
    // the generation before this one. No thread can claim them meanwhile.
    for (int32_t i = claimedVoices_; i < voices; ++i) {
        claims_[i].generation.store(generation - 1, std::memory_order_relaxed);
        claims_[i].done.store(generation - 1, std::memory_order_relaxed);
    }
    claimedVoices_ = voices;
    player_ = &player;
    length_ = length;
    controlBits_ = ControlBits();
    const uint64_t ticket = (generation << 16) | static_cast<uint64_t>(voices);
    // Sequentially consistent with the sleepers' count: either a worker going
    // to sleep sees this ticket, or this thread sees it going to sleep.
    ticket_.store(ticket);
    if (sleepers_.load() != 0) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
    }

    // Every voice is claimed once this thread is through; it mixes them in
    // order, each as soon as it is done, while the others finish theirs.
    renderShare(ticket, 0);
    for (int32_t i = 0; i < voices; ++i) {
        Backoff backoff;
        while (claims_[i].done.load(std::memory_order_acquire) != generation)
            backoff.wait();
        const float* voice = base_ + 2 * static_cast<size_t>(i) * static_cast<size_t>(stride_);
        SongPlayer::mixVoice(left, right, voice, voice + stride_, length);
    }
    NoiseSource::setSeed(seeds_[static_cast<size_t>(voices)]);
    ++sharedPieces_;
    return true;
}

bool VoiceThreads::renderIfUnclaimed(int32_t voice, uint64_t generation, Batch& batch)
{
    uint64_t expected = generation - 1;
    if (claims_[voice].generation.load(std::memory_order_relaxed) != expected ||
        !claims_[voice].generation.compare_exchange_strong(expected, generation, std::memory_order_acquire,
                                                           std::memory_order_relaxed))
        return false;
    // The piece's fields stay as they are until this voice is done.
    TakeControlBits(controlBits_);
    Voice& v = voices_[voice];
    Instrument& instrument = player_->instruments()[voice];
    const Clock::time_point start = Clock::now();
    const bool batched = instrument.bufferLength() >= length_;
    if (batched) {
        // The sources now; the chains with the thread's other voices, after.
        NoiseSource::setSeed(seeds_[static_cast<size_t>(voice)]);
        if (instrument.renderSources(length_)) {
            instrument.chainLanes(batch.lanes[batch.laneCount], batch.lanes[batch.laneCount + 1]);
            batch.laneCount += 2;
        }
        batch.voices[batch.count++] = voice;
    } else {
        float* out = base_ + 2 * static_cast<size_t>(voice) * static_cast<size_t>(stride_);
        player_->renderVoice(voice, length_, seeds_[static_cast<size_t>(voice)], out, out + stride_);
    }
    if (v.sounding) {
        const double perSample = std::chrono::duration<double>(Clock::now() - start).count() / length_;
        v.cost = v.cost > 0.0 ? v.cost + (perSample - v.cost) * 0.125 : perSample;
    }
    // Once done, the piece's fields may change under this thread.
    if (!batched)
        claims_[voice].done.store(generation, std::memory_order_release);
    return true;
}

// The chains of the voices a thread took, side by side as the player runs
// them; each voice's output then goes where the mix reads it.
void VoiceThreads::finishBatch(Batch& batch, uint64_t generation)
{
    // A thread that took nothing may be late: the piece's fields may already
    // be the next piece's.
    if (batch.count == 0)
        return;
    RunChains(batch.lanes, batch.laneCount, length_);
    const size_t bytes = static_cast<size_t>(length_) * sizeof(float);
    for (int32_t k = 0; k < batch.count; ++k) {
        const int32_t voice = batch.voices[k];
        const Instrument& instrument = player_->instruments()[voice];
        float* out = base_ + 2 * static_cast<size_t>(voice) * static_cast<size_t>(stride_);
        if (instrument.sounding()) {
            std::memcpy(out, instrument.chainLeft(), bytes);
            std::memcpy(out + stride_, instrument.chainRight(), bytes);
        } else {
            std::memset(out, 0, bytes);
            std::memset(out + stride_, 0, bytes);
        }
        claims_[voice].done.store(generation, std::memory_order_release);
    }
    batch.count = 0;
    batch.laneCount = 0;
}

void VoiceThreads::renderShare(uint64_t ticket, int32_t self)
{
    const uint64_t generation = Generation(ticket);
    const int32_t voices = VoiceCount(ticket);
    Batch& batch = batches_[self];
    // The claims and assignments read here are atomic, so a thread that
    // comes late to a piece (the next one may be under way) reads nothing
    // that is being written; its claims then fail.
    for (int32_t i = 0; i < voices; ++i)
        if (voices_[i].thread.load(std::memory_order_relaxed) == self)
            renderIfUnclaimed(i, generation, batch);
    // Then the others' voices, from the end of their lists.
    for (int32_t i = voices - 1; i >= 0; --i)
        if (renderIfUnclaimed(i, generation, batch))
            takenVoices_.fetch_add(1, std::memory_order_relaxed);
    finishBatch(batch, generation);
}

void VoiceThreads::work(int32_t self)
{
    int32_t seed = NoiseSource::InitialSeed;
    const NoiseSource::ThreadSeed scope(seed);
    uint64_t seen = 0;
    for (;;) {
        Backoff backoff;
        uint64_t ticket = ticket_.load(std::memory_order_acquire);
        while (Generation(ticket) == seen && !stop_.load(std::memory_order_relaxed)) {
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
        seen = Generation(ticket);
        renderShare(ticket, self);
    }
}
