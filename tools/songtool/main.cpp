// songtool: renders, plays, inspects, exports and checks song streams outside the player, and
// lists their instruments as presets.

#include "dsp/flush_denormals.h"
#include "parallel/voice_threads.h"
#include "tools/songtool/commands.h"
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
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!message.empty() && message.back() == ' ')
        message.pop_back();
    if (!message.empty())
        std::fprintf(stderr, "songtool: %s\n", message.c_str());
    return code;
}

} // namespace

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

    CLI::App app{"Renders, inspects, exports and checks tarvelune song streams, and lists their instruments as "
                 "presets. STREAM is a file of "
                 "little-endian 32-bit floats; where it is omitted, the song built into the program is used.",
                 "songtool"};
    app.require_subcommand(1);

    std::string stream;
    std::string output;
    std::string format;
    int renders = 5;
    int threads = VoiceThreads::HardwareThreads();
    const std::string threadsHelp = "threads to spread the voices over, at least 1; no more are used than the song "
                                    "has voices (default: all cores, here " + std::to_string(threads) + ")";
    PositionOptions positions;
    const std::string positionHelp = " POS: an order position (0-based, as info lists them) or a time M:SS or M:SS.s";
    const std::string streamHelp = "song stream file (default: the embedded song)";

    CLI::App* render = app.add_subcommand("render", "Render the song as the player outputs it");
    render->add_option("STREAM", stream, streamHelp);
    render->add_option("-o,--output", output, "output file, or - for standard output")->required();
    render->add_option("--format", format, "wav, flac (16-bit stereo, 44,100 Hz), s16 (raw little-endian "
                                           "16-bit frames) or f32 (raw floats before conversion); default: "
                                           "from the output's extension")
        ->check(CLI::IsMember({"wav", "flac", "s16", "f32"}));
    render->add_option("--from", positions.from, "start at POS (an order position from its start)." + positionHelp);
    render->add_option("--to", positions.to, "stop at POS (an order position at its end)." + positionHelp);
    render->add_option("--threads", threads, threadsHelp + "; the output is the same whatever the number")
        ->check(CLI::Range(1, 1024));

    bool watch = false;
    CLI::App* play = app.add_subcommand("play", "Play the song through the default audio output. On a terminal: a "
                                                "status line; space pauses, left and right arrows jump to the "
                                                "previous and next order position, q or Esc quits");
    play->add_option("STREAM", stream, streamHelp);
    play->add_option("--from", positions.from, "start at POS (an order position from its start)." + positionHelp);
    play->add_option("--to", positions.to, "stop at POS (an order position at its end)." + positionHelp);
    play->add_flag("--watch", watch, "when the STREAM file changes, check it and go on playing the new song from "
                                     "the same order position");

    CLI::App* info = app.add_subcommand("info", "Print the song's figures as key: value lines");
    info->add_option("STREAM", stream, streamHelp);
    bool levels = false;
    info->add_flag("--levels", levels, "also render the song and print its loudness (EBU R128), peaks, clipped "
                                       "samples and the RMS level of each order position");

    CLI::App* events = app.add_subcommand("events", "List the compiled events, one per line");
    events->add_option("STREAM", stream, streamHelp);

    CLI::App* exportSong = app.add_subcommand("export", "Write the embedded song as little-endian 32-bit floats");
    exportSong->add_option("-o,--output", output, "output file, or - for standard output")->required();

    CLI::App* check = app.add_subcommand("check", "Validate a stream; prints ok when it is well formed");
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
    importMidi->add_option("--rows-per-beat", midi.rowsPerBeat, "rows per beat (default 8)")->check(CLI::Range(1, 64));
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
    bench->add_option("-n", renders, "number of renders (default 5)")->check(CLI::Range(1, 100000));
    bench->add_option("--threads", threads, threadsHelp + "; 1 times one thread only, more also times the "
                                                          "renders on that many, alternately")
        ->check(CLI::Range(1, 1024));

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
            return RunExport(output);
        if (check->parsed())
            return RunCheck(stream);
        if (instruments->parsed())
            return RunInstruments(stream, presetDirectory);
        if (bench->parsed())
            return RunBench(stream, renders, threads);
        if (importMidi->parsed())
            return RunImportMidi(midiInput, output, midi);
        if (exportMidi->parsed())
            return RunExportMidi(stream, output);
    } catch (const ToolError& e) {
        return Report(e.exitCode(), e.what());
    } catch (const std::bad_alloc&) {
        return Report(ExitBadData, "out of memory");
    } catch (const std::exception& e) {
        return Report(ExitBadData, e.what());
    }
    return Report(ExitUsage, "no command given");
}
