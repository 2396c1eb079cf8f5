#include "song/stream_validator.h"

#include "base/format_text.h"
#include "base/numeric.h"

#include <cmath>
#include <cstdarg>

bool StreamValidator::validate(const float* data, uint32_t count)
{
    stream = data;
    streamFloats = count;
    position = 0;
    offset = 0;
    section = Section::Header;
    sectionIndex = 0;
    sectionTrack = 0;
    gridCells = 0;
    songLength = 0;
    for (bool& flag : routed)
        flag = false;
    for (int32_t& rows : patternRows)
        rows = 0;
    counted = StreamFigures();
    text[0] = '\0';

    valid = walk();
    counted.floatsRead = position;
    return valid;
}

bool StreamValidator::walk()
{
    section = Section::Whole;
    if (stream == nullptr && streamFloats > 0)
        return fail(0, "no stream data");
    if (streamFloats > MaxFloats)
        return fail(MaxFloats, "stream of %u floats is longer than the %u a song may have", streamFloats, MaxFloats);
    if (!readHeader() || !readInstruments() || !readTracks() || !readPatterns() || !readOrders())
        return false;
    section = Section::Whole;
    if (position < streamFloats)
        return fail(position, "%u float%s left over after the order list", streamFloats - position,
                    streamFloats - position == 1 ? "" : "s");
    return true;
}

bool StreamValidator::readHeader()
{
    section = Section::Header;
    const uint32_t tempoAt = position;
    if (!readInt(counted.tempo))
        return false;
    if (counted.tempo < 1)
        return fail(tempoAt, "tempo %d below 1", counted.tempo);
    const uint32_t rowsAt = position;
    if (!readInt(counted.rowsPerBeat))
        return false;
    if (counted.rowsPerBeat < 1)
        return fail(rowsAt, "rows per beat %d below 1", counted.rowsPerBeat);
    const int64_t rowsPerMinute = static_cast<int64_t>(counted.tempo) * counted.rowsPerBeat;
    if (rowsPerMinute > INT32_MAX)
        return fail(rowsAt, "tempo %d times %d rows per beat overflows", counted.tempo, counted.rowsPerBeat);
    if (!readInt(counted.thirdTimingValue))
        return false;

    // The loader's row length and the compiler's rounding to whole samples.
    const float secondsPerRow = 60.0f / static_cast<float>(rowsPerMinute);
    counted.samplesPerRow = TruncateToInt(static_cast<double>(secondsPerRow) * static_cast<double>(SampleRate) + 0.5);
    return true;
}

bool StreamValidator::readInstruments()
{
    section = Section::InstrumentCount;
    const uint32_t countAt = position;
    if (!readInt(counted.instrumentCount))
        return false;
    if (counted.instrumentCount > MaxInstruments)
        return fail(countAt, "instrument count %d above the %d a song may have", counted.instrumentCount, MaxInstruments);
    section = Section::Instrument;
    for (sectionIndex = 0; sectionIndex < counted.instrumentCount; ++sectionIndex) {
        int32_t valueCount = 0;
        if (!readInt(valueCount))
            return false;
        for (int32_t j = 0; j < valueCount; ++j) {
            float value = 0;
            if (!readFloat(value))
                return false;
        }
    }
    return true;
}

bool StreamValidator::readTracks()
{
    section = Section::TrackCount;
    const uint32_t countAt = position;
    if (!readInt(counted.trackCount))
        return false;
    if (counted.trackCount > MaxTracks)
        return fail(countAt, "track count %d above the %d a song may have", counted.trackCount, MaxTracks);
    section = Section::Track;
    for (sectionIndex = 0; sectionIndex < counted.trackCount; ++sectionIndex) {
        float flag = 0;
        if (!readFloat(flag))
            return false;
        if (flag == 0.0f)
            continue;
        routed[sectionIndex] = true;
        int32_t value = 0;
        if (!readInt(value))   // instrument number, which nothing uses
            return false;
        // Any parameter index is safe: the instrument ignores those it does not know.
        for (int32_t slot = 0; slot < CurveSlots; ++slot)
            if (!readInt(value))
                return false;
    }
    return true;
}

