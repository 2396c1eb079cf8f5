#include "sequencer/song_player.h"

#include "dsp/allocation.h"
#include "dsp/numeric.h"
#include "dsp/simd.h"
#include "instrument/instrument.h"
#include "instrument/voice_chains.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/track_routing.h"

SongPlayer::SongPlayer(float sampleRate, uint32_t scratchSize)
    : sampleRate_(sampleRate), scratchSize_(scratchSize)
{
    scratchLeft_ = static_cast<float*>(AllocZeroed(ArrayBytes(scratchSize, sizeof(float))));
    scratchRight_ = static_cast<float*>(AllocZeroed(ArrayBytes(scratchSize, sizeof(float))));
    // The list is allocated once and reused by every compilation, so appending
    // never allocates.
    events_ = AllocArray<SongEvent>(MaxEvents);
}

SongPlayer::~SongPlayer()
{
    releaseSong();
    FreeBlock(events_);
    FreeBlock(scratchLeft_);
    FreeBlock(scratchRight_);
}

void SongPlayer::releaseSong()
{
    // A renderer may still be finishing a piece on the voices.
    finishRendering();
    CountedArray<Instrument>::destroy(instruments_);
    instruments_ = nullptr;
    FreeBlock(chainLanes_);
    chainLanes_ = nullptr;
    instrumentCount_ = 0;
    FreeBlock(routing_);
    routing_ = nullptr;
    trackCount_ = 0;
    CountedArray<Pattern>::destroy(patterns_);
    patterns_ = nullptr;
    patternCount_ = 0;
    FreeBlock(orderList_);
    orderList_ = nullptr;
    orderCount_ = 0;
    eventCount_ = 0;
    playPosition_ = 0;
}

bool SongPlayer::render(float* left, float* right, int32_t count)
{
    if (count < 0)
        count = 0;
    if (playPosition_ >= eventCount_) {
        FillBytes(left, 0, static_cast<uint32_t>(count) * sizeof(float));
        FillBytes(right, 0, static_cast<uint32_t>(count) * sizeof(float));
        return false;
    }

    const int64_t blockEnd = static_cast<int64_t>(samplesRendered_) + count;
    int32_t remaining = count;
    int32_t written = 0;
    for (;;) {
        const SongEvent& event = events_[playPosition_];
        if (event.sampleTime >= blockEnd)
            break;
        // An event whose sample has already passed takes effect at the cursor.
        const int64_t due = static_cast<int64_t>(event.sampleTime) - samplesRendered_;
        if (due > 0) {
            const int32_t span = static_cast<int32_t>(due);
            renderSpan(left + written, right + written, span);
            written += span;
            samplesRendered_ += span;
            remaining -= span;
        }
        dispatch(event);
        ++playPosition_;
        if (playPosition_ == eventCount_)
            break;
    }
    if (remaining > 0) {
        renderSpan(left + written, right + written, remaining);
        samplesRendered_ += remaining;
    }
    if (!overlapBlocks_)
        finishRendering();
    return true;
}

void SongPlayer::dispatch(const SongEvent& event)
{
    switch (event.kind) {
    case EventKind::RowMarker:
        currentRow_ = event.row;
        return;
    case EventKind::PatternMarker:
        currentPattern_ = event.pattern;
        return;
    case EventKind::NoteOff:
    case EventKind::NoteOn:
    case EventKind::SetVelocity:
        break;
    default:
        return;
    }
    if (event.instrument < 0 || event.instrument >= instrumentCount_)
        return;
    Instrument& instrument = instruments_[event.instrument];
    if (event.kind == EventKind::NoteOff)
        instrument.noteOff();
    else if (event.kind == EventKind::NoteOn)
        instrument.noteOn(event.note, event.velocity);
    else
        instrument.setVelocity(event.velocity);
}

