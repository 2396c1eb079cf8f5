#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/song_player.h"

// A golden song rendered as `songtool render` renders it, hashed as it goes.
struct RenderedHashes {
    std::string s16;   // SHA-256 of the little-endian 16-bit frames, hex
    std::string f32;   // SHA-256 of the little-endian floats before conversion, hex
    int64_t frames = 0;
    int64_t nonzero = 0;   // 16-bit samples that are not 0
    int32_t peak = 0;      // largest |16-bit sample|
};

// What `songtool render --format s16` and `--format f32` write for this song
// stream, hashed block by block: a fresh noise sequence, a fresh player, the
// blocks the player host renders, converted as the host converts them. The
// stream must have passed StreamValidator. Renders with whatever denormal
// setting the calling thread has: the callers flush, as the player does.
// With a voice renderer (songtool's threads), the player offers it each piece.
RenderedHashes RenderAndHash(const std::vector<float>& stream, SongPlayer::VoiceRenderer* voices = nullptr);
