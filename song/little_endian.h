#pragma once

#include <cstdint>

// Little-endian fields of the files a song travels in: a program's headers,
// a pack's footer and the stream's floats.

inline uint32_t ReadLittle16(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

inline uint32_t ReadLittle32(const unsigned char* p)
{
    return ReadLittle16(p) | ReadLittle16(p + 2) << 16;
}

inline uint64_t ReadLittle64(const unsigned char* p)
{
    return static_cast<uint64_t>(ReadLittle32(p)) | static_cast<uint64_t>(ReadLittle32(p + 4)) << 32;
}
