#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// SHA-256 (FIPS 180-4), fed in pieces of any size: the golden renders are
// hashed block by block as they are rendered, without keeping the song.
class Sha256 {
public:
    Sha256();
    void update(const void* data, size_t size);
    // The digest as 64 lowercase hexadecimal digits. Ends the hash: call once.
    std::string finishHex();

private:
    void compress(const unsigned char* block);

    uint32_t state_[8] = {};
    unsigned char pending_[64] = {};
    size_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};
