#pragma once

#include "base/engine_constants.h"
#include "base/numeric.h"
#include "song/note_cell.h"

#include <cstdint>

// The song stream's grammar (docs/stream-format.md describes it for people):
// which field follows which, what each count repeats and what each flag
// leaves out. Everything that reads a stream walks it here, the validator,
// the loader and the tools alike, so the format is written down once.
//
// WalkStream reads the fields in order from a Source and hands them to a
// Visitor as it goes: every field a check may refuse (a count, a slot, a
// point's row, a cell's instrument) is handed on before anything behind it
// is read, so a problem is met where it lies.
//
// A Source gives the next float, or the next integer (a float truncated
// toward zero), and says whether a read has failed: a read that fails gives
// 0, and so does every read after it, and the walk asks before it hands a
// field on.
//     float value();
//     int32_t integer();
//     bool failed() const;
// A Visitor derives from StreamVisitor and hides the callbacks it needs.
// Every callback returns false to stop the walk; WalkStream then returns
// false, as it does when the source runs dry.
//
// Both are template arguments, so every walk is compiled for its own source
// and visitor, and the callbacks a visitor leaves alone cost nothing.

// What the walk reads next, as a visitor is told on entering it.
enum class StreamPart : uint8_t {
    Header,
    InstrumentCount,
    Instrument,     // index: the instrument
    TrackCount,
    Track,          // index: the track
    PatternCount,
    PatternRows,    // index: the pattern
    Curves,         // index: the pattern; track: the track section
    Cells,          // index: the pattern; track: the track section
    Orders,
};

// The four fields that open a curve record.
struct CurveHeader {
    int32_t slot = 0;
    int32_t interpolate = 0;   // 0: steps; anything else: linear
    int32_t length = 0;
    int32_t pointCount = 0;
};

// The callbacks, in the order the stream gives their fields; each one lets
// the walk go on.
struct StreamVisitor {
    bool enter(StreamPart, int32_t /*index*/, int32_t /*track*/) { return true; }

    bool tempo(int32_t) { return true; }
    bool rowsPerBeat(int32_t) { return true; }
    bool thirdTimingValue(int32_t) { return true; }

    bool instrumentCount(int32_t) { return true; }
    bool instrument(int32_t /*index*/, int32_t /*valueCount*/) { return true; }
    bool parameter(int32_t /*instrument*/, int32_t /*index*/, float) { return true; }
    bool instrumentEnd(int32_t /*index*/) { return true; }

    bool trackCount(int32_t) { return true; }
    // Only for a track whose routing flag is present: map holds CurveSlots entries.
    bool routing(int32_t /*track*/, int32_t /*instrument*/, const int32_t* /*map*/) { return true; }

    bool patternCount(int32_t) { return true; }
    bool pattern(int32_t /*index*/, int32_t /*rowCount*/) { return true; }
    // Only for a track section whose curve flag is present.
    bool curveCount(int32_t /*pattern*/, int32_t /*track*/, int32_t) { return true; }
    bool curveSlot(int32_t) { return true; }
    bool curve(int32_t /*pattern*/, int32_t /*track*/, const CurveHeader&) { return true; }
    bool pointRow(int32_t /*index*/, int32_t /*row*/) { return true; }
    bool point(int32_t /*row*/, float) { return true; }
    bool curveEnd(int32_t /*pattern*/, int32_t /*track*/) { return true; }
    bool cellInstrument(int32_t) { return true; }
    bool cell(int32_t /*pattern*/, int32_t /*track*/, int32_t /*row*/, const NoteCell&) { return true; }

    bool orderCount(int32_t) { return true; }
    bool order(int32_t /*index*/, int32_t /*pattern*/) { return true; }
};

// A stream taken as whole: one the program carries, or one a validator has
// passed. Nothing is checked, so it must be.
class TrustedStream {
public:
    explicit TrustedStream(const float* stream) : start_(stream), next_(stream) {}

    float value() { return *next_++; }
    int32_t integer() { return TruncateToInt(static_cast<double>(*next_++)); }
    static constexpr bool failed() { return false; }
    uint32_t floatsRead() const { return static_cast<uint32_t>(next_ - start_); }

private:
    const float* start_ = nullptr;
    const float* next_ = nullptr;
};

