// import-midi and export-midi: songs from and to Standard MIDI Files.

#include "tools/songtool/commands.h"

#include "compose/instrument_rows.h"
#include "compose/midi_import.h"
#include "compose/song_writer.h"
#include "instrument/instrument_parameters.h"
#include "midi/midi_file.h"
#include "preset/preset.h"
#include "playback/playback_session.h"
#include "sequencer/song_event.h"
#include "song/stream_validator.h"
#include "tools/songtool/output_file.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/tool_error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#ifndef TARVELUNE_PRESETS_DIR
#define TARVELUNE_PRESETS_DIR "presets"
#endif

namespace {

// A MIDI file worth reading is far smaller: a long piece is a few hundred kilobytes.
constexpr uint64_t MaxMidiBytes = 64u << 20;

std::vector<uint8_t> ReadMidiBytes(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ToolError(ExitBadData, path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ToolError(ExitBadData, path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > MaxMidiBytes)
            throw ToolError(ExitBadData, path + ": longer than the " + std::to_string(MaxMidiBytes) +
                                             " bytes a MIDI file may have");
    }
    if (in.bad())
        throw ToolError(ExitBadData, path + ": cannot read");
    return bytes;
}

// NAME=VALUE with NAME a whole number in [low, high].
std::pair<int32_t, std::string> Assignment(const std::string& text, const char* option, int32_t low, int32_t high)
{
    const size_t equals = text.find('=');
    const std::string number = text.substr(0, equals);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(number.c_str(), &end, 10);
    if (equals == std::string::npos || equals + 1 == text.size() || number.empty() || *end != '\0' || errno != 0 ||
        value < low || value > high)
        throw ToolError(ExitUsage, std::string(option) + " " + text + ": give N=PRESET with N from " +
                                       std::to_string(low) + " to " + std::to_string(high));
    return {static_cast<int32_t>(value), text.substr(equals + 1)};
}

std::string PresetPath(const std::string& name)
{
    if (name.find('/') != std::string::npos || (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0))
        return name;
    return (std::filesystem::path(PresetDirectory()) / (name + ".toml")).string();
}

// The library's presets by name, each as its row; those that do not read are left out.
std::map<std::string, std::vector<float>> LibraryPresets()
{
    std::map<std::string, std::vector<float>> library;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PresetDirectory(), error)) {
        if (entry.path().extension() != ".toml")
            continue;
        const PresetRead read = LoadPreset(entry.path().string());
        if (read.ok())
            library.emplace(entry.path().stem().string(), read.values);
    }
    return library;
}

void WriteBytes(const std::string& output, const void* data, size_t size)
{
    OutputFile out(output, false);
    out.write(data, size);
    out.commit();
}

} // namespace

std::string PresetDirectory()
{
    const char* given = std::getenv("TARVELUNE_PRESETS");
    return given != nullptr && *given != '\0' ? given : TARVELUNE_PRESETS_DIR;
}

int RunImportMidi(const std::string& input, const std::string& output, const MidiImportArguments& arguments)
{
    MidiImportOptions options;
    options.rowsPerBeat = arguments.rowsPerBeat;
    for (const std::string& given : arguments.instruments)
        options.instruments[Assignment(given, "--instrument", 1, 16).first] = Assignment(given, "--instrument", 1, 16).second;
    for (const std::string& given : arguments.drums)
        options.drums[Assignment(given, "--drums", 0, 127).first] = Assignment(given, "--drums", 0, 127).second;
    const std::map<std::string, std::vector<float>> library = LibraryPresets();
    for (const auto& preset : library)
        options.library.insert(preset.first);

    const std::vector<uint8_t> bytes = ReadMidiBytes(input);
    const MadeFile made = ImportMidiStream(bytes.data(), bytes.size(), input, options,
                                           [](const std::string& name) { return LoadPreset(PresetPath(name)); });
    if (!made.ok())
        throw ToolError(ExitBadData, made.error);
    for (const std::string& warning : made.warnings)
        Warn(warning);
    WriteBytes(output, made.bytes.data(), made.bytes.size());
    return ExitOk;
}

