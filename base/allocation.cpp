#include "base/allocation.h"

#include <cstdlib>

void* AllocZeroed(uint32_t byteCount)
{
    // On a 64-bit host a 4 GiB request could succeed; the saturated size must
    // always fail so that an overflowing array comes back null, never short.
    if (byteCount == FailedSize)
        return nullptr;
    return std::calloc(1, byteCount == 0 ? 1 : byteCount);
}

void FreeBlock(void* block)
{
    std::free(block);
}

uint32_t ArrayBytes(uint32_t count, uint32_t elementSize)
{
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    return bytes > FailedSize ? FailedSize : static_cast<uint32_t>(bytes);
}