namespace {

// Accumulate of every voice in turn, in one pass: each sample's sum in
// voice order; a null voice adds +0, as a silent voice's zeros do.
template <class F>
LANES_INLINE void AccumulateAllLanes(float* out, const float* const* voices, int32_t voiceCount, int32_t length)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t k = 0;
    for (; k + W <= length; k += W) {
        F sum = LoadFloats<F>(out + k);
        for (int32_t v = 0; v < voiceCount; ++v)
            sum = (voices[v] != nullptr ? LoadFloats<F>(voices[v] + k) : F{}) + sum;
        StoreFloats(out + k, sum);
    }
    for (; k < length; ++k)
        for (int32_t v = 0; v < voiceCount; ++v)
            out[k] = (voices[v] != nullptr ? voices[v][k] : 0.0f) + out[k];
}

TARVELUNE_NARROW_KERNEL void AccumulateAllNarrow(float* out, const float* const* voices, int32_t voiceCount,
                                                 int32_t length)
{
    AccumulateAllLanes<Floats4>(out, voices, voiceCount, length);
}

// Clamp to [-1, 1], a vector at a time.
template <class F>
LANES_INLINE void ClampLanes(float* out, int32_t length)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t k = 0;
    for (; k + W <= length; k += W) {
        const F x = LoadFloats<F>(out + k);
        StoreFloats(out + k, ClampToUnit(x));
    }
    for (; k < length; ++k)
        out[k] = Clamp(out[k], -1.0f, 1.0f);
}

TARVELUNE_NARROW_KERNEL void ClampNarrow(float* out, int32_t length)
{
    ClampLanes<Floats4>(out, length);
}

#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
TARVELUNE_WIDE_KERNEL void AccumulateAllWide(float* out, const float* const* voices, int32_t voiceCount,
                                             int32_t length)
{
    AccumulateAllLanes<Floats16>(out, voices, voiceCount, length);
}

TARVELUNE_WIDE_KERNEL void ClampWide(float* out, int32_t length)
{
    ClampLanes<Floats16>(out, length);
}
#endif

void AccumulateAll(float* out, const float* const* voices, int32_t voiceCount, int32_t length)
{
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    if (WideKernels()) {
        AccumulateAllWide(out, voices, voiceCount, length);
        return;
    }
#endif
    AccumulateAllNarrow(out, voices, voiceCount, length);
}

// out = voice + out, sample by sample: the mix's sum in voice order.
void Accumulate(float* out, const float* voice, int32_t length)
{
    AccumulateAll(out, &voice, 1, length);
}

void ClampAll(float* out, int32_t length)
{
#ifdef TARVELUNE_KERNELS_CHOSEN_AT_LOAD
    if (WideKernels()) {
        ClampWide(out, length);
        return;
    }
#endif
    ClampNarrow(out, length);
}

}  // namespace

void SongPlayer::applyAutomation()
{
    // Once per stretch, with the value of the current row. Curves of track t
    // drive the instrument whose index is t.
    if (patterns_ == nullptr || currentPattern_ < 0 || currentPattern_ >= patternCount_)
        return;
    const Pattern& pattern = patterns_[currentPattern_];
    for (int32_t t = 0; t < trackCount_; ++t) {
        if (!pattern.hasCurves(t) || routing_[t].enabled() == 0 || t >= instrumentCount_)
            continue;
        AutomationCurve* const* curves = pattern.curves(t);
        const int32_t* paramMap = routing_[t].paramMap();
        for (int32_t j = 0; j < pattern.curveCount(t); ++j) {
            const AutomationCurve& curve = *curves[j];
            const int32_t slot = curve.slot();
            if (slot < 0 || slot >= CurveSlots)
                continue;
            instruments_[t].setParameter(paramMap[slot], curve.valueAt(currentRow_));
        }
    }
}

int32_t SongPlayer::pieceLength() const
{
    // A stretch longer than the scratch buffers (or the instruments' work
    // buffers) is mixed in pieces rather than overrunning them.
    return scratchSize_ < static_cast<uint32_t>(Instrument::DefaultBufferLength) ? static_cast<int32_t>(scratchSize_)
                                                                                 : Instrument::DefaultBufferLength;
}

