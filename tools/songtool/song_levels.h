#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Loudness and levels of what the device is given: each block is converted to
// 16-bit frames exactly as the player does, and measured as such. Loudness
// follows EBU R128 through libebur128.
class LevelMeter {
public:
    // orderStarts: the first frame of each order position, ascending; frames
    // before the first count to it, frames after the last to the last.
    explicit LevelMeter(std::vector<int32_t> orderStarts);
    ~LevelMeter();
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    // The next count frames of the song, as the player rendered them.
    void add(const float* left, const float* right, int32_t count);

    struct Report {
        double integratedLufs = 0.0;   // -inf when the song is too short or silent to gate
        double rangeLu = 0.0;
        double truePeakDbtp = 0.0;
        double samplePeakDbfs = 0.0;
        int64_t clippedSamples = 0;    // samples the player's mix clamped to full scale
        std::vector<double> orderRmsDbfs;
    };
    Report report() const;

private:
    struct Loudness;   // libebur128's state
    std::unique_ptr<Loudness> loudness;
    std::vector<int32_t> starts;
    std::vector<double> sumSquares;   // per order position, both channels
    std::vector<int64_t> samples;     // per order position, both channels
    int64_t frame = 0;
    int64_t clipped = 0;
    int32_t peak = 0;                 // largest |sample| of the 16-bit output
};

// Prints the report as key: value lines on standard output.
void PrintLevels(const LevelMeter::Report& report);
