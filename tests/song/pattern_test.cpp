#include "song/pattern.h"

#include "base/allocation.h"
#include "base/engine_constants.h"
#include "song/automation_curve.h"

#include <gtest/gtest.h>

namespace {

AutomationCurve* MakeCurve(int32_t slot)
{
    AutomationCurve* curve = CreateZeroed<AutomationCurve>();
    curve->setSlot(slot);
    return curve;
}

TEST(Pattern, CellLookupStaysInsideTheGrid)
{
    Pattern pattern;
    EXPECT_EQ(pattern.cell(0, 0), nullptr);
    pattern.resize(3, 4);   // 3 tracks, 4 rows
    EXPECT_EQ(pattern.rowCount(), 4);
    EXPECT_EQ(pattern.trackCount(), 3);

    struct Case { int32_t row, track; bool found; };
    const Case cases[] = {
        {0, 0, true}, {3, 2, true}, {4, 0, false}, {-1, 0, false}, {0, 3, false}, {0, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pattern.cell(c.row, c.track) != nullptr, c.found) << c.row << ", " << c.track;

    // Each (row, track) is its own cell.
    pattern.cell(1, 2)->note = 40;
    pattern.cell(2, 1)->note = 41;
    EXPECT_EQ(pattern.cell(1, 2)->note, 40);
    EXPECT_EQ(pattern.cell(2, 1)->note, 41);
    EXPECT_EQ(pattern.cell(2, 2)->note, -1);
}

TEST(Pattern, ResizeGivesDefaultCellsAndNoCurves)
{
    Pattern pattern;
    pattern.resize(2, 3);
    pattern.cell(0, 0)->note = 60;
    pattern.addCurve(1, MakeCurve(0));
    ASSERT_TRUE(pattern.hasCurves(1));

    // Resizing discards cells and curves (the curve is destroyed, not leaked).
    pattern.resize(2, 5);
    for (int32_t r = 0; r < 5; ++r) {
        for (int32_t t = 0; t < 2; ++t) {
            const NoteCell* cell = pattern.cell(r, t);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->note, -1);
            EXPECT_EQ(cell->instrument, -1);
            EXPECT_EQ(cell->velocity, -1);
            EXPECT_EQ(cell->effect, -1);
            EXPECT_EQ(cell->effectParam, 0);
        }
    }
    for (int32_t t : {-1, 0, 1, 2})
        EXPECT_FALSE(pattern.hasCurves(t)) << t;

    // A pattern without rows still holds curves for its tracks.
    pattern.resize(2, 0);
    EXPECT_EQ(pattern.cell(0, 0), nullptr);
    pattern.addCurve(0, MakeCurve(0));
    EXPECT_TRUE(pattern.hasCurves(0));
}

TEST(Pattern, KeepsFourteenCurvesPerTrackInOrder)
{
    Pattern pattern;
    pattern.resize(2, 1);
    for (int32_t k = 0; k < CurveSlots; ++k)
        pattern.addCurve(0, MakeCurve(k));
    // The fifteenth is not kept; the pattern destroys it at once.
    pattern.addCurve(0, MakeCurve(99));
    ASSERT_EQ(pattern.curveCount(0), CurveSlots);
    for (int32_t k = 0; k < CurveSlots; ++k)
        EXPECT_EQ(pattern.curves(0)[k]->slot(), k);
    EXPECT_EQ(pattern.curveCount(1), 0);
    EXPECT_FALSE(pattern.hasCurves(1));

    // A curve for a track outside the grid is destroyed too; null is ignored.
    pattern.addCurve(2, MakeCurve(0));
    pattern.addCurve(-1, MakeCurve(0));
    pattern.addCurve(1, nullptr);
    EXPECT_EQ(pattern.curveCount(1), 0);
}

TEST(Pattern, DegenerateSizesGiveAnEmptyGrid)
{
    Pattern pattern;
    // Without tracks the rows remain, to be played with nothing in them.
    struct Case { int32_t tracks, rows, keptRows; };
    for (const Case& c : {Case{0, 4, 4}, Case{-1, 4, 4}, Case{2, -3, 0}}) {
        pattern.resize(c.tracks, c.rows);
        EXPECT_EQ(pattern.cell(0, 0), nullptr) << c.tracks << " x " << c.rows;
        EXPECT_FALSE(pattern.hasCurves(0));
        EXPECT_EQ(pattern.rowCount(), c.keptRows);
    }
    // Too many cells for 32 bits: the allocation fails cleanly.
    pattern.resize(65536, 65536);
    EXPECT_EQ(pattern.cell(0, 0), nullptr);
    EXPECT_EQ(pattern.trackCount(), 0);
}

} // namespace
