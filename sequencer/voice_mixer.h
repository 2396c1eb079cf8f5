#pragma once

#include "dsp/noise_source.h"

#include <cstdint>

class Instrument;
struct ChainLane;

// The second step of a piece whose voices' sources are rendered
// (Instrument::renderSources): their chains side by side, the sum in voice
// order and the clamp. The voices' lanes are gathered first, in index order,
// with their settings as they were then, so a renderer on other threads may
// run this step later while the voices go on to the next piece. Owns room
// for the lanes, so it never allocates once reserved.
class PieceChains {
public:
    PieceChains() = default;
    ~PieceChains();
    PieceChains(const PieceChains&) = delete;
    PieceChains& operator=(const PieceChains&) = delete;

    // Room for voices voices; false, with none kept, when the memory cannot
    // be had.
    bool reserve(int32_t voices);
    int32_t capacity() const { return capacity_; }

    // Starts a piece: no voice gathered yet.
    void clear()
    {
        laneCount_ = 0;
        voices_ = 0;
    }
    // The next voice, in index order: its two lanes (Instrument::chainLanes,
    // left then right), or null for a silent voice, which adds +0 (a -0 sum
    // becomes +0, as a voice's zeros make it). At most capacity voices.
    void add(const ChainLane* lanes);
    // Runs the gathered lanes' chains, adds each voice's output into left and
    // right (length samples, which the caller zeroes) in index order, then
    // clamps them to [-1, 1].
    void mix(float* left, float* right, int32_t length);

private:
    void release();

    ChainLane* lanes_ = nullptr;       // two per voice, run in any order
    const float** outputs_ = nullptr;  // each voice's left, then each voice's right: capacity_ apart
    int32_t capacity_ = 0;
    int32_t laneCount_ = 0;
    int32_t voices_ = 0;
};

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

    // Room for the chains of voices voices side by side, allocated when a
    // song's voices are; without it (no voices, or no memory) the voices are
    // rendered one at a time. release gives it back.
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

private:
    void mixOneByOne(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                     int32_t length);
    void mixSideBySide(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                       int32_t length);

    uint32_t scratchSize_ = 0;
    float* scratchLeft_ = nullptr;
    float* scratchRight_ = nullptr;
    PieceChains chains_;  // from prepare
    float* voicePeaks_ = nullptr;
};
