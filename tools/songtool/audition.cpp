/*
 * Turns a list of notes and a preset into a short phrase song, then either renders it to a file or
 * plays it. RunAudition checks the notes and the row count first, so usage errors come out before
 * the preset is read. PhraseSong loads the preset, builds the phrase and wraps its stream as a
 * song source. For playback the player is handed a callback instead of a song, and each call of it
 * reads the preset again as it is then.
 */
#include "tools/songtool/audition.h"

#include "compose/phrase.h"
#include "compose/song_writer.h"
#include "preset/preset.h"
#include "song/stream_validator.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/song_play.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/tool_error.h"

#include <vector>

namespace {

// The phrase on the preset's instrument as it reads now.
SongSource PhraseSong(const std::string& preset, const std::vector<int32_t>& notes, int bpm, int rows)
{
    const PresetRead read = LoadPreset(preset);
    // A preset that does not load is bad data, not a usage error.
    if (!read.ok())
        throw ToolError(ExitBadData, read.error);
    return SongOfFloats(preset, WriteSongStream(BuildPhrase(read.values, notes, bpm, rows)));
}

} // namespace

int RunAudition(const std::string& preset, const AuditionOptions& options)
{
    const NotesRead read = ReadNotes(options.notes);
    if (!read.ok())
        throw ToolError(ExitUsage, "--notes: " + read.error);
    const int32_t count = static_cast<int32_t>(read.notes.size());
    if (count > StreamValidator::MaxPatterns)
        throw ToolError(ExitUsage, "--notes: more than " + std::to_string(StreamValidator::MaxPatterns) + " notes");
    // Without --length each note gets PhraseRowsPerNote rows, so four notes give 4 ×
    // PhraseRowsPerNote rows in all.
    const int32_t rows = options.length ? *options.length : count * PhraseRowsPerNote;
    // An empty split from PhraseNoteRows means the rows cannot give every note its minimum, so the
    // request is refused here, before any preset is read.
    if (PhraseNoteRows(count, rows).empty())
        throw ToolError(ExitUsage, "--length: " + std::to_string(rows) + " rows are too few for " +
                                       std::to_string(count) + " notes of " + std::to_string(PhraseMinRowsPerNote) +
                                       " rows at least");
    if (!options.output.empty()) {
        // Called for its throw alone: an output whose format cannot be told fails as a usage error
        // before the preset is loaded.
        ResolveFormat(options.output, options.format);
        return RenderSong(PhraseSong(preset, read.notes, options.bpm, rows), options.output, options.format,
                          options.threads);
    }

    PlayInput input;
    // The callback captures by reference, so notes, bpm, preset and rows must outlive
    // RunPlayInput, which they do as locals of this call.
    const std::vector<int32_t> notes = read.notes;
    const int bpm = options.bpm;
    input.read = [&](bool) { return PhraseSong(preset, notes, bpm, rows); };
    if (options.watch)
        input.watched = preset;
    input.loop = options.loop;
    // A reloaded song takes effect at the next order position, which in a phrase is the next note.
    input.reloadAtNextOrder = true;
    return RunPlayInput(input, PositionOptions{});
}
