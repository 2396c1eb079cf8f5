/*
 * Checks a song's float stream before it is loaded. Checks is passed to WalkStream as both the
 * reader of values and the visitor of fields. Its value() and integer() test each float for the
 * end of the stream, finiteness and the 32-bit range. The visitor callbacks store counts in
 * StreamFigures and compare each field with the StreamValidator limits and with fields read before
 * it. The first failure stores an offset and a message in the validator's buffer, naming the part
 * last given to enter(). validate() clears the results, runs one Checks and copies back the
 * verdict, the offset and the floats read.
 */
#include "song/stream_validator.h"

#include "base/format_text.h"
#include "base/numeric.h"
#include "song/stream_grammar.h"

#include <cmath>
#include <cstdarg>

namespace {

using Limits = StreamValidator;
// Bounds every write into text_ made by fail() and failEnd().
constexpr uint32_t MessageCapacity = Limits::MessageCapacity;

// One validation, walking the stream as the loader will: as the source it
// checks every float read (the end of the stream, finiteness, the integer
// range), as the visitor every field against what came before it. A problem
// is named at the offset of the field that shows it, and the first one ends
// the walk.
class Checks : public StreamVisitor {
public:
    // counted and text belong to the validator and are written in place, so text must hold
    // MessageCapacity bytes.
    Checks(const float* stream, uint32_t count, StreamFigures& counted, char* text)
        : stream_(stream), floats_(count), counted_(counted), text_(text)
    {
    }

    bool run();
    uint32_t floatsRead() const { return position_; }
    uint32_t problemOffset() const { return offset_; }

    float value();
    int32_t integer();
    bool failed() const { return failed_; }

    bool enter(StreamPart part, int32_t index, int32_t track)
    {
        // inside_ stays set from the first part onward until run() clears it after the walk, and
        // fail() uses it to decide whether to name a part.
        inside_ = true;
        part_ = part;
        partIndex_ = index;
        partTrack_ = track;
        return true;
    }
    bool tempo(int32_t tempo);
    bool rowsPerBeat(int32_t rowsPerBeat);
    bool thirdTimingValue(int32_t third);
    bool instrumentCount(int32_t count);
    bool trackCount(int32_t count);
    bool routing(int32_t track, int32_t instrument, const int32_t* map);
    bool patternCount(int32_t count);
    bool pattern(int32_t index, int32_t rowCount);
    bool curveCount(int32_t pattern, int32_t track, int32_t count);
    bool curveSlot(int32_t slot);
    bool curve(int32_t pattern, int32_t track, const CurveHeader& curve);
    bool pointRow(int32_t index, int32_t row);
    bool point(int32_t row, float value);
    bool cellInstrument(int32_t instrument);
    bool cell(int32_t pattern, int32_t track, int32_t row, const NoteCell& cell);
    bool orderCount(int32_t count);
    bool order(int32_t index, int32_t pattern);

private:
    // The offset of the field the walk has just read.
    uint32_t justRead() const { return position_ - 1; }
    bool fail(uint32_t at, const char* format, ...);
    bool failEnd();
    int32_t describePart(char* out, uint32_t capacity) const;

