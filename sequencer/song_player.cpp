/*
 * Drives playback from the compiled event list. render cuts each block at the events due inside
 * it, renders the stretch before each event through renderSpan, then dispatches the event.
 * renderSpan applies the current row's automation and mixes in pieces, offering each to a voice
 * renderer before the VoiceMixer. render, dispatch, applyAutomation and moveTo share the cursor
 * state samplesRendered_, playPosition_, currentRow_ and currentPattern_, which load resets.
 */
#include "sequencer/song_player.h"

#include "base/numeric.h"
#include "instrument/instrument.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/track_routing.h"

SongPlayer::SongPlayer(float sampleRate, uint32_t scratchSize) : sampleRate_(sampleRate), mixer_(scratchSize) {}

SongPlayer::~SongPlayer()
{
    releaseSong();
}

void SongPlayer::releaseSong()
{
    // A renderer may still be finishing a piece on the voices.
    finishRendering();
    song_.release();
    mixer_.release();
    playPosition_ = 0;
}

void SongPlayer::load(const float* stream)
{
    releaseSong();
    song_.load(stream, sampleRate_);
    // Two lanes per voice for the chains; without them the voices are
    // rendered one at a time.
    mixer_.prepare(song_.instrumentCount());
    // A second song plays from its start like the first.
    samplesRendered_ = 0;
    playPosition_ = 0;
    currentRow_ = 0;
    currentPattern_ = song_.firstPattern();
}

bool SongPlayer::render(float* left, float* right, int32_t count)
{
    // A negative count becomes 0: nothing is rendered, and only events already behind the cursor
    // are dispatched.
    if (count < 0)
        count = 0;
    const SongEvent* const events = song_.events();
    // An empty event list also returns here, so events[playPosition_] below is always in range.
    if (playPosition_ >= song_.eventCount()) {
        FillBytes(left, 0, static_cast<uint32_t>(count) * sizeof(float));
        FillBytes(right, 0, static_cast<uint32_t>(count) * sizeof(float));
        return false;
    }

    // Kept in 64 bits so that samplesRendered_ + count cannot overflow near the int32 limit.
    const int64_t blockEnd = static_cast<int64_t>(samplesRendered_) + count;
    int32_t remaining = count;
    int32_t written = 0;
    for (;;) {
        const SongEvent& event = events[playPosition_];
        // With the cursor at 1000 and count 256, an event at 1256 waits for the next call.
        if (event.sampleTime >= blockEnd)
            break;
        // An event whose sample has already passed takes effect at the cursor.
        const int64_t due = static_cast<int64_t>(event.sampleTime) - samplesRendered_;
        // due is 0 or less for events at or behind the cursor, so events sharing one sample are
        // dispatched back to back with no span between them.
        if (due > 0) {
            const int32_t span = static_cast<int32_t>(due);
            renderSpan(left + written, right + written, span);
            written += span;
            samplesRendered_ += span;
            remaining -= span;
        }
        dispatch(event);
        ++playPosition_;
        // Stopping at the list's end keeps the loop from reading past it; the rest of the block is
        // still rendered below.
        if (playPosition_ == song_.eventCount())
            break;
    }
    // With count 256 and one event at the cursor + 100, the span renders 100 and this renders the
    // other 156 after the dispatch.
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
    // Indices outside the song's instruments are ignored, including every index when the
    // instruments could not be had and the count is 0.
    if (event.instrument < 0 || event.instrument >= song_.instrumentCount())
        return;
    Instrument& instrument = song_.instruments()[event.instrument];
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
    if (song_.patterns() == nullptr || currentPattern_ < 0 || currentPattern_ >= song_.patternCount())
        return;
    const Pattern& pattern = song_.patterns()[currentPattern_];
    const TrackRouting* const routing = song_.routing();
    Instrument* const instruments = song_.instruments();
    for (int32_t t = 0; t < song_.trackCount(); ++t) {
        // Tracks past the instrument count, disabled tracks and tracks without curves are skipped;
        // routing is read only for t below trackCount.
        if (!pattern.hasCurves(t) || routing[t].enabled() == 0 || t >= song_.instrumentCount())
            continue;
        AutomationCurve* const* curves = pattern.curves(t);
        const int32_t* paramMap = routing[t].paramMap();
        for (int32_t j = 0; j < pattern.curveCount(t); ++j) {
            const AutomationCurve& curve = *curves[j];
            const int32_t slot = curve.slot();
            // Slots outside 0 to CurveSlots - 1 are skipped, so paramMap is never read out of
            // range.
            if (slot < 0 || slot >= CurveSlots)
                continue;
            instruments[t].setParameter(paramMap[slot], curve.valueAt(currentRow_));
        }
    }
}

bool SongPlayer::planNoise(int32_t length, NoiseSource* starts) const
{
    const int32_t voices = song_.instrumentCount();
    // Works on a copy, leaving noise_ alone; each start is the previous start advanced by that
    // voice's draws. For example, draws of 10 and 4 give noise, noise + 10, and starts[2] = noise
    // + 14.
    NoiseSource noise = noise_;
    for (int32_t i = 0; i < voices; ++i) {
        const int64_t draws = song_.instruments()[i].noiseDraws(length);
        // Entries written before the failing voice are left as they are.
        if (draws < 0)
            return false;
        starts[i] = noise;
        noise = noise.ahead(static_cast<uint64_t>(draws));
    }
    starts[voices] = noise;
    return true;
}

void SongPlayer::renderSpan(float* left, float* right, int32_t n)
{
    // Applied before the n check, so a call with n = 0 still sets the current row's parameters.
    applyAutomation();
    if (n <= 0)
        return;
    FillBytes(left, 0, static_cast<uint32_t>(n) * sizeof(float));
    FillBytes(right, 0, static_cast<uint32_t>(n) * sizeof(float));
    if (!mixer_.ready())
        return;

    const int32_t piece = mixer_.pieceLength();
    for (int32_t start = 0; start < n; start += piece) {
        // The last piece is the remainder: n = 300 with pieces of 128 gives 128, 128 and 44.
        const int32_t length = n - start < piece ? n - start : piece;
        float* outLeft = left + start;
        float* outRight = right + start;
        // A piece the renderer takes is skipped here; any other is mixed by the mixer into the
        // same place.
        if (voiceRenderer_ != nullptr && voiceRenderer_->renderPiece(*this, outLeft, outRight, length))
            continue;
        mixer_.mix(song_.instruments(), song_.instrumentCount(), noise_, outLeft, outRight, length);
    }
}
