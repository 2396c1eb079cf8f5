#pragma once

#include "dsp/noise_source.h"

#include <cstdint>

class Instrument;
struct ChainLane;

// Sums a song's voices into a piece of a block: every voice renders the piece
// in index order, drawing its noise from the song's sequence in that order,
// and is added into the mix sample by sample, voice 0 first; the sum is then
// clamped to [-1, 1]. Owns the scratch buffers a voice renders into and the
// lanes the voices' chains run side by side in, so mixing never allocates.
class VoiceMixer {
public:
    explicit VoiceMixer(uint32_t scratchSize);
    ~VoiceMixer();
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Two chain lanes for each of voices voices, allocated when a song's
    // voices are; without them (no voices, or no memory) the voices are
    // rendered one at a time. release gives them back.
    void prepare(int32_t voices);
    void release();

    uint32_t scratchSize() const { return scratchSize_; }
    // Whether the scratch buffers were had: without them nothing is mixed.
    bool ready() const { return scratchLeft_ != nullptr && scratchRight_ != nullptr && scratchSize_ != 0; }
    // The longest piece mixed at a time: the scratch buffers' length, or the
    // voices' work buffers' when they are shorter.
    int32_t pieceLength() const;

    // Where mix raises each voice's peak |sample| (left and right) over the
    // pieces it mixes, for a meter: one float per voice; null (the default)
    // keeps none. It reads the voices' samples only: the mix is the same.
    void setVoicePeaks(float* peaks) { voicePeaks_ = peaks; }

    // Adds the voices' length samples (1 ... pieceLength) into left and right
    // (the caller zeroes them), voice by voice in index order, then clamps.
    void mix(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right, int32_t length);

    // Adds one voice's samples into the mix, as mix does: the mix starts at
    // zeros and takes the voices in index order.
    static void mixVoice(float* mixLeft, float* mixRight, const float* voiceLeft, const float* voiceRight,
                         int32_t length);
    // Clamps a piece's mix to [-1, 1], the last step of every piece.
    static void clampMix(float* left, float* right, int32_t length);

private:
    void mixOneByOne(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                     int32_t length);
    void mixSideBySide(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                       int32_t length);

    uint32_t scratchSize_ = 0;
    float* scratchLeft_ = nullptr;
    float* scratchRight_ = nullptr;
    ChainLane* chainLanes_ = nullptr;  // two per voice, from prepare
    int32_t laneVoices_ = 0;
    float* voicePeaks_ = nullptr;
};
