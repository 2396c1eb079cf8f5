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

    // What the settings come to: each cascade's pole coefficient and each
    // band's weight.
    template <class T>
    struct Coefficients {
        T low{}, high{};
        T lowGain{}, midGain{}, highGain{};
    };
    // Each cascade's four poles and the last three inputs, newest first.
    template <class T>
    struct History {
        T low[4]{};
        T high[4]{};
        T delay[3]{};
    };

    // T is a float or a vector of channels: the voices' lanes take these very
    // steps, stage by stage.

    // Pole j of a cascade, whose history is state: a one-pole low-pass.
    template <class T>
    static inline __attribute__((always_inline)) T pole(T& state, T coefficient, int32_t j, T in)
    {
        T v = (in - state) * coefficient + state;
        if (j == 0)
            v = v + PoleOffset;
        state = v;
        return v;
    }

    template <class T>
    static inline __attribute__((always_inline)) T cascade(T (&poles)[4], T coefficient, T in)
    {
        for (int32_t j = 0; j < 4; ++j)
            in = pole(poles[j], coefficient, j, in);
        return in;
    }

    // The bands weighted and summed, from the input three samples back and
    // the two cascades' outputs.
    template <class T>
    static inline __attribute__((always_inline)) T mix(const Coefficients<T>& c, T delayed, T low, T high)
    {
        const T h = delayed - high;
        const T m = delayed - (h + low);
        return (low * c.lowGain + h * c.highGain) + m * c.midGain;
    }

    template <class T>
    static inline __attribute__((always_inline)) T step(History<T>& h, const Coefficients<T>& c, T x)
    {
        const T low = cascade(h.low, c.low, x);
        const T high = cascade(h.high, c.high, x);
        const T delayed = h.delay[2];
        h.delay[2] = h.delay[1];
        h.delay[1] = h.delay[0];
        h.delay[0] = x;
        return mix(c, delayed, low, high);
    }

    ThreeBandEq();

    // A switch: 0 is off, anything else on; only the low byte counts.
    void setEnabled(int32_t flag) { enabled_ = static_cast<uint8_t>(flag & 0xFF); }
    // Where the low and the high cascades cut off, in Hz, above 0 and below
    // half the sample rate.
    void setLowFrequency(float hz);
    void setHighFrequency(float hz);
    // In Hz, above 0: the rate the samples come at (SampleRateHz from
    // construction on).
    void setSampleRate(float hz);
    // Each band's weight, a linear gain of 0 or more (the voice's table: 0 to
    // 10): 1 passes it as it is.
    void setLowGain(float g) { coefficients_.lowGain = g; }
    void setMidGain(float g) { coefficients_.midGain = g; }
    void setHighGain(float g) { coefficients_.highGain = g; }

    void updateCoefficients();
    // The poles and delay line after a run of samples processed elsewhere,
    // exactly as process would have left them.
    void setHistory(const History<float>& h) { history_ = h; }

    float process(float x)
    {
        if (enabled_ == 0)
            return x;
        return step(history_, coefficients_, x);
    }

    uint8_t enabled() const { return enabled_; }
    float lowFrequency() const { return lowFrequency_; }
    float highFrequency() const { return highFrequency_; }
    float sampleRate() const { return sampleRate_; }
    const Coefficients<float>& coefficients() const { return coefficients_; }
    const History<float>& history() const { return history_; }
    float lowCoefficient() const { return coefficients_.low; }
    float highCoefficient() const { return coefficients_.high; }
    const float* lowPoles() const { return history_.low; }
    const float* highPoles() const { return history_.high; }
    const float* delayLine() const { return history_.delay; }
    float lowGain() const { return coefficients_.lowGain; }
    float midGain() const { return coefficients_.midGain; }
    float highGain() const { return coefficients_.highGain; }

private:
    uint8_t enabled_ = 0;
    float lowFrequency_ = 0.0f;
    float highFrequency_ = 0.0f;
    float sampleRate_ = 0.0f;
    Coefficients<float> coefficients_;
    History<float> history_;
};
