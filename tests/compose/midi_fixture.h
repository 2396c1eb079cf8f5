#pragma once

#include "midi/midi_file.h"

#include <cstdint>
#include <utility>
#include <vector>

// Small MIDI files made in a test: events by tick and status, one track.

inline MidiEvent Event(int64_t tick, int status, int data1, int data2 = 0)
{
    return {tick, static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2), 0};
}

inline MidiEvent Tempo(int64_t tick, uint32_t microseconds) { return {tick, 0xFF, MidiMetaTempo, 0, microseconds}; }

// One track, 8 ticks a quarter: a tick is a row at one row per beat times 8.
inline MidiFile OneTrack(std::vector<MidiEvent> events, int64_t end, int ticksPerQuarter = 8)
{
    MidiFile file;
    file.ticksPerQuarter = ticksPerQuarter;
    file.tracks.resize(1);
    file.tracks[0].events = std::move(events);
    file.tracks[0].endTick = end;
    return file;
}
