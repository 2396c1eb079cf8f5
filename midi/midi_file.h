#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Standard MIDI Files, format 0 and 1: what songtool brings in and writes
// out. Only what a song can use is kept: channel messages, tempo and the
// track name. SysEx and every other meta event are skipped by their length.

// A channel message's kind, the status byte's high nibble (its low one is
// the channel).
constexpr uint8_t MidiNoteOff = 0x80;
constexpr uint8_t MidiNoteOn = 0x90;          // velocity 0 releases the key, as a note off does
constexpr uint8_t MidiKeyPressure = 0xA0;     // polyphonic aftertouch: a key's pressure
constexpr uint8_t MidiController = 0xB0;
constexpr uint8_t MidiProgramChange = 0xC0;   // one data byte
constexpr uint8_t MidiChannelPressure = 0xD0; // one data byte
constexpr uint8_t MidiPitchBend = 0xE0;
// The statuses of a file's other events, each followed by a length.
constexpr uint8_t MidiSysEx = 0xF0;
constexpr uint8_t MidiSysExEscape = 0xF7;
constexpr uint8_t MidiMeta = 0xFF;            // then the meta type
// The meta types kept or used.
constexpr uint8_t MidiMetaTrackName = 0x03;
constexpr uint8_t MidiMetaEndOfTrack = 0x2F;
constexpr uint8_t MidiMetaTempo = 0x51;       // three bytes: microseconds per quarter

// One event, at its absolute tick in its track. A channel message keeps its
// status (kind and channel) and data bytes; a tempo change is status
// MidiMeta, data1 MidiMetaTempo, with tempo.
struct MidiEvent {
    int64_t tick = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint32_t tempo = 0;

    int channel() const { return status & 0x0F; }
    int kind() const { return status & 0xF0; }
};

struct MidiTrack {
    std::string name;            // the first track name meta event's text
    int64_t endTick = 0;         // tick of the end-of-track event
    std::vector<MidiEvent> events;   // in file order, ticks rising
};

struct MidiFile {
    int format = 1;
    int ticksPerQuarter = 480;
    std::vector<MidiTrack> tracks;
};

// What reading gives: the file, or why it could not be read as
// "byte OFFSET: what is wrong" on one line.
struct MidiRead {
    MidiFile file;
    std::string error;

    bool ok() const { return error.empty(); }
};

// Reads a whole file's bytes. Every fault is reported, never skipped over:
// a header that is not one, a chunk running past the end, a running status
// with no status before it, an event cut short, a variable-length quantity
// over four bytes, a track without its end, zero ticks per quarter.
MidiRead ReadMidi(const uint8_t* data, size_t size);

// A format-1 file (format 0 with a single track) of the tracks as they are:
// each event with its status written out, the name first when not empty, the
// end of track at endTick (or the last event when that is later). Events must
// be in rising tick order.
std::vector<uint8_t> WriteMidi(const MidiFile& file);
