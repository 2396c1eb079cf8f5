// A small hand-written song that stands in until the real one is composed:
// two instruments, two tracks, two patterns of 16 rows and three order
// entries, six seconds at 120 beats per minute and 4 rows per beat.
#include "song/song_stream.h"

const float SongStream[] = {
    // tempo, rows per beat, third timing value
    120, 4, 4,

    // instruments
    2,
    // 0: bass. Saw over a square an octave down, low-pass with some resonance,
    // a plucked amplitude envelope.
    34,
    0.6f, 0.4f, 1.0f, 0.5f,         // osc 1: level, octave 3, saw, phase 0
    0.4f, 0.3f, 0.8f, 0.5f,         // osc 2: level, octave 2, square, phase 0
    0.0f, 0.0f, 0.0f,               // add, no noise
    0.0f, 0.005f, 0.25f, 0.5f, 0.08f, 0.0f, 0.45f,  // amp: scale, a, d, s, r, start, peak
    0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f,       // pitch: flat
    0.5f, 0.04f, 0.3f,              // low-pass, cutoff, resonance
    0.0f,                           // no distortion
    0.0f, 0.5f, 0.2f, 0.1f, 0.1f,   // equaliser off
    // 1: lead. Triangle with a sine an octave above, a breath of noise, a
    // short pitch blip at the attack, equaliser on.
    34,
    0.5f, 0.5f, 0.5f, 0.5f,         // osc 1: level, octave 4, triangle, phase 0
    0.3f, 0.6f, 0.0f, 0.5f,         // osc 2: level, octave 5, sine, phase 0
    0.0f, 0.05f, 0.0f,              // add, noise level, noise added
    0.0f, 0.01f, 0.3f, 0.4f, 0.3f, 0.0f, 0.4f,      // amp: scale, a, d, s, r, start, peak
    0.0f, 0.0f, 0.05f, 0.5f, 0.0f, 0.5f, 0.52f,     // pitch: one semitone blip
    0.5f, 0.2f, 0.2f,               // low-pass, cutoff, resonance
    0.0f,                           // no distortion
    0.6f, 0.25f, 0.2f, 0.12f, 0.1f, // equaliser on, splits, low and mid gain

    // tracks
    2,
    // track 0: routed; slot 0 drives the cutoff, slot 1 the resonance
    1, 0, 26, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // track 1: no routing
    0,

    // patterns
    2,
    // pattern 0
    16,
    // track 0: one curve opening the bass filter over the pattern
    1, 1,
    0, 1, 16, 2, 0, 0.02f, 15, 0.15f,
    5,
    0, 33, 0, -1, -1,
    4, 33, 0, -1, -1,
    8, 36, 0, 100, -1,
    12, 31, 0, -1, -1,
    14, -2, -1, -1, -1,             // release
    // track 1: no curves
    0,
    5,
    0, 57, 1, 100, -1,
    4, 60, 1, -1, -1,
    8, 64, 1, 80, 0, 0x37,          // arpeggio: up 3, up 7
    12, -1, -1, 48, -1,             // quieter
    15, -2, -1, -1, -1,             // release
    // pattern 1
    16,
    // track 0: a step curve on the resonance
    1, 1,
    1, 0, 16, 2, 0, 0.2f, 8, 0.6f,
    4,
    0, 29, 0, -1, -1,
    6, 29, 0, 90, -1,
    8, 36, 0, -1, -1,
    12, 31, 0, -1, -1,
    // track 1: a present flag with no curves
    1, 0,
    4,
    0, 65, 1, 110, -1,
    6, 64, 1, -1, -1,
    8, 62, 1, -1, -1,
    12, 60, 1, 90, -1,

    // order list
    3,
    0, 1, 0,
};

const uint32_t SongStreamFloats = sizeof(SongStream) / sizeof(SongStream[0]);
