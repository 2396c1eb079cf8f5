/*
 * Gathers each instrument record's values from a song stream and turns one such row into preset
 * text. A StreamVisitor opens a row per instrument record, appends its values, and stops at the
 * track count; InstrumentPreset writes the row and reads it straight back.
 */
#include "compose/instrument_rows.h"

#include "instrument/instrument_parameters.h"
#include "preset/preset.h"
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
        // Values go onto the row opened by the latest instrument call, so rows follow the stream's
        // record order.
        rows_.back().push_back(value);
        return true;
    }
    // Returning false ends the walk after the instrument records, so no track data is visited.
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

MadeFile InstrumentPreset(const std::vector<float>& row, int32_t index, const std::string& song)
{
    MadeFile made;
    const std::string label = "instrument " + std::to_string(index);
    if (row.size() > static_cast<size_t>(ParamCount))
        made.warnings.push_back(label + " has " + std::to_string(row.size()) + " values; those past the " +
                                std::to_string(ParamCount) + " parameters change nothing and are left out");
    const std::string text = WritePreset(row.data(), static_cast<int32_t>(row.size()), label + " of " + song);
    // A value outside [0, 1] is one no preset holds: the reader says which.
    const PresetRead back = ReadPreset(text, label);
    if (!back.ok()) {
        // The search starts just past the label, so a ": " right after it is passed over and only
        // the text behind the next one is kept; with none, the whole error is used.
        const size_t reason = back.error.find(": ", label.size() + 1);
        return Failed(label + " cannot be a preset: " +
                      back.error.substr(reason == std::string::npos ? 0 : reason + 2));
    }
    made.bytes.assign(text.begin(), text.end());
    return made;
}
