#include "instrument/instrument_parameters.h"

#include "base/numeric.h"

namespace {

// Lerp(x, 0, 1, low, high) with the intermediates in double. For the ranges
// of the table that is exact, so a code boundary lies where the real line
// crosses it (0.7f, just below 0.7, gives octave 5; in float the product
// rounds up to 7) and a linear result is the float nearest the line (x = 1
// gives high).
double LineInDoubles(float x, float lo, float hi)
{
    const double low = lo;
    return ((static_cast<double>(x) - 0.0) * (static_cast<double>(hi) - low)) / (1.0 - 0.0) + low;
}

} // namespace

// Direct hands x on untouched: the line through (0, 0) and (1, 1) would turn
// -0.0 into +0.0.
float ParameterInfo::value(float x) const
{
    return kind == ParameterKind::Direct ? x : static_cast<float>(LineInDoubles(x, low, high));
}

// Truncation toward zero, so only x = 1 exactly reaches the top code.
int32_t ParameterInfo::code(float x) const
{
    return kind == ParameterKind::Switch ? (x > 0.5f ? 1 : 0) : TruncateToInt(LineInDoubles(x, low, high));
}

const char* ParameterKindName(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::Direct: return "direct";
    case ParameterKind::Linear: return "linear";
    case ParameterKind::OctaveCode: return "octave code";
    case ParameterKind::ThreeWay: return "three-way";
    case ParameterKind::TwoWay: return "two-way";
    case ParameterKind::Switch: return "switch";
    }
    return "";
}
