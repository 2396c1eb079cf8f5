#pragma once

#include <optional>
#include <string>
#include <vector>

struct SongSource;

// A --from/--to pair as given; either may be absent.
struct PositionOptions {
    std::optional<std::string> from;
    std::optional<std::string> to;
};

// Each returns the exit code or throws ToolError. An empty stream path means
// the embedded song.
// threads: the threads a render spreads the voices over (at least 1, and
// no more than the song has voices are used; the output is the same bit for
// bit whatever the number).
int RunRender(const std::string& stream, const std::string& output, const std::string& format,
              const PositionOptions& positions, int threads);
// Renders a song read or built elsewhere, whole, as render does.
int RenderSong(const SongSource& source, const std::string& output, const std::string& format, int threads);
// levels: also render the song and print its loudness and levels.
int RunInfo(const std::string& stream, bool levels);
int RunEvents(const std::string& stream);
int RunExport(const std::string& stream, const std::string& output);
int RunCheck(const std::string& stream);
// Prints each instrument of the stream as a preset or, with a directory,
// writes one preset file per instrument into it (instrument-N.toml).
int RunInstruments(const std::string& stream, const std::string& directory);
// Times renders on one thread and, when threads is above 1 (and the song has
// more than one voice), as many on threads threads, alternately.
int RunBench(const std::string& stream, int renders, int threads);

// The format render would write for a path and an optional --format; throws
// ToolError(ExitUsage) when neither names one.
std::string ResolveFormat(const std::string& output, const std::string& format);

// import-midi's options as given on the command line.
struct MidiImportArguments {
    int rowsPerBeat = 8;
    std::vector<std::string> instruments;   // CHANNEL=PRESET
    std::vector<std::string> drums;         // NOTE=PRESET
};
// Writes the song of a MIDI file as a stream; nothing when the file is malformed.
int RunImportMidi(const std::string& input, const std::string& output, const MidiImportArguments& arguments);
// Writes a stream's notes as a format-1 MIDI file: a tempo track, then one
// track per instrument, named after the library preset it is, if any.
int RunExportMidi(const std::string& stream, const std::string& output);
// Where presets named without a path are found: $TARVELUNE_PRESETS, else the
// directory built in (the source tree's presets/ unless configured otherwise).
std::string PresetDirectory();
