#pragma once

#include "tests/song/stream_builder.h"

#include <cstdint>
#include <vector>

// Samples per row at 130 beats per minute and 8 rows per beat, the tempo of
// these tests' songs.
constexpr int32_t R = 2544;

// Songs without routing or curves, for tests of the compiler and of playback.
struct CellSpec {
    float row = 0, note = -1, instrument = -1, velocity = -1, effect = -1, effectParam = 0;
};

struct PatternSpec {
    float rows = 0;
    std::vector<std::vector<CellSpec>> tracks;   // cells of track 0, 1, ...; missing tracks have none
};

inline StreamBuilder SimpleSong(float tempo, float rowsPerBeat, const std::vector<std::vector<float>>& instruments,
                                int trackCount, const std::vector<PatternSpec>& patterns,
                                const std::vector<float>& orders)
{
    StreamBuilder s;
    s.header(tempo, rowsPerBeat);
    s.add(static_cast<float>(instruments.size()));
    for (const auto& parameters : instruments)
        s.instrument(parameters);
    s.add(static_cast<float>(trackCount));
    for (int t = 0; t < trackCount; ++t)
        s.trackWithoutRouting();
    s.add(static_cast<float>(patterns.size()));
    for (const PatternSpec& pattern : patterns) {
        s.add(pattern.rows);
        for (int t = 0; t < trackCount; ++t) {
            s.add(0);   // no curves
            const std::vector<CellSpec> none;
            const auto& cells = t < static_cast<int>(pattern.tracks.size()) ? pattern.tracks[t] : none;
            s.add(static_cast<float>(cells.size()));
            for (const CellSpec& c : cells)
                s.cell(c.row, c.note, c.instrument, c.velocity, c.effect, c.effectParam);
        }
    }
    s.add(static_cast<float>(orders.size()));
    for (float order : orders)
        s.add(order);
    return s;
}

// A voice whose output is a bare square wave at full envelope: osc 1 square
// at level 1, osc 2 silent, no noise, filter, waveshaper or equaliser, and an
// amplitude envelope held at 1.5. With master volume 0.5 it outputs
// +-0.75 x velocity, +1 first.
inline std::vector<float> SquareVoice()
{
    return {
        1.0f, 0.5f, 0.8f, 0.5f,                          // osc 1: level 1, octave 4, square, phase 0
        0.0f, 0.5f, 0.0f, 0.5f,                          // osc 2: level 0
        0.0f, 0.0f, 0.0f,                                // add, no noise
        0.0f, 0.0f, 0.0f, 0.8f, 0.0f, 1.0f, 1.0f,        // amp: start and peak 1.5
        0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f,        // pitch: no offset
        0.0f, 0.0f, 0.0f,                                // filter off
        0.0f,                                            // no waveshaper
        0.0f, 0.5f, 0.2f, 0.1f, 0.1f,                    // equaliser off
    };
}
