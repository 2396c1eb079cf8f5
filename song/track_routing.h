#pragma once

#include <cstdint>

#include "base/engine_constants.h"

// Whether a track's automation curves are applied, and which instrument
// parameter each of its automation slots drives. Curves of track t act on the
// instrument whose index is t; the stored instrument number is kept only as
// the song gave it.
class TrackRouting {
public:
    TrackRouting();

    void setInstrument(int32_t instrument) { instrument_ = instrument; }
    void setEnabled(uint8_t enabled) { enabled_ = enabled; }
    // A slot outside 0 ... CurveSlots - 1 is ignored.
    void setParamMap(int32_t slot, int32_t parameterIndex);

    int32_t instrument() const { return instrument_; }
    uint8_t enabled() const { return enabled_; }
    const int32_t* paramMap() const { return paramMap_; }

private:
    int32_t instrument_ = 0;
    int32_t paramMap_[CurveSlots] = {};
    uint8_t enabled_ = 0;
};
