/*
 * Reads one instrument's parameter row out of a song stream. A visitor copies only that
 * instrument's values over a default of the table's constructed values, then ends the walk once
 * past it. same and applyTo let a caller compare two songs' rows value by value or set up a voice
 * as a load would.
 */
#include "sequencer/instrument_settings.h"

#include "base/float_bits.h"
#include "instrument/instrument.h"
#include "sequencer/compiled_song.h"
#include "song/stream_grammar.h"

namespace {

// Keeps the values of one instrument's record and stops the walk behind it.
class RowReader : public StreamVisitor {
public:
    RowReader(int32_t index, InstrumentSettings& settings) : index_(index), settings_(settings) {}

    bool instrumentCount(int32_t count)
    {
        // found_ records whether index names one of the stream's instruments, and its value goes
        // back to the walk.
        found_ = index_ >= 0 && index_ < count;
        return found_;
    }
    bool parameter(int32_t instrument, int32_t index, float value)
    {
        // Values past the table's end set nothing in a voice.
        if (instrument == index_ && index < ParamCount)
            settings_.values[index] = value;
        return true;
    }
    // True only before the wanted instrument, so the walk runs up to it and stops at its end.
    bool instrumentEnd(int32_t instrument) { return instrument < index_; }

    bool found() const { return found_; }

private:
    int32_t index_ = 0;
    InstrumentSettings& settings_;
    bool found_ = false;
};

} // namespace

InstrumentSettings::InstrumentSettings()
{
    for (const ParameterInfo& parameter : InstrumentParameters)
        values[parameter.index] = parameter.constructed;
}

bool InstrumentSettings::read(const float* stream, int32_t index)
{
    *this = InstrumentSettings();
    TrustedStream in(stream);
    RowReader reader(index, *this);
    WalkStream(in, reader);
    return reader.found();
}

bool InstrumentSettings::same(const InstrumentSettings& other, int32_t index) const
{
    // Comparing bits makes a NaN equal to the same NaN and tells -0 from +0, which == does not.
    return FloatBits(values[index]) == FloatBits(other.values[index]);
}

void InstrumentSettings::applyTo(Instrument& voice) const
{
    for (int32_t i = 0; i < ParamCount; ++i)
        voice.setParameter(i, values[i]);
    voice.setMasterVolume(LoadedVoiceVolume);
}
