// A voice's state copied from another's: a unit of its own, which only a
// live session reaches (the player links none of it).

#include "instrument/instrument.h"

void Instrument::copyStateFrom(const Instrument& other)
{
    if (&other == this)
        return;
    const WorkBuffers buffers = buffers_;
    const int32_t length = bufferLength_;
    *this = other;
    buffers_ = buffers;
    bufferLength_ = length;
}
