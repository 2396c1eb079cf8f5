#include "base/allocation.h"
#include "base/numeric.h"
#include "sequencer/compiled_song.h"
#include "song/pattern.h"

#include <cstdint>
#include <limits>

namespace {

// Sample times are 32-bit; a song whose rows run past that range (a tempo of
// zero, say) has its times pinned to the ends instead of wrapping.
int32_t SampleTime(int64_t time)
{
    if (time > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (time < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(time);
}

SongEvent MakeEvent(int32_t sampleTime, int32_t kind)
{
    SongEvent event;
    event.sampleTime = sampleTime;
    event.kind = kind;
    return event;
}

void InsertionSortByTime(SongEvent* events, int32_t count)
{
    for (int32_t i = 1; i < count; ++i) {
        const SongEvent moving = events[i];
        int32_t j = i;
        for (; j > 0 && events[j - 1].sampleTime > moving.sampleTime; --j)
            events[j] = events[j - 1];
        events[j] = moving;
    }
}

// Orders the list by sample time; events on one sample keep their list order.
void StableSortByTime(SongEvent* events, int32_t count)
{
    bool sorted = true;
    for (int32_t i = 1; i < count && sorted; ++i)
        sorted = events[i - 1].sampleTime <= events[i].sampleTime;
    if (sorted)
        return;

    SongEvent* spare = AllocArray<SongEvent>(count);
    if (spare == nullptr) {
        InsertionSortByTime(events, count);
        return;
    }
    // Bottom-up merge sort; taking from the left run on ties keeps it stable.
    SongEvent* from = events;
    SongEvent* to = spare;
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t low = 0; low < count; low += 2 * width) {
            const int32_t middle = low + width < count ? low + width : count;
            const int32_t high = low + 2 * width < count ? low + 2 * width : count;
            int32_t i = low;
            int32_t j = middle;
            int32_t k = low;
            while (i < middle && j < high)
                to[k++] = from[j].sampleTime < from[i].sampleTime ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < high)
                to[k++] = from[j++];
        }
        SongEvent* swap = from;
        from = to;
        to = swap;
    }
    if (from != events) {
        for (int32_t i = 0; i < count; ++i)
            events[i] = from[i];
    }
    FreeBlock(spare);
}

} // namespace

void CompiledSong::appendEvent(const SongEvent& event)
{
    if (events_ == nullptr || eventCount_ >= MaxEvents)
        return;
    events_[eventCount_] = event;
    ++eventCount_;
}

void CompiledSong::addArpeggio(const NoteCell& cell, int32_t rowStart, int32_t instrument, int32_t note, float velocity)
{
    if (cell.effect != 0 || cell.effectParam == 0)
        return;
    const int32_t quarter = samplesPerRow_ / 4;
    const int32_t steps[3] = {(cell.effectParam >> 4) & 15, cell.effectParam & 15, 0};
    for (int32_t k = 0; k < 3; ++k) {
        SongEvent event = MakeEvent(SampleTime(rowStart + static_cast<int64_t>(quarter) * (k + 1)), EventKind::NoteOn);
        // Wrapping addition: the stream may carry any note number.
        event.note = static_cast<int32_t>(static_cast<uint32_t>(note) + static_cast<uint32_t>(steps[k]));
        event.instrument = instrument;
        event.velocity = velocity;
        appendEvent(event);
    }
}

void CompiledSong::compileEvents(float sampleRate)
{
    eventCount_ = 0;
    samplesPerRow_ = TruncateToInt(static_cast<double>(secondsPerRow_) * static_cast<double>(sampleRate) + 0.5);

    // Per-track memory of the last note start: releases, velocity changes and
    // arpeggio continuations address it. It carries across patterns.
    int32_t tracks = trackCount_;
    int32_t* lastInstrument = tracks > 0 ? AllocArray<int32_t>(tracks) : nullptr;
    int32_t* lastNote = tracks > 0 ? AllocArray<int32_t>(tracks) : nullptr;
    if (lastInstrument == nullptr || lastNote == nullptr)
        tracks = 0;
    for (int32_t t = 0; t < tracks; ++t) {
        lastInstrument[t] = NoInstrument;
        lastNote[t] = NoNote;
    }

    // Every row appends a marker, so once the list is full nothing later can be
    // kept and the walk stops.
    int64_t rowTime = 0;
    for (int32_t o = 0; o < orderCount_ && eventCount_ < MaxEvents; ++o) {
        const int32_t patternIndex = orderList_[o];
        // An entry naming no pattern plays as a pattern without rows.
        const Pattern* pattern =
            patternIndex >= 0 && patternIndex < patternCount_ ? &patterns_[patternIndex] : nullptr;

        SongEvent marker = MakeEvent(SampleTime(rowTime), EventKind::PatternMarker);
        marker.pattern = patternIndex;
        appendEvent(marker);

        const int32_t rows = pattern != nullptr ? pattern->rowCount() : 0;
        for (int32_t r = 0; r < rows && eventCount_ < MaxEvents; ++r) {
            const int32_t time = SampleTime(rowTime);
            SongEvent rowMarker = MakeEvent(time, EventKind::RowMarker);
            rowMarker.row = r;
            appendEvent(rowMarker);

            for (int32_t t = 0; t < tracks; ++t) {
                const NoteCell* cell = pattern->cell(r, t);
                if (cell == nullptr)
                    continue;
                const int32_t note = cell->note;
                const int32_t instrument = cell->instrument;
                const float velocity = VelocityGain(cell->velocity);

                if (note != NoNote && note != ReleaseNote && instrument != NoInstrument) {
                    SongEvent event = MakeEvent(time, EventKind::NoteOn);
                    event.note = note;
                    event.instrument = instrument;
                    event.velocity = velocity;
                    appendEvent(event);
                    addArpeggio(*cell, time, instrument, note, velocity);
                    lastInstrument[t] = instrument;
                    lastNote[t] = note;
                } else if ((note == NoNote || note == ReleaseNote) && instrument == NoInstrument &&
                           cell->velocity != NoVelocity) {
                    if (lastInstrument[t] != NoInstrument) {
                        SongEvent event = MakeEvent(time, EventKind::SetVelocity);
                        event.instrument = lastInstrument[t];
                        event.velocity = velocity;
                        appendEvent(event);
                        if (lastNote[t] != NoNote)
                            addArpeggio(*cell, time, lastInstrument[t], lastNote[t], velocity);
                    }
                } else if (note == ReleaseNote) {
                    if (lastInstrument[t] != NoInstrument) {
                        SongEvent event = MakeEvent(time, EventKind::NoteOff);
                        event.instrument = lastInstrument[t];
                        appendEvent(event);
                    }
                } else if (lastNote[t] != NoNote && lastInstrument[t] != NoInstrument) {
                    addArpeggio(*cell, time, lastInstrument[t], lastNote[t], 1.0f);
                }
            }
            rowTime += samplesPerRow_;
        }
    }
    appendEvent(MakeEvent(SampleTime(rowTime), EventKind::EndOfSong));
    FreeBlock(lastInstrument);
    FreeBlock(lastNote);

    // Arpeggio steps are appended behind the cell that asks for them, ahead of
    // the later tracks' events of the same row; ordering by time puts those
    // back on the row start.
    StableSortByTime(events_, eventCount_);
}
