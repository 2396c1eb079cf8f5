#include "compose/instrument_rows.h"

#include "song/stream_grammar.h"

namespace {

// Keeps the values of each instrument record and stops the walk behind the
// last one.
class Rows : public StreamVisitor {
public:
    explicit Rows(std::vector<std::vector<float>>& rows) : rows_(rows) {}

    bool instrument(int32_t, int32_t valueCount)
    {
        rows_.emplace_back();
        rows_.back().reserve(valueCount > 0 ? static_cast<size_t>(valueCount) : 0);
        return true;
    }
    bool parameter(int32_t, int32_t, float value)
    {
        rows_.back().push_back(value);
        return true;
    }
    bool trackCount(int32_t) { return false; }

private:
    std::vector<std::vector<float>>& rows_;
};

} // namespace

std::vector<std::vector<float>> InstrumentRows(const float* stream)
{
    std::vector<std::vector<float>> rows;
    TrustedStream in(stream);
    Rows visitor(rows);
    WalkStream(in, visitor);
    return rows;
}
