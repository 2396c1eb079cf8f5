/*
 * Checks how an automation curve of chained points answers valueAt under linear and step
 * interpolation, including rows before the first point, after the last and with no points at all.
 * It also checks what a fresh curve reports and how reserve and append keep to a fixed capacity.
 * Each table case builds a new curve through Fill, which sets interpolation, reserves exactly the
 * number of points and then appends them in order.
 */
#include "song/automation_curve.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct CurveCase {
    const char* name;
    int32_t interpolate;
    std::vector<std::pair<int32_t, float>> points;
    std::vector<std::pair<int32_t, float>> expected;   // (row, value)
};

void Fill(AutomationCurve& curve, const CurveCase& c)
{
    // Interpolation is set first, then room for exactly the listed points, since append drops any
    // point beyond the reserved capacity.
    curve.setInterpolate(c.interpolate);
    curve.reserve(static_cast<int32_t>(c.points.size()));
    for (const auto& point : c.points)
        curve.append(point.first, point.second);
}

TEST(AutomationCurve, ValueAtRows)
{
    // Any nonzero interpolate reads as linear here, as the case with 5 shows. In the second case
    // the segment from row 16 to 32 rises 1/16 per row, so row 0 gives -1 and row -16 gives -2.
    // Past the last point the value holds, and with no points every row reads 0.
    const CurveCase cases[] = {
        {"linear between, on and after the points", 1, {{0, 0.0f}, {64, 1.0f}},
         {{0, 0.0f}, {32, 0.5f}, {64, 1.0f}, {100, 1.0f}}},
        {"linear before the first point extends the first segment", 1, {{16, 0.0f}, {32, 1.0f}},
         {{0, -1.0f}, {8, -0.5f}, {24, 0.5f}, {-16, -2.0f}}},
        {"linear across three points", 5, {{0, 1.0f}, {4, 0.0f}, {8, 0.5f}},
         {{2, 0.5f}, {4, 0.0f}, {6, 0.25f}, {9, 0.5f}}},
        {"step holds the last point at or before the row", 0, {{0, 0.2f}, {64, 0.8f}},
         {{0, 0.2f}, {1, 0.2f}, {63, 0.2f}, {64, 0.8f}, {200, 0.8f}}},
        {"step before the first point takes the first value", 0, {{16, 0.3f}, {32, 0.9f}},
         {{0, 0.3f}, {-5, 0.3f}, {20, 0.3f}, {32, 0.9f}}},
        {"single point, linear", 1, {{0, 0.0f}}, {{0, 0.0f}, {-3, 0.0f}, {50, 0.0f}}},
        {"single point, step", 0, {{10, 0.4f}}, {{0, 0.4f}, {10, 0.4f}, {50, 0.4f}}},
        {"no points, linear", 1, {}, {{0, 0.0f}, {7, 0.0f}}},
        {"no points, step", 0, {}, {{0, 0.0f}, {7, 0.0f}}},
    };
    for (const CurveCase& c : cases) {
        AutomationCurve curve;
        Fill(curve, c);
        for (const auto& [row, value] : c.expected)
            EXPECT_FLOAT_EQ(curve.valueAt(row), value) << c.name << ", row " << row;
    }
}

TEST(AutomationCurve, StartsAtItsDefaults)
{
    AutomationCurve curve;
    EXPECT_EQ(curve.slot(), 0);
    EXPECT_EQ(curve.length(), 0);
    EXPECT_EQ(curve.capacity(), 0);
    EXPECT_EQ(curve.interpolate(), 1);
    EXPECT_EQ(curve.pointCount(), 0);
    EXPECT_EQ(curve.points(), nullptr);
}

TEST(AutomationCurve, AppendChainsPointsAndStopsAtCapacity)
{
    AutomationCurve curve;
    curve.reserve(2);
    ASSERT_EQ(curve.capacity(), 2);
    curve.append(0, 0.25f);
    curve.append(8, 0.75f);
    curve.append(16, 1.0f);   // beyond capacity: ignored
    ASSERT_EQ(curve.pointCount(), 2);
    const CurvePoint* points = curve.points();
    // append links the points in array order: the first has no prev and the last has no next.
    EXPECT_EQ(points[0].prev, nullptr);
    EXPECT_EQ(points[0].next, &points[1]);
    EXPECT_EQ(points[1].prev, &points[0]);
    EXPECT_EQ(points[1].next, nullptr);
    // Row 16 lies past the last kept point, so the dropped third point has no effect and the value
    // holds at 0.75.
    EXPECT_FLOAT_EQ(curve.valueAt(16), 0.75f);

    // reserve discards what was there.
    curve.reserve(3);
    EXPECT_EQ(curve.pointCount(), 0);
    EXPECT_EQ(curve.capacity(), 3);
    // The reserved storage exists but starts reset: row 0 with no link, and valueAt falls back to
    // 0.
    EXPECT_EQ(curve.points()[0].row, 0);
    EXPECT_EQ(curve.points()[0].next, nullptr);
    EXPECT_FLOAT_EQ(curve.valueAt(8), 0.0f);

    // No room at all: appending changes nothing.
    for (int32_t n : {0, -4}) {
        // A zero or negative reserve leaves capacity 0, so the following append is dropped.
        curve.reserve(n);
        curve.append(0, 1.0f);
        EXPECT_EQ(curve.capacity(), 0);
        EXPECT_EQ(curve.pointCount(), 0);
        EXPECT_FLOAT_EQ(curve.valueAt(0), 0.0f);
    }
}

} // namespace
