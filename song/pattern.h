#pragma once

#include <cstdint>

#include "base/engine_constants.h"
#include "song/note_cell.h"

class AutomationCurve;

// A grid of rows x tracks of note cells, plus for each track up to
// CurveSlots automation curves. The pattern owns its curves: it
// destroys them when it is resized or torn down, and destroys at once a curve
// it does not keep.
class Pattern {
public:
    Pattern();
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Discards cells and curves, then makes rowCount x trackCount cells at
    // their defaults and an empty curve list per track. Counts of 0 or less
    // give an empty grid; if the storage cannot be had the pattern is left
    // with no rows and no tracks.
    void resize(int32_t trackCount, int32_t rowCount);

    // The cell at (row, track), or null when either lies outside the grid.
    NoteCell* cell(int32_t row, int32_t track);
    const NoteCell* cell(int32_t row, int32_t track) const;

    // Takes the curve, which must come from CreateZeroed. Kept when the track holds fewer than CurveSlots
    // curves; otherwise (or for a track outside the grid) destroyed at once.
    void addCurve(int32_t track, AutomationCurve* curve);

    // The caller passes a track within 0 ... trackCount - 1.
    AutomationCurve* const* curves(int32_t track) const { return curveLists_ + track * CurveSlots; }
    int32_t curveCount(int32_t track) const { return curveCounts_[track]; }
    bool hasCurves(int32_t track) const
    {
        return track >= 0 && track < trackCount_ && curveCounts_[track] > 0;
    }

    int32_t rowCount() const { return rowCount_; }
    int32_t trackCount() const { return trackCount_; }

private:
    void release();

    int32_t rowCount_ = 0;
    int32_t trackCount_ = 0;
    NoteCell* cells_ = nullptr;                // row-major: row r holds the cells of every track at r
    int32_t* curveCounts_ = nullptr;           // one per track
    AutomationCurve** curveLists_ = nullptr;   // CurveSlots entries per track
};
