/*
 * Keeps a curve's points in one array and links each point to the one before it as it is appended.
 * valueAt reads the curve by walking that chain from the first point. reserve must be called
 * before append, because append drops every point once the reserved room is full. reserve also
 * throws away the points already held.
 */
#include "song/automation_curve.h"

#include "base/allocation.h"
#include "base/numeric.h"

AutomationCurve::AutomationCurve() = default;

AutomationCurve::~AutomationCurve()
{
    FreeBlock(points_);
}

void AutomationCurve::reserve(int32_t n)
{
    FreeBlock(points_);
    points_ = nullptr;
    capacity_ = 0;
    pointCount_ = 0;
    if (n <= 0)
        return;
    points_ = AllocArray<CurvePoint>(n);
    if (points_ != nullptr)
        capacity_ = n;
}

void AutomationCurve::append(int32_t row, float value)
{
    if (pointCount_ >= capacity_)
        return;
    CurvePoint& point = points_[pointCount_];
    point.row = row;
    point.value = value;
    if (pointCount_ > 0) {
        point.prev = &points_[pointCount_ - 1];
        points_[pointCount_ - 1].next = &point;
    }
    ++pointCount_;
}

float AutomationCurve::valueAt(int32_t row) const
{
    if (pointCount_ == 0)
        return 0.0f;

    // An exact point wins; the chain is ascending, so a greater row ends the search.
    for (const CurvePoint* p = &points_[0]; p != nullptr && p->row <= row; p = p->next) {
        if (p->row == row)
            return p->value;
    }

    // a moves to the last point at or before the row. For a row before the first point, a stays on
    // the first point, so a linear curve extends the first segment backwards.
    const CurvePoint* a = &points_[0];
    while (a->next != nullptr && a->next->row <= row)
        a = a->next;
    if (interpolate_ == 0 || a->next == nullptr)
        return a->value;

    const CurvePoint* b = a->next;
    return Lerp(static_cast<float>(row), static_cast<float>(a->row), static_cast<float>(b->row), a->value, b->value);
}
