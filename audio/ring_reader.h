#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

// The output's side of the ring on Linux, whichever library takes the frames:
// where it reads next, and how many frames it has taken, which is what the
// device reports as played.
struct RingReader {
    static constexpr uint32_t FrameBytes = 4;

    const uint8_t* ring = nullptr;
    uint32_t ringBytes = 0;
    uint32_t cursor = 0;               // byte offset of the next frame; output thread only
    std::atomic<uint32_t> played{0};   // stored by the output thread only

    // Copies bytes (whole frames) from the cursor on, wrapping at the end of
    // the ring, and counts them as played once they are copied.
    void copyTo(uint8_t* out, uint32_t bytes)
    {
        uint32_t remaining = bytes;
        while (remaining > 0) {
            uint32_t chunk = ringBytes - cursor;
            if (chunk > remaining)
                chunk = remaining;
            std::memcpy(out, ring + cursor, chunk);
            out += chunk;
            remaining -= chunk;
            cursor += chunk;
            if (cursor == ringBytes)
                cursor = 0;
        }
        played.store(played.load(std::memory_order_relaxed) + bytes / FrameBytes);
    }
};