    const float* stream_ = nullptr;
    uint32_t floats_ = 0;
    StreamFigures& counted_;
    char* text_ = nullptr;   // MessageCapacity bytes
    // Index of the next float to read; justRead() is only meaningful once at least one float has
    // been accepted.
    uint32_t position_ = 0;
    uint32_t offset_ = 0;
    bool failed_ = false;
    bool inside_ = false;   // in a part of the stream, rather than at the whole of it
    StreamPart part_ = StreamPart::Header;
    int32_t partIndex_ = 0;
    int32_t partTrack_ = 0;
    // Running total of rows times columns over all patterns, kept in 64 bits so the sum cannot
    // wrap before it is compared with MaxGridCells.
    int64_t gridCells_ = 0;
    // Running sample count over the order entries, compared with MaxSongSamples after each entry.
    int64_t songLength_ = 0;
    // Set by point() and compared by pointRow(), so each pointRow() call checks against the point
    // read before it.
    int32_t previousRow_ = 0;
    // Marks tracks whose routing record was read; curveCount() checks only those tracks.
    bool routed_[Limits::MaxTracks] = {};
    // Row counts by pattern index, stored by pattern() and read back by order() to sum the song
    // length.
    int32_t patternRows_[Limits::MaxPatterns] = {};
};

bool Checks::run()
{
    // A null pointer with a count of zero passes here, and the first read in value() then reports
    // the end of the stream at float 0.
    if (stream_ == nullptr && floats_ > 0)
        return fail(0, "no stream data");
    // The offset given is MaxFloats, the first float past the limit.
    if (floats_ > Limits::MaxFloats)
        return fail(Limits::MaxFloats, "stream of %u floats is longer than the %u a song may have", floats_,
                    Limits::MaxFloats);
    if (!WalkStream(*this, *this))
        return false;
    // Cleared so the leftover message gives only an offset and names no part.
    inside_ = false;
    // For example, with 10 floats and 8 read, this reports "2 floats left over" at float 8.
    if (position_ < floats_)
        return fail(position_, "%u float%s left over after the order list", floats_ - position_,
                    floats_ - position_ == 1 ? "" : "s");
    // order() keeps songLength_ at or below MaxSongSamples, which is below INT32_MAX, so the cast
    // keeps the value.
    counted_.songSamples = static_cast<int32_t>(songLength_);
    return true;
}

bool Checks::tempo(int32_t tempo)
{
    counted_.tempo = tempo;
    // The value is stored before the test so the figures show a rejected value too. The || form
    // returns true when the test holds and otherwise returns fail()'s false.
    return tempo >= 1 || fail(justRead(), "tempo %d below 1", tempo);
}

bool Checks::rowsPerBeat(int32_t rowsPerBeat)
{
    counted_.rowsPerBeat = rowsPerBeat;
    if (rowsPerBeat < 1)
        return fail(justRead(), "rows per beat %d below 1", rowsPerBeat);
    // thirdTimingValue() reuses this product as rows per minute, so it must be positive and fit in
    // 32 bits. For example, tempo 120 with 4 rows per beat gives 480.
    if (static_cast<int64_t>(counted_.tempo) * rowsPerBeat > INT32_MAX)
        return fail(justRead(), "tempo %d times %d rows per beat overflows", counted_.tempo, rowsPerBeat);
    return true;
}

bool Checks::thirdTimingValue(int32_t third)
{
    // Stored without a range check; only the samples-per-row figure is derived here.
    counted_.thirdTimingValue = third;
    // The loader's row length and the compiler's rounding to whole samples.
    const int64_t rowsPerMinute = static_cast<int64_t>(counted_.tempo) * counted_.rowsPerBeat;
    const float secondsPerRow = 60.0f / static_cast<float>(rowsPerMinute);
    // Adding 0.5 and truncating rounds a positive value to the nearest whole sample. For example,
    // 480 rows per minute gives 0.125 seconds per row, which is then scaled by SampleRate.
    counted_.samplesPerRow = TruncateToInt(static_cast<double>(secondsPerRow) * static_cast<double>(SampleRate) + 0.5);
    return true;
}

bool Checks::instrumentCount(int32_t count)
{
    counted_.instrumentCount = count;
    // Only the upper bound is tested here.
    return count <= Limits::MaxInstruments ||
           fail(justRead(), "instrument count %d above the %d a song may have", count, Limits::MaxInstruments);
}

bool Checks::trackCount(int32_t count)
{
    counted_.trackCount = count;
    return count <= Limits::MaxTracks ||
           fail(justRead(), "track count %d above the %d a song may have", count, Limits::MaxTracks);
}

// Any parameter index is safe: the instrument ignores those it does not know.
bool Checks::routing(int32_t track, int32_t, const int32_t*)
{
    // Lets curveCount() know that this track had a routing record.
    routed_[track] = true;
    return true;
}

bool Checks::patternCount(int32_t count)
{
    counted_.patternCount = count;
    return count <= Limits::MaxPatterns ||
           fail(justRead(), "pattern count %d above the %d a song may have", count, Limits::MaxPatterns);
}

bool Checks::pattern(int32_t index, int32_t rowCount)
{
    // Stored before the early return, so order() also sees zero or negative counts, which it takes
    // as zero rows.
    patternRows_[index] = rowCount;
    if (rowCount <= 0)
        return true;
    // A song with zero or one track still counts one column per row. For example, 3 tracks and 100
    // rows add 300 cells.
    const int64_t columns = counted_.trackCount > 1 ? counted_.trackCount : 1;
    gridCells_ += rowCount * columns;
    return gridCells_ <= Limits::MaxGridCells ||
           fail(justRead(), "%d rows take the patterns past the %lld cells they may hold together", rowCount,
                static_cast<long long>(Limits::MaxGridCells));
}

// Playback drives the instrument whose index is the track's, whatever the routing names.
bool Checks::curveCount(int32_t, int32_t track, int32_t count)
{
    // A track with a routing record and at least one curve must have an instrument of the same
    // index.
    if (count > 0 && routed_[track] && track >= counted_.instrumentCount)
        return fail(justRead(), "automation on track %d, which has no instrument %d (there are %d)", track, track,
                    counted_.instrumentCount);
    return true;
}

bool Checks::curveSlot(int32_t slot)
{
    // Counted before the test, so a rejected slot still appears in the figures.
    ++counted_.curveCount;
    return (slot >= 0 && slot < CurveSlots) || fail(justRead(), "curve slot %d outside 0..%d", slot, CurveSlots - 1);
}

bool Checks::curve(int32_t, int32_t, const CurveHeader& curve)
{
    return curve.pointCount >= 1 || fail(justRead(), "curve without points (point count %d)", curve.pointCount);
}

bool Checks::pointRow(int32_t index, int32_t row)
{
    // The first point of a curve (index 0) is exempt, and later rows must strictly rise. For
    // example, rows 0, 4, 4 fail at the third point.
    if (index > 0 && row <= previousRow_)
        return fail(justRead(), "curve point row %d not above the previous point's row %d", row, previousRow_);
    return true;
}

bool Checks::point(int32_t row, float)
{
    // This is updated only after pointRow() has accepted the row, so the next pointRow() compares
    // against the last accepted point.
    previousRow_ = row;
    ++counted_.pointCount;
    return true;
}

// A row outside the pattern is legal: the loader reads the record and drops it.
bool Checks::cellInstrument(int32_t instrument)
{
    // NoInstrument marks a cell without an instrument and is accepted whatever the instrument
    // count.
    if (instrument != NoInstrument && (instrument < 0 || instrument >= counted_.instrumentCount))
        return fail(justRead(), "cell instrument %d outside the %d instruments", instrument, counted_.instrumentCount);
    return true;
}

bool Checks::cell(int32_t, int32_t, int32_t, const NoteCell&)
{
    ++counted_.cellCount;
    return true;
}

bool Checks::orderCount(int32_t count)
{
    counted_.orderCount = count;
    // A song needs at least one order entry.
    return count >= 1 || fail(justRead(), "no order entries (order count %d)", count);
}

bool Checks::order(int32_t index, int32_t pattern)
{
    // The message shows 0 patterns when patternCount is negative.
    if (pattern < 0 || pattern >= counted_.patternCount)
        return fail(justRead(), "order entry %d names pattern %d, but there are %d patterns", index, pattern,
                    counted_.patternCount > 0 ? counted_.patternCount : 0);
    // A pattern whose row count is zero or negative adds no time. For example, 64 rows at 1000
    // samples per row add 64000 samples.
    const int64_t rows = patternRows_[pattern] > 0 ? patternRows_[pattern] : 0;
    songLength_ += rows * counted_.samplesPerRow;
    if (songLength_ > Limits::MaxSongSamples)
        return fail(justRead(), "order entry %d takes the song past %lld samples", index,
                    static_cast<long long>(Limits::MaxSongSamples));
    return true;
}

float Checks::value()
{
    // After a failure every read returns zero without touching the stream, so the walk can unwind.
    if (failed_)
        return 0.0f;
    // At the end of the stream position_ is not advanced, so the offset reported is the stream's
    // length.
    if (position_ >= floats_) {
        failEnd();
        return 0.0f;
    }
    const float value = stream_[position_];
    // A non-finite float is reported at its own offset and is not consumed.
    if (!std::isfinite(value)) {
        fail(position_, "non-finite value (%s)", std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
        return 0.0f;
    }
    // The position advances only for an accepted value, so justRead() names it.
    ++position_;
    return value;
}

int32_t Checks::integer()
{
    const float raw = value();
    // This also covers a failure from an earlier read, since value() returns zero once failed_ is
    // set.
    if (failed_)
        return 0;
    // The loader's truncation has no integer to give beyond this range.
    if (!(raw > -2147483649.0 && raw < 2147483648.0)) {
        fail(justRead(), "value %g outside the 32-bit integer range", static_cast<double>(raw));
        return 0;
    }
    return TruncateToInt(raw);
}

// The part's name takes its index and track where it has them.
int32_t Checks::describePart(char* out, uint32_t capacity) const
{
    // The names follow the order of the StreamPart enumerators, and the static_assert ties their
    // count to Orders + 1.
    static const char* const Names[] = {
        "the header",
        "the instrument count",
        "the record of instrument %d",
        "the track count",
        "the record of track %d",
        "the pattern count",
        "the row count of pattern %d",
        "the curve records of pattern %d, track %d",
        "the cell records of pattern %d, track %d",
        "the order list",
    };
    static_assert(sizeof Names / sizeof Names[0] == static_cast<size_t>(StreamPart::Orders) + 1, "a name a part");
    return FormatText(out, capacity, Names[static_cast<int>(part_)], partIndex_, partTrack_);
}

bool Checks::failEnd()
{
    failed_ = true;
    // The offset is where the end was met, which is the stream's length.
    offset_ = position_;
    const int written = FormatText(text_, MessageCapacity, "stream ends at float %u, inside ", position_);
    // The part is appended only when the prefix was written and left room in the buffer.
    if (written > 0 && static_cast<uint32_t>(written) < MessageCapacity)
        describePart(text_ + written, MessageCapacity - static_cast<uint32_t>(written));
    return false;
}

bool Checks::fail(uint32_t at, const char* format, ...)
{
    // Returns false every time so that visitor methods can end with "condition || fail(...)".
    failed_ = true;
    offset_ = at;
    va_list arguments;
    va_start(arguments, format);
    int written = FormatTextList(text_, MessageCapacity, format, arguments);
    va_end(arguments);
    // If formatting failed or filled the buffer, the message is left as written.
    if (written < 0 || static_cast<uint32_t>(written) >= MessageCapacity)
        return false;
    // The full message reads "<problem> at float N", followed by ", in <part>" inside a part, for
    // example "... at float 7, in the order list".
    const int more = FormatText(text_ + written, MessageCapacity - static_cast<uint32_t>(written), " at float %u%s",
                                at, inside_ ? ", in " : "");
    if (more < 0 || static_cast<uint32_t>(written + more) >= MessageCapacity)
        return false;
    written += more;
    if (inside_)
        describePart(text_ + written, MessageCapacity - static_cast<uint32_t>(written));
    return false;
}

} // namespace

bool StreamValidator::validate(const float* data, uint32_t count)
{
    // Clearing the figures and the message first keeps a previous call's results from showing
    // through, and text is empty after a success.
    counted = StreamFigures();
    text[0] = '\0';
    Checks checks(data, count, counted, text);
    valid = checks.run();
    offset = checks.problemOffset();
    // Set whether or not the run passed; it counts only the floats that were accepted.
    counted.floatsRead = checks.floatsRead();
    return valid;
}
