#pragma once

#include "instrument/instrument_parameters.h"

#include <cstdint>

class Instrument;

// The parameter values a song's load gives one of its instruments: its row in
// the stream and, past where the row stops, the table's constructed values,
// which every Instrument starts from. Read back from the stream, not from the
// voice, so that automation's changes are not in them.
struct InstrumentSettings {
    float values[ParamCount];

    // What a row without values leaves: the table's constructed row.
    InstrumentSettings();

    // The settings of instrument index of a stream (taken as whole); false,
    // leaving the constructed row, when the stream has no such instrument.
    bool read(const float* stream, int32_t index);
    // Whether parameter index holds the same float in both, bit for bit.
    bool same(const InstrumentSettings& other, int32_t index) const;
    // Sets every parameter of voice to these, and its master volume to a
    // loaded song's: the voice as the song's load would set it up.
    void applyTo(Instrument& voice) const;
};
