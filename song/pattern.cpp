/*
 * Storage for a pattern. resize allocates three blocks: the row-major cell grid, a curve count per
 * track, and a fixed run of CurveSlots curve pointers per track. release frees all three along
 * with every curve they hold. The blocks are installed together only after every allocation has
 * succeeded, so a pattern has either its whole grid or no rows and tracks at all.
 */
#include "song/pattern.h"

#include "base/allocation.h"
#include "song/automation_curve.h"

#include <new>

Pattern::Pattern() = default;

Pattern::~Pattern()
{
    release();
}

void Pattern::release()
{
    // Only the first curveCounts_[t] slots of each track hold curves, and only those are
    // destroyed.
    if (curveLists_ != nullptr) {
        for (int32_t t = 0; t < trackCount_; ++t) {
            for (int32_t j = 0; j < curveCounts_[t]; ++j)
                DestroyZeroed(curveLists_[t * CurveSlots + j]);
        }
    }
    FreeBlock(cells_);
    FreeBlock(curveCounts_);
    FreeBlock(curveLists_);
    cells_ = nullptr;
    curveCounts_ = nullptr;
    curveLists_ = nullptr;
    rowCount_ = 0;
    trackCount_ = 0;
}

void Pattern::resize(int32_t trackCount, int32_t rowCount)
{
    // Releasing first destroys the old grid's curves, even when the new allocation then fails.
    release();
    if (rowCount < 0)
        rowCount = 0;
    // A song without tracks still has rows to play; there is just no grid.
    if (trackCount <= 0) {
        rowCount_ = rowCount;
        return;
    }

    // The cell count is formed in 64 bits so that a product beyond 32 fails the
    // allocation instead of wrapping into a short grid.
    const int64_t cellCount = static_cast<int64_t>(rowCount) * trackCount;
    NoteCell* cells = nullptr;
    // A row count of 0 with tracks leaves cells null but still allocates the curve counts and
    // lists.
    if (cellCount > 0) {
        cells = cellCount > INT32_MAX ? nullptr : AllocArray<NoteCell>(static_cast<int32_t>(cellCount));
        if (cells == nullptr)
            return;
        // Placement new gives each cell NoteCell's defaults: no note, instrument, velocity or
        // effect.
        for (int64_t i = 0; i < cellCount; ++i)
            new (cells + i) NoteCell();
    }
    int32_t* counts = AllocArray<int32_t>(trackCount);
    // trackCount * CurveSlots is bounded against INT32_MAX before it is formed, as the cell count
    // is.
    AutomationCurve** lists = trackCount > INT32_MAX / CurveSlots
                                  ? nullptr
                                  : AllocArray<AutomationCurve*>(trackCount * CurveSlots);
    if (counts == nullptr || lists == nullptr) {
        FreeBlock(cells);
        FreeBlock(counts);
        FreeBlock(lists);
        return;
    }
    // Until here the pattern is exactly as release left it, which is what each failure return
    // keeps.
    cells_ = cells;
    curveCounts_ = counts;
    curveLists_ = lists;
    rowCount_ = rowCount;
    trackCount_ = trackCount;
}

NoteCell* Pattern::cell(int32_t row, int32_t track)
{
    if (row < 0 || row >= rowCount_ || track < 0 || track >= trackCount_)
        return nullptr;
    // Example: with 3 tracks, cell (2, 1) is at 2 * 3 + 1 = 7.
    return &cells_[static_cast<int64_t>(row) * trackCount_ + track];
}

const NoteCell* Pattern::cell(int32_t row, int32_t track) const
{
    // The non-const lookup changes nothing, so the const one reuses it.
    return const_cast<Pattern*>(this)->cell(row, track);
}

void Pattern::addCurve(int32_t track, AutomationCurve* curve)
{
    if (curve == nullptr)
        return;
    // The track range is tested before curveCounts_ is read, so a pattern without tracks never
    // touches its null arrays.
    if (track < 0 || track >= trackCount_ || curveCounts_[track] >= CurveSlots) {
        DestroyZeroed(curve);
        return;
    }
    curveLists_[track * CurveSlots + curveCounts_[track]] = curve;
    ++curveCounts_[track];
}
