#pragma once

#include <cstdint>

struct FilterType {
    enum : int32_t { Off = 0, LowPass = 1, HighPass = 2 };
};

// A biquad for one channel: the bilinear transform of 1/(s^2 + r s + 1)
// (low-pass) or s^2/(s^2 + r s + 1) (high-pass) with the cutoff pre-warped,
// so the gain at the cutoff is 1/r. Off passes samples through and freezes
// the history; switching back resumes from it.
class ResonantFilter {
public:
    ResonantFilter(int32_t type, float cutoff, float resonance);

    void setType(int32_t t);
    void setCutoff(float hz);
    void setResonance(float r);
    // Stores the step only: the coefficients follow at the next setter that
    // recomputes them.
    void setSampleStep(float seconds) { sampleStep_ = seconds; }

    void updateCoefficients();
    void clearHistory();
    // The history after a run of samples processed elsewhere, lane by lane,
    // exactly as process would have left it.
    void setHistory(float input1, float input2, float output1, float output2)
    {
        input_ = input1;
        input1_ = input1;
        input2_ = input2;
        output_ = output1;
        output1_ = output1;
        output2_ = output2;
    }

    // Direct form I, summed left to right.
    float process(float x)
    {
        if (type_ == FilterType::Off)
            return x;
        input_ = x;
        const float y = b1_ * input1_ + b0_ * x + b2_ * input2_ - a1_ * output1_ - a2_ * output2_;
        output_ = y;
        input2_ = input1_;
        input1_ = x;
        output2_ = output1_;
        output1_ = y;
        return y;
    }

    int32_t type() const { return type_; }
    float sampleStep() const { return sampleStep_; }
    float cutoff() const { return cutoff_; }
    float resonance() const { return resonance_; }
    float input() const { return input_; }
    float input1() const { return input1_; }
    float input2() const { return input2_; }
    float output() const { return output_; }
    float output1() const { return output1_; }
    float output2() const { return output2_; }
    float b0() const { return b0_; }
    float b1() const { return b1_; }
    float b2() const { return b2_; }
    float a1() const { return a1_; }
    float a2() const { return a2_; }
    float warp() const { return warp_; }
    float warpSquared() const { return warpSquared_; }

private:
    int32_t type_ = FilterType::Off;
    float sampleStep_ = 0.0f;
    float cutoff_ = 0.0f;
    float resonance_ = 0.0f;
    float input_ = 0.0f;
    float input1_ = 0.0f;
    float input2_ = 0.0f;
    float output_ = 0.0f;
    float output1_ = 0.0f;
    float output2_ = 0.0f;
    float b0_ = 0.0f;
    float b1_ = 0.0f;
    float b2_ = 0.0f;
    float a1_ = 0.0f;
    float a2_ = 0.0f;
    float warp_ = 0.0f;
    float warpSquared_ = 0.0f;
};