// Walks the stream from in, field by field, handing each to visit. True when
// the order list was read to its end; where the stream ends is the source's
// to tell. One function, so that a walk compiles to one.
template <class Source, class Visitor>
bool WalkStream(Source& in, Visitor& visit)
{
    // The header: tempo, rows per beat, the third timing value.
    if (!visit.enter(StreamPart::Header, 0, 0))
        return false;
    const int32_t tempo = in.integer();
    if (in.failed() || !visit.tempo(tempo))
        return false;
    const int32_t rowsPerBeat = in.integer();
    if (in.failed() || !visit.rowsPerBeat(rowsPerBeat))
        return false;
    const int32_t third = in.integer();
    if (in.failed() || !visit.thirdTimingValue(third))
        return false;

    // The instruments: a value count and the values, each.
    if (!visit.enter(StreamPart::InstrumentCount, 0, 0))
        return false;
    const int32_t instruments = in.integer();
    if (in.failed() || !visit.instrumentCount(instruments))
        return false;
    for (int32_t i = 0; i < instruments; ++i) {
        if (!visit.enter(StreamPart::Instrument, i, 0))
            return false;
        const int32_t valueCount = in.integer();
        if (in.failed() || !visit.instrument(i, valueCount))
            return false;
        for (int32_t j = 0; j < valueCount; ++j) {
            const float value = in.value();
            if (in.failed() || !visit.parameter(i, j, value))
                return false;
        }
        if (!visit.instrumentEnd(i))
            return false;
    }

    // The tracks: a routing flag, and only with it present the instrument
    // number and the map. A flag is present when unequal to 0.0, so -0.0 is
    // absent too.
    if (!visit.enter(StreamPart::TrackCount, 0, 0))
        return false;
    const int32_t tracks = in.integer();
    if (in.failed() || !visit.trackCount(tracks))
        return false;
    for (int32_t t = 0; t < tracks; ++t) {
        if (!visit.enter(StreamPart::Track, t, 0))
            return false;
        const float flag = in.value();
        if (in.failed())
            return false;
        if (flag == 0.0f)
            continue;
        const int32_t instrument = in.integer();
        int32_t map[CurveSlots] = {};
        for (int32_t& parameter : map)
            parameter = in.integer();
        if (in.failed() || !visit.routing(t, instrument, map))
            return false;
    }

    // The patterns: a row count, then a section per track.
    if (!visit.enter(StreamPart::PatternCount, 0, 0))
        return false;
    const int32_t patterns = in.integer();
    if (in.failed() || !visit.patternCount(patterns))
        return false;
    for (int32_t p = 0; p < patterns; ++p) {
        if (!visit.enter(StreamPart::PatternRows, p, 0))
            return false;
        const int32_t rows = in.integer();
        if (in.failed() || !visit.pattern(p, rows))
            return false;
        for (int32_t t = 0; t < tracks; ++t) {
            // A section opens with the curve flag, and only with it present
            // the curve count and the curves, each four fields and its points.
            if (!visit.enter(StreamPart::Curves, p, t))
                return false;
            const float flag = in.value();
            if (in.failed())
                return false;
            const int32_t curves = flag != 0.0f ? in.integer() : 0;
            if (in.failed() || (flag != 0.0f && !visit.curveCount(p, t, curves)))
                return false;
            for (int32_t c = 0; c < curves; ++c) {
                CurveHeader curve;
                curve.slot = in.integer();
                if (in.failed() || !visit.curveSlot(curve.slot))
                    return false;
                curve.interpolate = in.integer();
                curve.length = in.integer();
                curve.pointCount = in.integer();
                if (in.failed() || !visit.curve(p, t, curve))
                    return false;
                for (int32_t k = 0; k < curve.pointCount; ++k) {
                    const int32_t row = in.integer();
                    if (in.failed() || !visit.pointRow(k, row))
                        return false;
                    const float value = in.value();
                    if (in.failed() || !visit.point(row, value))
                        return false;
                }
                if (!visit.curveEnd(p, t))
                    return false;
            }

            // Then the cell count and the cells: five fields, and a sixth,
            // the effect's parameter, where the effect is 0 or more.
            if (!visit.enter(StreamPart::Cells, p, t))
                return false;
            const int32_t cells = in.integer();
            if (in.failed())
                return false;
            for (int32_t c = 0; c < cells; ++c) {
                const int32_t row = in.integer();
                NoteCell cell;
                cell.note = in.integer();
                cell.instrument = in.integer();
                if (in.failed() || !visit.cellInstrument(cell.instrument))
                    return false;
                cell.velocity = in.integer();
                cell.effect = in.integer();
                cell.effectParam = cell.effect >= 0 ? in.integer() : 0;
                if (in.failed() || !visit.cell(p, t, row, cell))
                    return false;
            }
        }
    }

    // The order list: a pattern index each.
    if (!visit.enter(StreamPart::Orders, 0, 0))
        return false;
    const int32_t orders = in.integer();
    if (in.failed() || !visit.orderCount(orders))
        return false;
    for (int32_t o = 0; o < orders; ++o) {
        const int32_t pattern = in.integer();
        if (in.failed() || !visit.order(o, pattern))
            return false;
    }
    return true;
}