bool StreamValidator::readPatterns()
{
    section = Section::PatternCount;
    const uint32_t countAt = position;
    if (!readInt(counted.patternCount))
        return false;
    if (counted.patternCount > MaxPatterns)
        return fail(countAt, "pattern count %d above the %d a song may have", counted.patternCount, MaxPatterns);
    const int64_t columns = counted.trackCount > 1 ? counted.trackCount : 1;
    for (sectionIndex = 0; sectionIndex < counted.patternCount; ++sectionIndex) {
        section = Section::PatternHeader;
        const uint32_t rowsAt = position;
        int32_t rowCount = 0;
        if (!readInt(rowCount))
            return false;
        patternRows[sectionIndex] = rowCount;
        if (rowCount > 0) {
            gridCells += rowCount * columns;
            if (gridCells > MaxGridCells)
                return fail(rowsAt, "%d rows take the patterns past the %lld cells they may hold together",
                            rowCount, static_cast<long long>(MaxGridCells));
        }
        for (sectionTrack = 0; sectionTrack < counted.trackCount; ++sectionTrack) {
            if (!readCurves(sectionTrack) || !readCells())
                return false;
        }
    }
    return true;
}

bool StreamValidator::readCurves(int32_t track)
{
    section = Section::Curves;
    float flag = 0;
    if (!readFloat(flag))
        return false;
    if (flag == 0.0f)
        return true;
    const uint32_t countAt = position;
    int32_t curveCount = 0;
    if (!readInt(curveCount))
        return false;
    // Playback drives the instrument whose index is the track's, whatever the routing names.
    if (curveCount > 0 && routed[track] && track >= counted.instrumentCount)
        return fail(countAt, "automation on track %d, which has no instrument %d (there are %d)", track, track,
                    counted.instrumentCount);
    for (int32_t c = 0; c < curveCount; ++c) {
        ++counted.curveCount;
        const uint32_t slotAt = position;
        int32_t slot = 0;
        int32_t value = 0;
        if (!readInt(slot))
            return false;
        if (slot < 0 || slot >= CurveSlots)
            return fail(slotAt, "curve slot %d outside 0..%d", slot, CurveSlots - 1);
        if (!readInt(value) || !readInt(value))   // interpolation flag, length
            return false;
        const uint32_t pointsAt = position;
        int32_t pointCount = 0;
        if (!readInt(pointCount))
            return false;
        if (pointCount < 1)
            return fail(pointsAt, "curve without points (point count %d)", pointCount);
        int32_t previousRow = 0;
        for (int32_t p = 0; p < pointCount; ++p) {
            const uint32_t rowAt = position;
            int32_t row = 0;
            float pointValue = 0;
            if (!readInt(row))
                return false;
            if (p > 0 && row <= previousRow)
                return fail(rowAt, "curve point row %d not above the previous point's row %d", row, previousRow);
            if (!readFloat(pointValue))
                return false;
            previousRow = row;
            ++counted.pointCount;
        }
    }
    return true;
}

bool StreamValidator::readCells()
{
    section = Section::Cells;
    int32_t cellCount = 0;
    if (!readInt(cellCount))
        return false;
    for (int32_t c = 0; c < cellCount; ++c) {
        ++counted.cellCount;
        int32_t row = 0;
        int32_t note = 0;
        int32_t instrument = 0;
        int32_t velocity = 0;
        int32_t effect = 0;
        // A row outside the pattern is legal: the loader reads the record and drops it.
        if (!readInt(row))
            return false;
        if (!readInt(note))
            return false;
        const uint32_t instrumentAt = position;
        if (!readInt(instrument))
            return false;
        if (instrument != -1 && (instrument < 0 || instrument >= counted.instrumentCount))
            return fail(instrumentAt, "cell instrument %d outside the %d instruments", instrument,
                        counted.instrumentCount);
        if (!readInt(velocity) || !readInt(effect))
            return false;
        if (effect >= 0) {
            int32_t parameter = 0;
            if (!readInt(parameter))
                return false;
        }
    }
    return true;
}

