#include "tools/songtool/midi_import.h"

namespace {

void WarnCount(std::vector<std::string>& warnings, int64_t count, const std::string& what)
{
    if (count > 0)
        warnings.push_back(std::to_string(count) + " " + what);
}

} // namespace

MidiImport ImportMidi(const MidiFile& file, const MidiImportOptions& options, const PresetSource& presets)
{
    using namespace midi_import;
    MidiImport result;
    std::vector<std::string>& warnings = result.warnings;
    const RowClock clock{options.rowsPerBeat, file.ticksPerQuarter};
    const int64_t patternRows = options.patternRows > 0 ? options.patternRows : 16 * clock.rowsPerBeat;

    const TimedEvents timed = TimeEvents(file);
    result.song.tempo = TempoOf(timed);
    result.song.rowsPerBeat = options.rowsPerBeat;
    WarnCount(warnings, timed.tempoChanges, "later tempo changes ignored: the song keeps its first tempo, " +
                                                std::to_string(result.song.tempo) + " BPM");

    ReadEvents read = ReadNotes(file, timed.events, options.library);
    WarnCount(warnings, read.bends, "pitch bends dropped");
    WarnCount(warnings, read.controllers, "controller and channel pressure events dropped");
    WarnCount(warnings, read.programChanges, "later program changes ignored: a channel keeps its first instrument");

    const int64_t songRows = PutOnRows(read.notes, timed.endTick, clock);
    ChannelPresets channelPresets(read, options, presets);
    const Voices placed = PlaceOnVoices(read.notes, channelPresets);
    WarnCount(warnings, placed.outOfRange, "notes outside their instrument's range (stream notes 0 to 127) dropped");
    WarnCount(warnings, placed.tooMany, "notes dropped where a channel holds more than 16 at once");

    const TrackOrder order = OrderTracks(placed.voices);
    std::vector<Column> cells =
        WriteTracks(read.notes, placed.voices, order, songRows, channelPresets, result.song);
    AddPressures(read, placed, order, clock, songRows, cells);
    CutPatterns(cells, songRows, patternRows, result.song);
    return result;
}
