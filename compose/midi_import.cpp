/*
 * Runs the MIDI import steps in a fixed order and wraps the result as stream bytes. ImportMidi
 * times events, reads notes, puts them on rows, places them on voices, orders tracks, writes cells
 * and pressures, and cuts patterns, stopping at the first step that sets an error;
 * ImportMidiStream parses the bytes first and validates the written stream last.
 */
#include "compose/midi_import.h"

#include "song/song_pack.h"
#include "song/stream_validator.h"

namespace {

void WarnCount(std::vector<std::string>& warnings, int64_t count, const std::string& what)
{
    // A zero count adds no line.
    if (count > 0)
        warnings.push_back(std::to_string(count) + " " + what);
}

// A refusal starts a fresh result holding only the error, so warnings gathered before it are not
// passed on.
MidiImport Refused(std::string error)
{
    MidiImport result;
    result.error = std::move(error);
    return result;
}

} // namespace

MidiImport ImportMidi(const MidiFile& file, const MidiImportOptions& options, const PresetSource& presets)
{
    using namespace midi_import;
    MidiImport result;
    std::vector<std::string>& warnings = result.warnings;
    std::string error;
    const RowClock clock{options.rowsPerBeat, file.ticksPerQuarter};
    // With no pattern length given, patterns span 16 beats: 4 rows per beat makes 64-row patterns.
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

    // Notes need rows before placement, which compares rows to find free voices.
    const int64_t songRows = PutOnRows(read.notes, timed.endTick, clock, error);
    if (!error.empty())
        return Refused(error);
    ChannelPresets channelPresets(read, options, presets);
    // Presets are read while notes are placed, so a preset error can only be checked after
    // placement.
    const Voices placed = PlaceOnVoices(read.notes, channelPresets);
    if (!channelPresets.error().empty())
        return Refused(channelPresets.error());
    WarnCount(warnings, placed.outOfRange, "notes outside their instrument's range (stream notes 0 to 127) dropped");
    WarnCount(warnings, placed.tooMany, "notes dropped where a channel holds more than 16 at once");

    const TrackOrder order = OrderTracks(placed.voices, error);
    if (!error.empty())
        return Refused(error);
    std::vector<Column> cells =
        WriteTracks(read.notes, placed.voices, order, songRows, channelPresets, result.song);
    // Needs the track order and the written cells, as it changes velocities in those cells or adds
    // velocity-only ones.
    AddPressures(read, placed, order, clock, songRows, cells);
    CutPatterns(cells, songRows, patternRows, result.song, error);
    if (!error.empty())
        return Refused(error);
    return result;
}

MadeFile ImportMidiStream(const uint8_t* bytes, size_t size, const std::string& name,
                          const MidiImportOptions& options, const PresetSource& presets)
{
    const MidiRead read = ReadMidi(bytes, size);
    if (!read.ok())
        return Failed(Named(name, read.error));
    const MidiImport imported = ImportMidi(read.file, options, presets);
    if (!imported.ok())
        return Failed(imported.error);
    const std::vector<float> stream = WriteSongStream(imported.song);
    StreamValidator validator;
    // A song every step accepted can still be refused here by the validator.
    if (!validator.validate(stream.data(), static_cast<uint32_t>(stream.size())))
        return Failed(Named(name, std::string("the song it makes cannot be a stream: ") + validator.message()));
    MadeFile made;
    made.bytes = StreamBytes(stream.data(), static_cast<uint32_t>(stream.size()));
    for (const std::string& warning : imported.warnings)
        made.warnings.push_back(Named(name, warning));
    return made;
}
