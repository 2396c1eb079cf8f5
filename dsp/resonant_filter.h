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
    // The settings the response comes from, made once per change of them.
    template <class T>
    struct Coefficients {
        T b0{}, b1{}, b2{}, a1{}, a2{};
    };
    // The last two inputs and outputs.
    template <class T>
    struct History {
        T input1{}, input2{}, output1{}, output2{};
    };

    // One sample, direct form I, summed left to right. T is a float or a
    // vector of channels: the voices' lanes take this very step.
    template <class T>
    static inline __attribute__((always_inline)) T step(History<T>& h, const Coefficients<T>& c, T x)
    {
        const T y = c.b1 * h.input1 + c.b0 * x + c.b2 * h.input2 - c.a1 * h.output1 - c.a2 * h.output2;
        h.input2 = h.input1;
        h.input1 = x;
        h.output2 = h.output1;
        h.output1 = y;
        return y;
    }

    ResonantFilter(int32_t type, float cutoff, float resonance);

    // A FilterType code, 0 ... 2; other values keep the last coefficients.
    void setType(int32_t t);
    // In Hz, above 0 and below half the sample rate, where the pre-warp's
    // tangent has its pole.
    void setCutoff(float hz);
    // The damping r, 1 / quality factor, above 0 (the voice's table: 0.01 to
    // 0.7071068): the gain at the cutoff is 1/r (sqrt 2 gives the flattest
    // passband; the smaller r, the sharper the peak).
    void setResonance(float r);
    // Seconds per sample, 1 / sample rate, above 0. Stores the step only: the
    // coefficients follow at the next setter that recomputes them.
    void setSampleStep(float seconds) { sampleStep_ = seconds; }

    void updateCoefficients();
    void clearHistory() { history_ = {}; }
    // The history after a run of samples processed elsewhere, lane by lane,
    // exactly as process would have left it.
    void setHistory(const History<float>& h) { history_ = h; }

    float process(float x)
    {
        if (type_ == FilterType::Off)
            return x;
        return step(history_, coefficients_, x);
    }

    int32_t type() const { return type_; }
    float sampleStep() const { return sampleStep_; }
    float cutoff() const { return cutoff_; }
    float resonance() const { return resonance_; }
    const Coefficients<float>& coefficients() const { return coefficients_; }
    const History<float>& history() const { return history_; }
    float input1() const { return history_.input1; }
    float input2() const { return history_.input2; }
    float output1() const { return history_.output1; }
    float output2() const { return history_.output2; }
    float b0() const { return coefficients_.b0; }
    float b1() const { return coefficients_.b1; }
    float b2() const { return coefficients_.b2; }
    float a1() const { return coefficients_.a1; }
    float a2() const { return coefficients_.a2; }

private:
    int32_t type_ = FilterType::Off;
    float sampleStep_ = 0.0f;
    float cutoff_ = 0.0f;
    float resonance_ = 0.0f;
    History<float> history_;
    Coefficients<float> coefficients_;
};
