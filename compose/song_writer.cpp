/*
 * Flattens a SongDescription into one float vector in a fixed record order: three timing values,
 * the instrument parameter rows, one routing record per track, each pattern's row count followed
 * by one section per song track, and last the order list. Every count and integer goes through
 * Floats, which converts it to float. A reader has to follow the same order and the same flags,
 * because nothing in the stream marks where one record ends.
 */
#include "compose/song_writer.h"

namespace {

// Appends to a vector the caller owns, so the vector must outlive this object. The overloads
// choose the conversion: integers and counts are cast to float.
class Floats {
public:
    explicit Floats(std::vector<float>& out) : out_(out) {}
    void add(int32_t value) { out_.push_back(static_cast<float>(value)); }
    void add(float value) { out_.push_back(value); }
    void add(uint64_t count) { out_.push_back(static_cast<float>(count)); }

private:
    std::vector<float>& out_;
};

void WriteSection(Floats& out, const SongTrackSection& section)
{
    // The curve group begins with a flag. For example, one curve with two points writes 1, 1,
    // slot, interpolate flag, length, 2, row0, value0, row1, value1; no curves writes only 0.
    if (section.curves.empty()) {
        out.add(0);
    } else {
        out.add(1);
        out.add(static_cast<uint64_t>(section.curves.size()));
        for (const SongCurve& curve : section.curves) {
            out.add(curve.slot);
            out.add(curve.interpolate ? 1 : 0);
            out.add(curve.length);
            out.add(static_cast<uint64_t>(curve.points.size()));
            for (const auto& point : curve.points) {
                out.add(point.first);
                out.add(point.second);
            }
        }
    }
    out.add(static_cast<uint64_t>(section.cells.size()));
    for (const SongCell& at : section.cells) {
        const NoteCell& cell = at.cell;
        out.add(at.row);
        out.add(cell.note);
        out.add(cell.instrument);
        out.add(cell.velocity);
        out.add(cell.effect);
        // A parameter follows only when effect is 0 or more, so a reader must check effect before
        // it reads the next value.
        if (cell.effect >= 0)
            out.add(cell.effectParam);
    }
}

}  // namespace

std::vector<float> WriteSongStream(const SongDescription& song)
{
    std::vector<float> stream;
    Floats out(stream);
    out.add(song.tempo);
    out.add(song.rowsPerBeat);
    out.add(song.thirdTimingValue);
    out.add(static_cast<uint64_t>(song.instruments.size()));
    for (const std::vector<float>& row : song.instruments) {
        out.add(static_cast<uint64_t>(row.size()));
        for (float value : row)
            out.add(value);
    }
    out.add(static_cast<uint64_t>(song.tracks.size()));
    for (const SongTrack& track : song.tracks) {
        // An unrouted track writes a single 0. A routed one writes 1, its instrument, then all 14
        // map entries.
        if (!track.routed) {
            out.add(0);
            continue;
        }
        out.add(1);
        out.add(track.instrument);
        for (int32_t parameter : track.map)
            out.add(parameter);
    }
    out.add(static_cast<uint64_t>(song.patterns.size()));
    // Stands in for tracks that a pattern lacks and writes 0, 0 (no curves, no cells). Sections
    // beyond the song's track count are never written, because the loop runs over song.tracks.
    const SongTrackSection empty;
    for (const SongPattern& pattern : song.patterns) {
        out.add(pattern.rows);
        for (size_t t = 0; t < song.tracks.size(); ++t)
            WriteSection(out, t < pattern.tracks.size() ? pattern.tracks[t] : empty);
    }
    out.add(static_cast<uint64_t>(song.order.size()));
    for (int32_t index : song.order)
        out.add(index);
    return stream;
}