bool SongPlayer::planNoise(int32_t length, NoiseSource* starts) const
{
    NoiseSource noise = noise_;
    for (int32_t i = 0; i < instrumentCount_; ++i) {
        const int64_t draws = instruments_[i].noiseDraws(length);
        if (draws < 0)
            return false;
        starts[i] = noise;
        noise = noise.ahead(static_cast<uint64_t>(draws));
    }
    starts[instrumentCount_] = noise;
    return true;
}

void SongPlayer::renderVoice(int32_t i, int32_t length, NoiseSource noise, float* left, float* right)
{
    instruments_[i].render(left, right, length, noise);
}

void SongPlayer::mixVoice(float* mixLeft, float* mixRight, const float* voiceLeft, const float* voiceRight,
                          int32_t length)
{
    Accumulate(mixLeft, voiceLeft, length);
    Accumulate(mixRight, voiceRight, length);
}

void SongPlayer::renderSpan(float* left, float* right, int32_t n)
{
    applyAutomation();
    if (n <= 0)
        return;
    FillBytes(left, 0, static_cast<uint32_t>(n) * sizeof(float));
    FillBytes(right, 0, static_cast<uint32_t>(n) * sizeof(float));
    if (scratchLeft_ == nullptr || scratchRight_ == nullptr || scratchSize_ == 0)
        return;

    const int32_t piece = pieceLength();
    for (int32_t start = 0; start < n; start += piece) {
        const int32_t length = n - start < piece ? n - start : piece;
        float* outLeft = left + start;
        float* outRight = right + start;
        if (voiceRenderer_ != nullptr && voiceRenderer_->renderPiece(*this, outLeft, outRight, length))
            continue;
        mixVoices(outLeft, outRight, length);
        clampMix(outLeft, outRight, length);
    }
}

void SongPlayer::clampMix(float* left, float* right, int32_t length)
{
    ClampAll(left, length);
    ClampAll(right, length);
}

// Adds every voice's length samples to left and right, in voice order; each
// voice's block is at most its buffer length.
void SongPlayer::mixVoices(float* left, float* right, int32_t length)
{
    bool sideBySide = chainLanes_ != nullptr;
    for (int32_t i = 0; i < instrumentCount_ && sideBySide; ++i)
        sideBySide = instruments_[i].bufferLength() >= length;
    if (sideBySide) {
        mixVoicesSideBySide(left, right, length);
        return;
    }
    for (int32_t i = 0; i < instrumentCount_; ++i) {
        instruments_[i].render(scratchLeft_, scratchRight_, length, noise_);
        Accumulate(left, scratchLeft_, length);
        Accumulate(right, scratchRight_, length);
    }
}

// The sounding voices' chains run side by side. Each voice's sources are
// rendered in voice order, as the noise draws must be; a silent voice adds
// +0, which turns a -0 sum into +0 as it always did.
void SongPlayer::mixVoicesSideBySide(float* left, float* right, int32_t length)
{
    int32_t laneCount = 0;
    for (int32_t i = 0; i < instrumentCount_; ++i) {
        if (instruments_[i].renderSources(length, noise_)) {
            instruments_[i].chainLanes(chainLanes_[laneCount], chainLanes_[laneCount + 1]);
            laneCount += 2;
        }
    }
    RunChains(chainLanes_, laneCount, length);
    // Sixteen voices to a pass over the mix.
    constexpr int32_t Group = 16;
    for (int32_t first = 0; first < instrumentCount_; first += Group) {
        const int32_t voices = instrumentCount_ - first < Group ? instrumentCount_ - first : Group;
        const float* voicesLeft[Group] = {};
        const float* voicesRight[Group] = {};
        for (int32_t v = 0; v < voices; ++v) {
            const Instrument& instrument = instruments_[first + v];
            voicesLeft[v] = instrument.sounding() ? instrument.chainLeft() : nullptr;
            voicesRight[v] = instrument.sounding() ? instrument.chainRight() : nullptr;
        }
        AccumulateAll(left, voicesLeft, voices, length);
        AccumulateAll(right, voicesRight, voices, length);
    }
}
