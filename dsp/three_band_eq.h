#pragma once

#include <cstdint>

// Splits a channel into low, middle and high bands with two cascades of four
// one-pole low-passes, weights each band and sums them. The low band is the
// low cascade's output; the high band is the input three samples back less the
// high cascade's output; the middle band is what remains. With unit gains the
// bands add back up to the input delayed by three samples.
class ThreeBandEq {
public:
    // Added at each cascade's first stage on every sample so the poles never
    // decay into the denormal range on silence.
    static constexpr float PoleOffset = 0x1p-32f;

    ThreeBandEq();

    void setEnabled(int32_t flag) { enabled_ = static_cast<uint8_t>(flag & 0xFF); }
    void setLowFrequency(float hz);
    void setHighFrequency(float hz);
    void setSampleRate(float hz);
    void setLowGain(float g) { lowGain_ = g; }
    void setMidGain(float g) { midGain_ = g; }
    void setHighGain(float g) { highGain_ = g; }

    void updateCoefficients();
    // The poles and delay line after a run of samples processed elsewhere,
    // exactly as process would have left them.
    void setHistory(const float (&low)[4], const float (&high)[4], const float (&line)[3])
    {
        for (int k = 0; k < 4; ++k) {
            lowPoles_[k] = low[k];
            highPoles_[k] = high[k];
        }
        for (int k = 0; k < 3; ++k)
            delayLine_[k] = line[k];
    }

    float process(float x)
    {
        if (enabled_ == 0)
            return x;
        lowPoles_[0] = (x - lowPoles_[0]) * lowCoefficient_ + lowPoles_[0] + PoleOffset;
        lowPoles_[1] = (lowPoles_[0] - lowPoles_[1]) * lowCoefficient_ + lowPoles_[1];
        lowPoles_[2] = (lowPoles_[1] - lowPoles_[2]) * lowCoefficient_ + lowPoles_[2];
        lowPoles_[3] = (lowPoles_[2] - lowPoles_[3]) * lowCoefficient_ + lowPoles_[3];
        const float l = lowPoles_[3];

        highPoles_[0] = (x - highPoles_[0]) * highCoefficient_ + highPoles_[0] + PoleOffset;
        highPoles_[1] = (highPoles_[0] - highPoles_[1]) * highCoefficient_ + highPoles_[1];
        highPoles_[2] = (highPoles_[1] - highPoles_[2]) * highCoefficient_ + highPoles_[2];
        highPoles_[3] = (highPoles_[2] - highPoles_[3]) * highCoefficient_ + highPoles_[3];
        const float q = highPoles_[3];

        const float d = delayLine_[2];
        const float h = d - q;
        const float m = d - (h + l);
        delayLine_[2] = delayLine_[1];
        delayLine_[1] = delayLine_[0];
        delayLine_[0] = x;
        return (l * lowGain_ + h * highGain_) + m * midGain_;
    }

    uint8_t enabled() const { return enabled_; }
    float lowFrequency() const { return lowFrequency_; }
    float highFrequency() const { return highFrequency_; }
    float sampleRate() const { return sampleRate_; }
    float lowCoefficient() const { return lowCoefficient_; }
    float highCoefficient() const { return highCoefficient_; }
    const float* lowPoles() const { return lowPoles_; }
    const float* highPoles() const { return highPoles_; }
    const float* delayLine() const { return delayLine_; }
    float lowGain() const { return lowGain_; }
    float midGain() const { return midGain_; }
    float highGain() const { return highGain_; }

private:
    uint8_t enabled_ = 0;
    float lowFrequency_ = 0.0f;
    float highFrequency_ = 0.0f;
    float sampleRate_ = 0.0f;
    float lowCoefficient_ = 0.0f;
    float lowPoles_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float highCoefficient_ = 0.0f;
    float highPoles_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float delayLine_[3] = {0.0f, 0.0f, 0.0f};
    float lowGain_ = 0.0f;
    float midGain_ = 0.0f;
    float highGain_ = 0.0f;
};
