// songtool: renders, plays, inspects, exports and checks song streams outside the player, and
// lists their instruments as presets.

#include "dsp/flush_denormals.h"
#include "parallel/voice_threads.h"
#include "tools/songtool/audition.h"
#include "tools/songtool/commands.h"
#include "tools/songtool/song_pack_command.h"
#include "tools/songtool/song_play.h"
#include "tools/songtool/tool_error.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace {

// One line on standard error, however many the message had.
int Report(int code, std::string message)
{
    // Newlines and carriage returns become spaces so a multi-line exception message stays one
    // line; trailing spaces are then trimmed.
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!message.empty() && message.back() == ' ')
        message.pop_back();
    // An empty message prints nothing: FinishStandardOutput throws one for a reader that closed
    // the pipe, where only the exit code matters.
    if (!message.empty())
        std::fprintf(stderr, "songtool: %s\n", message.c_str());
    return code;
}

} // namespace

// Parses the command line with CLI11, then runs the one subcommand given. Options shared by
// several subcommands, such as stream, output, format, threads and positions, are single variables
// bound by each of them; that works because exactly one subcommand is parsed. Parse errors and the
// errors commands throw both end as one songtool: line on standard error and an exit code.
int main(int argc, char** argv)
{
    // Every command that renders does so on this thread, as the player's
    // writer does: denormals flushed, so a render matches the player's. The
    // threads that share its voices compute under this thread's setting.
    const FlushDenormals flush;
    // A closed pipe is reported as a write error (exit 1), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file size limit: the write fails and the partial file is removed.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{"Renders, inspects, exports and checks tarvelune song streams, makes players that carry them, "
                 "and lists their instruments as presets. STREAM is a file of little-endian 32-bit floats, or "
                 "a player or page made by pack (the song it carries); where it is omitted, the song built into the "
                 "program is used.",
                 "songtool"};
    // Exactly one subcommand: CLI11 makes none or several a parse error.
    app.require_subcommand(1);

    std::string stream;
    std::string output;
    std::string format;
    int renders = 5;
    // Defaults to the hardware thread count, and the help text shows that number as found on this
    // machine.
    int threads = VoiceThreads::HardwareThreads();
    const std::string threadsHelp = "threads to spread the voices over, at least 1; no more are used than the song "
                                    "has voices (default: all cores, here " + std::to_string(threads) + ")";
    PositionOptions positions;
    const std::string positionHelp = " POS: an order position (0-based, as info lists them) or a time M:SS or M:SS.s";
    const std::string streamHelp = "song stream file (default: the embedded song)";

    CLI::App* render = app.add_subcommand("render", "Render the song as the player outputs it");
    render->add_option("STREAM", stream, streamHelp);
    render->add_option("-o,--output", output, "output file, or - for standard output")->required();
    // Limited to the four names ResolveFormat accepts, so a given format passes through it
    // unchanged.
    render->add_option("--format", format, "wav, flac (16-bit stereo, 44,100 Hz), s16 (raw little-endian "
                                           "16-bit frames) or f32 (raw floats before conversion); default: "
                                           "from the output's extension")
        ->check(CLI::IsMember({"wav", "flac", "s16", "f32"}));
    // positions is bound by both render and play; only the one parsed uses it.
    render->add_option("--from", positions.from, "start at POS (an order position from its start)." + positionHelp);
    render->add_option("--to", positions.to, "stop at POS (an order position at its end)." + positionHelp);
    // The bound check limits --threads to 1 through 1024 before UsefulThreads narrows it to the
    // song's voices.
    render->add_option("--threads", threads, threadsHelp + "; the output is the same whatever the number")
        ->check(CLI::Range(1, 1024));

    bool watch = false;
    CLI::App* play = app.add_subcommand("play", "Play the song through the default audio output. On a terminal: a "
                                                "status line; space pauses, left and right arrows jump to the "
                                                "previous and next order position, q or Esc quits");
    play->add_option("STREAM", stream, streamHelp);
    play->add_option("--from", positions.from, "start at POS (an order position from its start)." + positionHelp);
    play->add_option("--to", positions.to, "stop at POS (an order position at its end)." + positionHelp);
    // watch is play's only flag; audition has its own in AuditionOptions.
    play->add_flag("--watch", watch, "when the STREAM file changes, check it and go on playing the new song from "
                                     "the same order position");

    CLI::App* info = app.add_subcommand("info", "Print the song's figures as key: value lines");
    info->add_option("STREAM", stream, streamHelp);
    bool levels = false;
    info->add_flag("--levels", levels, "also render the song and print its loudness (EBU R128), peaks, clipped "
                                       "samples and the RMS level of each order position");

    CLI::App* events = app.add_subcommand("events", "List the compiled events, one per line");
    events->add_option("STREAM", stream, streamHelp);

    CLI::App* exportSong = app.add_subcommand("export", "Write the song as little-endian 32-bit floats: the "
                                                        "embedded one, or the one a packed player carries, as it was packed");
    exportSong->add_option("STREAM", stream, streamHelp);
    exportSong->add_option("-o,--output", output, "output file, or - for standard output")->required();

    PackOptions packing;
    // The pack options are bound straight into PackOptions; only titleGiven is set after parsing.
    CLI::App* pack = app.add_subcommand("pack", "Write a player program that plays the song when run: a copy of the "
                                                "built player for the platform with the song appended (for the web, "
                                                "a copy of the player page with the song written into it)");
    pack->add_option("STREAM", packing.stream, streamHelp);
    pack->add_option("-o,--output", packing.output, "the program (or page) to write")->required();
    pack->add_option("--platform", packing.platform, "windows32, windows64, linux or web (default: windows32 for an "
                                                     "output ending in .exe, web for one ending in .html, otherwise "
                                                     "linux)");
    pack->add_option("--title", packing.title, "console (or page) title the player shows (printable ASCII, at most "
                                               "250 characters; default: the player's own)");
    pack->add_option("--player", packing.player, "the player to copy (default: the one beside songtool)");

    CLI::App* check = app.add_subcommand("check", "Validate a stream; prints ok when it is well formed");
    // check alone requires STREAM, so the embedded song is not checked by default.
    check->add_option("STREAM", stream, "song stream file")->required();

    std::string presetDirectory;
    CLI::App* instruments = app.add_subcommand(
        "instruments", "List the song's instruments as presets: each parameter in its unit (waveforms and modes by "
                       "name, Hz, seconds, semitones, gain), exact to the float");
    instruments->add_option("STREAM", stream, streamHelp);
    instruments->add_option("--write", presetDirectory, "write one preset per instrument into DIR (made if missing) "
                                                        "as instrument-N.toml instead of listing them")
        ->option_text("DIR");

    MidiImportArguments midi;
    std::string midiInput;
    CLI::App* importMidi = app.add_subcommand(
        "import-midi", "Make a song stream of a Standard MIDI File (format 0 or 1): its first tempo, notes to the "
                       "nearest row, one instrument per channel and per drum sound of channel 10");
    importMidi->add_option("FILE", midiInput, "MIDI file")->required();
    importMidi->add_option("-o,--output", output, "output stream, or - for standard output")->required();
    // Rows per beat are limited to 1 through 64.
    importMidi->add_option("--rows-per-beat", midi.rowsPerBeat, "rows per beat (default 8)")->check(CLI::Range(1, 64));
    // Repeatable options: each --instrument or --drums given adds one CHANNEL=PRESET or
    // NOTE=PRESET text to the vector.
    importMidi->add_option("--instrument", midi.instruments, "CHANNEL=PRESET: the preset channel 1 ... 16 plays "
                                                             "(a library name or a .toml file)");
    importMidi->add_option("--drums", midi.drums, "NOTE=PRESET: the preset drum note NOTE of channel 10 plays");

    CLI::App* exportMidi = app.add_subcommand("export-midi", "Write the song's notes as a Standard MIDI File: a "
                                                             "tempo track and one track per instrument");
    exportMidi->add_option("STREAM", stream, streamHelp);
    exportMidi->add_option("-o,--output", output, "output MIDI file, or - for standard output")->required();

    CLI::App* bench = app.add_subcommand("bench", "Render the whole song N times in memory and time it, on one "
                                                  "thread and on all cores");
    bench->add_option("STREAM", stream, streamHelp);
    // At least one render, so RunBench always has a single-thread time for its median.
    bench->add_option("-n", renders, "number of renders (default 5)")->check(CLI::Range(1, 100000));
    bench->add_option("--threads", threads, threadsHelp + "; 1 times one thread only, more also times the "
                                                          "renders on that many, alternately")
        ->check(CLI::Range(1, 1024));

    std::string preset;
    AuditionOptions audition;
    // Copied before parsing, so it holds the hardware default; audition has no --threads option,
    // so this value reaches RenderSong whenever audition renders.
    audition.threads = threads;
    CLI::App* auditionCommand = app.add_subcommand(
        "audition", "Play a phrase on one instrument, from a preset, as play plays a song (status line, keys; an "
                    "order position is a note), or render it with -o as render renders a song");
    auditionCommand->add_option("PRESET", preset, "preset file (as instruments writes them)")->required();
    // The help text quotes the default notes from the struct itself.
    auditionCommand->add_option("--notes", audition.notes, "the notes, one after another: a letter A to G, # or b, "
                                                           "an octave 0 to 9; A4 is the stream's note 57, 440 Hz "
                                                           "with the octave setting at 4, C0 is 0 (default: \"" +
                                                               audition.notes + "\")");
    auditionCommand->add_option("--bpm", audition.bpm, "beats per minute, of 4 rows each (default 120)")
        ->check(CLI::Range(20, 999));
    // Left empty unless given, in which case RunAudition falls back to PhraseRowsPerNote rows a
    // note.
    auditionCommand->add_option("--length", audition.length, "rows in all, shared evenly by the notes, each "
                                                             "released a quarter before its end (default: 8 a note)")
        ->check(CLI::Range(1, 4096))
        ->option_text("ROWS");
    auditionCommand->add_flag("--loop", audition.loop, "play the phrase again and again until q");
    auditionCommand->add_flag("--watch", audition.watch, "when the PRESET file changes, read it again: the new "
                                                         "sound plays from the next note not yet rendered; a "
                                                         "preset that does not read leaves the old one playing");
    auditionCommand->add_option("-o,--output", audition.output, "render the phrase to this file, or - for standard "
                                                                "output, instead of playing it");
    auditionCommand->add_option("--format", audition.format, "as render's --format")
        ->check(CLI::IsMember({"wav", "flac", "s16", "f32"}));

    // Help requests and other parse outcomes with exit code 0 go through app.exit, which prints
    // what CLI11 prints for them; a real parse error becomes one songtool: line with the usage
    // exit code.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        return Report(ExitUsage, e.what());
    }

    // Each parsed subcommand dispatches to its runner, whose return value is the exit code;
    // failures come back as exceptions, mapped to exit codes below.
    try {
        if (render->parsed())
            return RunRender(stream, output, format, positions, threads);
        if (play->parsed())
            return RunPlay(stream, positions, watch);
        if (info->parsed())
            return RunInfo(stream, levels);
        if (events->parsed())
            return RunEvents(stream);
        if (exportSong->parsed())
            return RunExport(stream, output);
        if (pack->parsed()) {
            // Recorded apart from the title so RunPack can tell a --title given, even an empty
            // one, from one left out.
            packing.titleGiven = pack->count("--title") > 0;
            return RunPack(packing);
        }
        if (check->parsed())
            return RunCheck(stream);
        if (instruments->parsed())
            return RunInstruments(stream, presetDirectory);
        if (bench->parsed())
            return RunBench(stream, renders, threads);
        if (auditionCommand->parsed())
            return RunAudition(preset, audition);
        if (importMidi->parsed())
            return RunImportMidi(midiInput, output, midi);
        if (exportMidi->parsed())
            return RunExportMidi(stream, output);
    } catch (const ToolError& e) {
        // A ToolError carries its own exit code, usage or bad data.
        return Report(e.exitCode(), e.what());
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, from which bad_alloc derives, so memory exhaustion gets
        // its own message.
        return Report(ExitBadData, "out of memory");
    } catch (const std::exception& e) {
        return Report(ExitBadData, e.what());
    }
    // The fallback when none of the subcommands above was parsed.
    return Report(ExitUsage, "no command given");
}
