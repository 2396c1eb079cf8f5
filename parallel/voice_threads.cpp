#include "parallel/voice_threads.h"

#include "dsp/envelope.h"
#include "dsp/flush_denormals.h"
#include "dsp/simd.h"
#include "dsp/noise_source.h"
#include "instrument/instrument.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// How long a thread with nothing to do spins, then yields, before it sleeps
// (a worker) or goes on yielding (the calling thread, waiting for the last
// voices of a piece). Between pieces the calling thread only dispatches
// events and mixes, so a worker mostly finds the next piece while spinning.
constexpr auto SpinTime = std::chrono::microseconds(200);
constexpr auto YieldTime = std::chrono::milliseconds(2);

// Rounds between two looks at the clock while spinning: a look costs far
// more than a pause.
constexpr uint32_t RoundsPerLook = 64;

class Backoff {
public:
    // False once the thread has waited past the spinning and yielding.
    bool wait()
    {
        if (++rounds_ % RoundsPerLook != 0) {
            SpinPause();
            return true;
        }
        const auto now = Clock::now();
        if (rounds_ == RoundsPerLook)
            start_ = now;
        const auto waited = now - start_;
        if (waited < SpinTime) {
            SpinPause();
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

// How far each new measurement moves a smoothed cost: an eighth, so about
// the last eight pieces count and one slow piece (a page fault, a thread
// preempted) hardly moves a voice; the first one is taken as it is.
constexpr double CostSmoothing = 0.125;

void Smooth(double& cost, double perSample)
{
    cost = cost > 0.0 ? cost + (perSample - cost) * CostSmoothing : perSample;
}

// Voices are assigned afresh when the ones sounding change, and now and then
// as their costs drift.
constexpr int64_t ReassignEvery = 256;
// The share of a voice's cost a move to another thread must save: its state
// and buffers then have to come over from the other core's cache.
constexpr double MoveCost = 0.25;

} // namespace

VoiceThreads::VoiceThreads(int32_t threads)
    : claims_(new Claim[MaxVoices]), voices_(new Voice[MaxVoices]), noiseStarts_(MaxVoices + 1), finish_(new Finish)
{
    if (!finish_->chains.reserve(MaxVoices))
        throw std::bad_alloc();
    loads_.resize(threads > 1 ? static_cast<size_t>(threads) : 1u);
    for (int32_t i = 1; i < threads; ++i)
        workers_.emplace_back([this, i] { work(i); });
}

VoiceThreads::~VoiceThreads()
{
    finish();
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
    // More threads than MaxVoices would find no voice to render.
    return count == 0 ? 1 : count > MaxVoices ? MaxVoices : static_cast<int32_t>(count);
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
    // Besides the sources, the calling thread has its own work between
    // pieces and the last piece's chains and mix.
    for (double& load : loads_)
        load = 0.0;
    loads_[0] = betweenCost_ + finishCost_;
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

void VoiceThreads::wakeSleepers()
{
    // Sequentially consistent with the sleepers' count: either a worker going
    // to sleep sees what was just published, or this thread sees it going to
    // sleep.
    if (sleepers_.load() != 0) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
    }
}

void VoiceThreads::finish()
{
    if (!pending_)
        return;
    pending_ = false;
    const Clock::time_point start = Clock::now();
    // Under the control bits the piece was rendered with.
    const uint32_t own = FlushDenormals::controlBits();
    Finish& f = *finish_;
    FlushDenormals::takeControlBits(f.controlBits);
    f.chains.mix(f.left, f.right, f.length);
    FlushDenormals::takeControlBits(own);
    Smooth(finishCost_, std::chrono::duration<double>(Clock::now() - start).count() / f.length);
}

bool VoiceThreads::renderPiece(SongPlayer& player, float* left, float* right, int32_t length)
{
    const Clock::time_point entered = Clock::now();
    if (lastLength_ > 0)
        Smooth(betweenCost_, std::chrono::duration<double>(entered - left_).count() / lastLength_);
    lastLength_ = 0;
    const int32_t voices = player.song().instrumentCount();
    const Instrument* const instruments = player.song().instruments();
    bool share = !workers_.empty() && length >= MinSharedLength && length <= player.pieceLength() && voices >= 2 &&
                 voices <= MaxVoices;
    int32_t sounding = 0;
    for (int32_t i = 0; i < voices && share; ++i) {
        // A voice's block goes through its work buffers whole.
        share = instruments[i].bufferLength() >= length;
        sounding += Sounding(instruments[i]) ? 1 : 0;
    }
    if (share)
        share = sounding >= 2 && player.planNoise(length, noiseStarts_.data());
    if (!share) {
        // The player renders this piece itself, on the voices' units.
        finish();
        ++declinedPieces_;
        return false;
    }

    bool changed = false;
    for (int32_t i = 0; i < voices; ++i) {
        Voice& v = voices_[i];
        v.sounding = Sounding(instruments[i]);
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
    controlBits_ = FlushDenormals::controlBits();
    ticket_.store((generation << 16) | static_cast<uint64_t>(voices));
    wakeSleepers();

    // The last piece's chains while the workers start on this one's
    // sources; every voice is claimed once this thread is through.
    finish();
    renderShare(ticket_.load(std::memory_order_relaxed), 0);
    for (int32_t i = 0; i < voices; ++i) {
        Backoff backoff;
        while (claims_[i].done.load(std::memory_order_acquire) != generation)
            backoff.wait();
    }

    Finish& f = *finish_;
    f.chains.clear();
    for (int32_t i = 0; i < voices; ++i)
        f.chains.add(voices_[i].rendered ? voices_[i].lanes : nullptr);
    f.left = left;
    f.right = right;
    f.length = length;
    f.controlBits = controlBits_;
    pending_ = true;

    player.noise() = noiseStarts_[static_cast<size_t>(voices)];
    ++sharedPieces_;
    lastLength_ = length;
    left_ = Clock::now();
    return true;
}

void VoiceThreads::renderIfUnclaimed(int32_t voice, uint64_t generation)
{
    uint64_t expected = generation - 1;
    if (claims_[voice].generation.load(std::memory_order_relaxed) != expected ||
        !claims_[voice].generation.compare_exchange_strong(expected, generation, std::memory_order_acquire,
                                                           std::memory_order_relaxed))
        return;
    // The piece's fields stay as they are until this voice is done.
    FlushDenormals::takeControlBits(controlBits_);
    Voice& v = voices_[voice];
    Instrument& instrument = player_->song().instruments()[voice];
    const Clock::time_point start = Clock::now();
    // The last piece's chains may still be running on the other pair.
    instrument.swapChainBuffers();
    NoiseSource noise = noiseStarts_[static_cast<size_t>(voice)];
    v.rendered = instrument.renderSources(length_, noise);
    if (v.rendered)
        instrument.chainLanes(v.lanes[0], v.lanes[1]);
    if (v.sounding)
        Smooth(v.cost, std::chrono::duration<double>(Clock::now() - start).count() / length_);
    // Once done, the piece's fields may change under this thread.
    claims_[voice].done.store(generation, std::memory_order_release);
}

void VoiceThreads::renderShare(uint64_t ticket, int32_t self)
{
    const uint64_t generation = Generation(ticket);
    const int32_t voices = VoiceCount(ticket);
    // The claims and assignments read here are atomic, so a thread that
    // comes late to a piece (the next one may be under way) reads nothing
    // that is being written; its claims then fail.
    for (int32_t i = 0; i < voices; ++i)
        if (voices_[i].thread.load(std::memory_order_relaxed) == self)
            renderIfUnclaimed(i, generation);
    // Then the others' voices, from the end of their lists.
    for (int32_t i = voices - 1; i >= 0; --i)
        renderIfUnclaimed(i, generation);
}

void VoiceThreads::work(int32_t self)
{
    uint64_t seen = 0;
    // Sequentially consistent loads: see wakeSleepers.
    const auto idle = [&](uint64_t ticket) { return Generation(ticket) == seen && !stop_.load(); };
    for (;;) {
        Backoff backoff;
        uint64_t ticket = ticket_.load(std::memory_order_acquire);
        while (idle(ticket)) {
            if (!backoff.wait()) {
                sleepers_.fetch_add(1);
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    wake_.wait(lock, [&] { return !idle(ticket_.load()); });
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
