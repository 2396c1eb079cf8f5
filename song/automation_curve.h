#pragma once

#include <cstdint>

// One point of an automation curve. The points of a curve sit in one array in
// append order and are chained both ways in that order.
struct CurvePoint {
    int32_t row = 0;
    float value = 0.0f;
    CurvePoint* prev = nullptr;
    CurvePoint* next = nullptr;
};

// A curve that drives one automation slot of a track, row by row. Points must
// be appended in ascending row order, each row once: evaluation walks the
// chain from the first point and relies on that order.
class AutomationCurve {
public:
    AutomationCurve();
    ~AutomationCurve();
    AutomationCurve(const AutomationCurve&) = delete;
    AutomationCurve& operator=(const AutomationCurve&) = delete;

    void setSlot(int32_t slot) { slot_ = slot; }
    void setInterpolate(int32_t interpolate) { interpolate_ = interpolate; }
    void setLength(int32_t length) { length_ = length; }

    // Discards the points and makes room for n, all zero. A count of 0 or less,
    // or one that cannot be allocated, leaves the curve with no room.
    void reserve(int32_t n);
    // Adds a point behind the last one; does nothing when the curve is full.
    void append(int32_t row, float value);
    // The curve's value at a pattern row. A linear curve extends its first
    // segment backwards and holds its last value after its last point; a step
    // curve holds the value of the last point at or before the row (the first
    // point's value before it). A curve without points yields 0.
    float valueAt(int32_t row) const;

    int32_t slot() const { return slot_; }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }
    int32_t interpolate() const { return interpolate_; }
    int32_t pointCount() const { return pointCount_; }
    const CurvePoint* points() const { return points_; }

private:
    int32_t slot_ = 0;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    int32_t interpolate_ = 1;
    CurvePoint* points_ = nullptr;
    int32_t pointCount_ = 0;
};
