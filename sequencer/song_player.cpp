#include "sequencer/song_player.h"

#include "dsp/allocation.h"
#include "dsp/numeric.h"
#include "instrument/instrument.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/track_routing.h"

SongPlayer::SongPlayer(float sampleRate, uint32_t scratchSize) : sampleRate_(sampleRate), mixer_(scratchSize)
{
    // The list is allocated once and reused by every compilation, so appending
    // never allocates.
    events_ = AllocArray<SongEvent>(MaxEvents);
}

SongPlayer::~SongPlayer()
{
    releaseSong();
    FreeBlock(events_);
}

void SongPlayer::releaseSong()
{
    // A renderer may still be finishing a piece on the voices.
    finishRendering();
    CountedArray<Instrument>::destroy(instruments_);
    instruments_ = nullptr;
    mixer_.release();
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

void SongPlayer::renderSpan(float* left, float* right, int32_t n)
{
    applyAutomation();
    if (n <= 0)
        return;
    FillBytes(left, 0, static_cast<uint32_t>(n) * sizeof(float));
    FillBytes(right, 0, static_cast<uint32_t>(n) * sizeof(float));
    if (!mixer_.ready())
        return;

    const int32_t piece = mixer_.pieceLength();
    for (int32_t start = 0; start < n; start += piece) {
        const int32_t length = n - start < piece ? n - start : piece;
        float* outLeft = left + start;
        float* outRight = right + start;
        if (voiceRenderer_ != nullptr && voiceRenderer_->renderPiece(*this, outLeft, outRight, length))
            continue;
        mixer_.mix(instruments_, instrumentCount_, noise_, outLeft, outRight, length);
    }
}