bool StreamValidator::readOrders()
{
    section = Section::Orders;
    const uint32_t countAt = position;
    if (!readInt(counted.orderCount))
        return false;
    if (counted.orderCount < 1)
        return fail(countAt, "no order entries (order count %d)", counted.orderCount);
    for (int32_t o = 0; o < counted.orderCount; ++o) {
        const uint32_t entryAt = position;
        int32_t pattern = 0;
        if (!readInt(pattern))
            return false;
        if (pattern < 0 || pattern >= counted.patternCount)
            return fail(entryAt, "order entry %d names pattern %d, but there are %d patterns", o, pattern,
                        counted.patternCount > 0 ? counted.patternCount : 0);
        const int64_t rows = patternRows[pattern] > 0 ? patternRows[pattern] : 0;
        songLength += rows * counted.samplesPerRow;
        if (songLength > MaxSongSamples)
            return fail(entryAt, "order entry %d takes the song past %lld samples", o,
                        static_cast<long long>(MaxSongSamples));
    }
    counted.songSamples = static_cast<int32_t>(songLength);
    return true;
}

bool StreamValidator::readFloat(float& value)
{
    if (position >= streamFloats)
        return failEnd();
    value = stream[position];
    if (!std::isfinite(value))
        return fail(position, "non-finite value (%s)", std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
    ++position;
    return true;
}

bool StreamValidator::readInt(int32_t& value)
{
    float raw = 0;
    if (!readFloat(raw))
        return false;
    // The loader's truncation has no integer to give beyond this range.
    if (!(raw > -2147483649.0 && raw < 2147483648.0))
        return fail(position - 1, "value %g outside the 32-bit integer range", static_cast<double>(raw));
    value = TruncateToInt(raw);
    return true;
}

int32_t StreamValidator::describeSection(char* out, uint32_t capacity) const
{
    switch (section) {
    case Section::Whole:
        break;
    case Section::Header:
        return FormatText(out, capacity, "the header");
    case Section::InstrumentCount:
        return FormatText(out, capacity, "the instrument count");
    case Section::Instrument:
        return FormatText(out, capacity, "the record of instrument %d", sectionIndex);
    case Section::TrackCount:
        return FormatText(out, capacity, "the track count");
    case Section::Track:
        return FormatText(out, capacity, "the record of track %d", sectionIndex);
    case Section::PatternCount:
        return FormatText(out, capacity, "the pattern count");
    case Section::PatternHeader:
        return FormatText(out, capacity, "the row count of pattern %d", sectionIndex);
    case Section::Curves:
        return FormatText(out, capacity, "the curve records of pattern %d, track %d", sectionIndex, sectionTrack);
    case Section::Cells:
        return FormatText(out, capacity, "the cell records of pattern %d, track %d", sectionIndex, sectionTrack);
    case Section::Orders:
        return FormatText(out, capacity, "the order list");
    }
    if (capacity > 0)
        out[0] = '\0';
    return 0;
}

bool StreamValidator::failEnd()
{
    offset = position;
    const int written = FormatText(text, MessageCapacity, "stream ends at float %u, inside ", position);
    if (written > 0 && static_cast<uint32_t>(written) < MessageCapacity)
        describeSection(text + written, MessageCapacity - static_cast<uint32_t>(written));
    return false;
}

bool StreamValidator::fail(uint32_t at, const char* format, ...)
{
    offset = at;
    va_list arguments;
    va_start(arguments, format);
    int written = FormatTextList(text, MessageCapacity, format, arguments);
    va_end(arguments);
    if (written < 0 || static_cast<uint32_t>(written) >= MessageCapacity)
        return false;
    const char* separator = section == Section::Whole ? "" : ", in ";
    const int more = FormatText(text + written, MessageCapacity - static_cast<uint32_t>(written), " at float %u%s",
                                   at, separator);
    if (more < 0 || static_cast<uint32_t>(written + more) >= MessageCapacity)
        return false;
    written += more;
    describeSection(text + written, MessageCapacity - static_cast<uint32_t>(written));
    return false;
}