int RunExportMidi(const std::string& stream, const std::string& output)
{
    const SongSource source = OpenSong(stream);
    PlaybackSession session;
    LoadSong(session, source);
    WarnIfCut(session, source);
    const CompiledSong& song = session.player().song();

    // Ticks in quarters of a row: every row, and an arpeggio's steps, fall on a tick.
    const int64_t rowsPerBeat = source.figures.rowsPerBeat;
    int64_t factor = 4;
    while (factor > 1 && rowsPerBeat * factor > 0x7FFF)
        factor /= 2;
    if (rowsPerBeat < 1 || rowsPerBeat * factor > 0x7FFF)
        throw ToolError(ExitBadData, source.name + ": " + std::to_string(rowsPerBeat) +
                                         " rows per beat are more ticks per quarter than a MIDI file holds");
    const int64_t samplesPerRow = song.samplesPerRow();
    const auto tickOf = [&](int64_t sample) { return (2 * sample * factor + samplesPerRow) / (2 * samplesPerRow); };

    MidiFile file;
    file.format = 1;
    file.ticksPerQuarter = static_cast<int>(rowsPerBeat * factor);
    const std::vector<std::vector<float>> rows = InstrumentRows(source.data);
    const std::map<std::string, std::vector<float>> library = LibraryPresets();
    file.tracks.resize(rows.size() + 1);
    MidiEvent tempo;
    tempo.status = MidiMeta;
    tempo.data1 = MidiMetaTempo;
    tempo.tempo = static_cast<uint32_t>(std::clamp(std::lround(60e6 / std::max(source.figures.tempo, 1)), 1L, 0xFFFFFFL));
    file.tracks[0].events.push_back(tempo);
    std::vector<int32_t> octave(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        MidiTrack& track = file.tracks[i + 1];
        track.name = "instrument " + std::to_string(i);
        for (const auto& preset : library)
            if (preset.second == rows[i])
                track.name = preset.first;
        octave[i] = FirstOscillatorOctave(rows[i]);
    }
    if (rows.size() > 15)
        Warn(source.name + ": " + std::to_string(rows.size()) + " instruments; those past the 15th share channels");

    // Each voice's sounding key, -1 for none; a note ends where the next starts or is released.
    std::vector<int32_t> sounding(rows.size(), -1);
    std::vector<int32_t> lastKey(rows.size(), -1);
    int64_t dropped = 0;
    int64_t end = 0;
    for (int32_t i = 0; i < song.eventCount(); ++i) {
        const SongEvent& e = song.events()[i];
        const int64_t tick = tickOf(e.sampleTime);
        end = std::max(end, tick);
        if (e.kind != EventKind::NoteOn && e.kind != EventKind::NoteOff && e.kind != EventKind::SetVelocity)
            continue;
        if (e.instrument < 0 || static_cast<size_t>(e.instrument) >= rows.size())
            continue;
        const size_t v = static_cast<size_t>(e.instrument);
        const uint8_t channel = static_cast<uint8_t>(v % 15 < 9 ? v % 15 : v % 15 + 1);
        std::vector<MidiEvent>& events = file.tracks[v + 1].events;
        const auto level = [](float velocity, int32_t low) {
            return static_cast<uint8_t>(std::clamp<long>(std::lround(velocity * 128.0f), low, 127));
        };
        if (e.kind == EventKind::SetVelocity) {
            if (sounding[v] >= 0)
                events.push_back({tick, static_cast<uint8_t>(MidiKeyPressure | channel), static_cast<uint8_t>(sounding[v]),
                                  level(e.velocity, 0), 0});
            continue;
        }
        // A release with nothing sounding still releases the voice again: its last key's.
        const int32_t released = e.kind == EventKind::NoteOff && sounding[v] < 0 ? lastKey[v] : sounding[v];
        if (released >= 0)
            events.push_back({tick, static_cast<uint8_t>(MidiNoteOff | channel), static_cast<uint8_t>(released), 0, 0});
        sounding[v] = -1;
        if (e.kind == EventKind::NoteOn) {
            const int64_t key = static_cast<int64_t>(e.note) + 12 + 12 * (static_cast<int64_t>(octave[v]) - 4);
            if (key < 0 || key > 127) {
                ++dropped;
                continue;
            }
            sounding[v] = static_cast<int32_t>(key);
            lastKey[v] = sounding[v];
            events.push_back({tick, static_cast<uint8_t>(MidiNoteOn | channel), static_cast<uint8_t>(key),
                              level(e.velocity, 1), 0});
        }
    }
    for (size_t v = 0; v < rows.size(); ++v)
        if (sounding[v] >= 0) {
            const uint8_t channel = static_cast<uint8_t>(v % 15 < 9 ? v % 15 : v % 15 + 1);
            file.tracks[v + 1].events.push_back({end, static_cast<uint8_t>(MidiNoteOff | channel),
                                                 static_cast<uint8_t>(sounding[v]), 0, 0});
        }
    for (MidiTrack& track : file.tracks)
        track.endTick = end;
    if (dropped > 0)
        Warn(source.name + ": " + std::to_string(dropped) + " notes outside MIDI's keys 0 to 127 dropped");
    const std::vector<uint8_t> bytes = WriteMidi(file);
    WriteBytes(output, bytes.data(), bytes.size());
    return ExitOk;
}
