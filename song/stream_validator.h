#pragma once

#include "base/engine_constants.h"

#include <cstdint>

// What a walk over a song stream counted, field by field as the loader reads it.
struct StreamFigures {
    int32_t tempo = 0;
    int32_t rowsPerBeat = 0;
    int32_t thirdTimingValue = 0;
    int32_t instrumentCount = 0;
    int32_t trackCount = 0;
    int32_t patternCount = 0;
    int32_t orderCount = 0;
    int32_t cellCount = 0;       // cell records, also those whose row lies outside their pattern
    int32_t curveCount = 0;      // curve records, also those a track with CurveSlots curves drops
    int32_t pointCount = 0;
    uint32_t floatsRead = 0;
    int32_t samplesPerRow = 0;   // as the event compiler derives it at SampleRate
    int32_t songSamples = 0;     // sample of the end marker: the rows of every order entry
};

// Walks a stream that does not come from the program itself exactly as
// SongPlayer::load will, before the loader sees it. The loader trusts every
// count, index and flag, so a stream that passes here is one it reads without
// running past the end, indexing outside an array or overflowing a sample time.
//
// Besides the shape of the records, it bounds what the loader would allocate
// (a handful of floats can announce millions of rows) and keeps every sample
// time, up to the block after the end marker, within 32 bits. The bounds are
// far above any song the format was made for.
class StreamValidator {
public:
    static constexpr uint32_t MaxFloats = 1u << 24;
    static constexpr int32_t MaxInstruments = 256;
    static constexpr int32_t MaxTracks = 256;
    static constexpr int32_t MaxPatterns = 1024;
    static constexpr int64_t MaxGridCells = 1 << 20;       // rows × tracks of all patterns together
    // Leaves room above the end marker for the last block the player renders.
    static constexpr int64_t MaxSongSamples = 0x7FF00000;
    static constexpr uint32_t MessageCapacity = 240;

    // True when the stream is well formed. Otherwise message() names the first
    // problem met, with its float offset; figures() holds what was counted up
    // to that point.
    bool validate(const float* data, uint32_t count);

    bool ok() const { return valid; }
    uint32_t problemOffset() const { return offset; }
    const char* message() const { return text; }
    const StreamFigures& figures() const { return counted; }

private:
    bool valid = false;
    uint32_t offset = 0;
    StreamFigures counted;
    char text[MessageCapacity] = {};
};
