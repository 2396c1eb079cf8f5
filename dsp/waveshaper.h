#pragma once

#include <cmath>

#include "dsp/own_maths.h"

// Leaves samples below a threshold alone and bends those above it up along a
// tangent: continuous at the threshold, steeper beyond (at |x| = 1 the result
// is D + tan(1) (1 - D)). Past the tangent's pole the output changes sign; the
// voice's final clamp bounds whatever comes out.
class Waveshaper {
public:
    // Thresholds up to here would shape nearly every sample; they mean off.
    static constexpr float Floor = 0.01f;

    // The threshold D and the room above it, 1 - D.
    template <class T>
    struct Coefficients {
        T threshold{}, span{};
    };

    template <class T>
    static inline __attribute__((always_inline)) Coefficients<T> coefficientsFor(T threshold)
    {
        return {threshold, 1.0f - threshold};
    }

    // T is a float or a vector of channels: the voices' lanes bend with these
    // very steps, choosing per lane what process chooses by branches.

    // What the tangent takes for a magnitude at or above the threshold.
    template <class T>
    static inline __attribute__((always_inline)) T argument(const Coefficients<T>& c, T magnitude)
    {
        return (magnitude - c.threshold) / c.span;
    }

    // x bent, given the tangent of its magnitude's argument. A threshold of
    // exactly 1 leaves no room above it: the samples are held at the
    // threshold rather than taken from 0/0 or tan(infinity).
    template <class T>
    static inline __attribute__((always_inline)) T bend(const Coefficients<T>& c, T x, T tangent)
    {
        const T y = c.span == 0.0f ? c.threshold : c.threshold + c.span * tangent;
        return x > 0.0f ? y : -y;
    }

    // Threshold D as a sample magnitude, 0 to 1; at Floor or below the shaper
    // is off, and at 1 it holds samples beyond it at 1.
    void setThreshold(float threshold) { threshold_ = threshold; }
    float threshold() const { return threshold_; }
    Coefficients<float> coefficients() const { return coefficientsFor(threshold_); }

    float process(float x) const
    {
        if (!(threshold_ > Floor))
            return x;
        const float magnitude = std::fabs(x);
        if (magnitude < threshold_)
            return x;
        const Coefficients<float> c = coefficients();
        return bend(c, x, Tangent(argument(c, magnitude)));
    }

private:
    float threshold_ = 0.0f;
};
