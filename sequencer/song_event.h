#pragma once

#include <cstdint>

struct EventKind {
    enum : int32_t {
        NoteOff = 1,
        NoteOn = 2,
        SetVelocity = 3,
        RowMarker = 5,
        PatternMarker = 6,
        EndOfSong = 8,
    };
};

// Capacity of the event list; an event offered to a full list is dropped.
constexpr int32_t MaxEvents = 15000;

// One scheduled action of the compiled song, stamped with the absolute sample
// at which it takes effect. Only the fields its kind uses are set; the rest
// stay 0.
struct SongEvent {
    int32_t sampleTime = 0;
    int32_t kind = 0;
    int32_t note = 0;        // NoteOn
    int32_t instrument = 0;  // NoteOn, NoteOff, SetVelocity
    float velocity = 0.0f;   // NoteOn, SetVelocity
    int32_t row = 0;         // RowMarker
    int32_t pattern = 0;     // PatternMarker
};
