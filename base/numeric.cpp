/*
 * Sets a range of bytes to a value's low byte.
 */
#include "base/numeric.h"

#include <cstring>

int32_t FillBytes(void* buffer, int32_t value, uint32_t byteCount)
{
    if (byteCount != 0)
        std::memset(buffer, value & 0xFF, byteCount);
    return value;
}
