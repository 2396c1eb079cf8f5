#pragma once

#include <cmath>

#include "dsp/own_maths.h"

// Leaves samples below a threshold alone and bends those above it up along a
// tangent: continuous at the threshold, steeper beyond (at |x| = 1 the result
// is D + tan(1) (1 - D)). Past the tangent's pole the output changes sign; the
// voice's final clamp bounds whatever comes out.
class Waveshaper {
public:
    // Threshold D as a sample magnitude; at 0.01 or below the shaper is off.
    void setThreshold(float threshold) { threshold_ = threshold; }
    float threshold() const { return threshold_; }

    // Thresholds up to here would shape nearly every sample; they mean off.
    static constexpr float Floor = 0.01f;

    float process(float x) const
    {
        const float d = threshold_;
        if (!(d > Floor))
            return x;
        const float magnitude = std::fabs(x);
        if (magnitude < d)
            return x;
        const float span = 1.0f - d;
        // A threshold of exactly 1 leaves no room above it: hold the samples at
        // the threshold rather than form 0/0 or tan(infinity).
        const float y = span == 0.0f ? d : d + span * Tangent((magnitude - d) / span);
        return x > 0.0f ? y : -y;
    }

private:
    float threshold_ = 0.0f;
};
