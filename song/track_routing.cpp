/*
 * Stores a track's routing; setParamMap ignores slots outside the range.
 */
#include "song/track_routing.h"

TrackRouting::TrackRouting() = default;

void TrackRouting::setParamMap(int32_t slot, int32_t parameterIndex)
{
    if (slot < 0 || slot >= CurveSlots)
        return;
    paramMap_[slot] = parameterIndex;
}
