#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "song/note_cell.h"

// A song as a composer's tool builds it (a phrase to audition, a MIDI file
// brought in), written out as the stream the player and songtool read. The
// model mirrors the stream's records one for one; integers are written as
// exact floats.

// One note cell of a track in a pattern, at its row.
struct SongCell {
    int32_t row = 0;
    NoteCell cell;
};

// An automation curve of a track in a pattern: (row, value) points in rising
// row order.
struct SongCurve {
    int32_t slot = 0;
    bool interpolate = false;
    int32_t length = 0;
    std::vector<std::pair<int32_t, float>> points;
};

// One track's column of a pattern.
struct SongTrackSection {
    std::vector<SongCurve> curves;  // none: no curve group is written
    std::vector<SongCell> cells;
};

struct SongPattern {
    int32_t rows = 0;
    std::vector<SongTrackSection> tracks;  // one per track of the song
};

// A track's automation routing: routed, slot k drives parameter map[k] of
// the track's own instrument.
struct SongTrack {
    bool routed = false;
    int32_t instrument = 0;
    std::array<int32_t, 14> map = {};
};

struct SongDescription {
    int32_t tempo = 120;
    int32_t rowsPerBeat = 8;
    int32_t thirdTimingValue = 0;
    std::vector<std::vector<float>> instruments;  // each a row of normalised parameter values
    std::vector<SongTrack> tracks;
    std::vector<SongPattern> patterns;
    std::vector<int32_t> order;  // pattern indices, in playing order
};

// The stream of song, float by float. A pattern with fewer track sections
// than the song has tracks gets empty ones for the rest.
std::vector<float> WriteSongStream(const SongDescription& song);
