#pragma once

#include <cstdint>

#include "base/numeric.h"

struct EnvelopeStage {
    enum : int32_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Off = 4 };
};

// Piecewise-linear attack, decay, sustain and release, evaluated at absolute
// times chosen by the owner. Times are given in user units and scaled by
// timeScale; start and peak levels are normalised and mapped through the level
// range in force when they are set; sustain sits between the start and peak
// values.
class Envelope {
public:
    Envelope(float attack, float decay, float sustain, float release, float timeScale);

    // Each stage's length in seconds before the time scale multiplies it, 0 or
    // more (the voice's table: 0 to 1).
    void setAttack(float t);
    void setDecay(float t);
    void setRelease(float t);
    // Where sustain sits from the start value (0) to the peak value (1); the
    // voice's table gives 0 to 1.
    void setSustain(float s) { sustain_ = s; }
    // A factor above 0 on the stages' lengths (the voice's table: 1 to 10).
    void setTimeScale(float s);
    // Normalised levels, 0 to 1, mapped onto the level range in force now.
    void setStartLevel(float l);
    void setPeakLevel(float l);
    // The levels' range in the owner's unit (gain, or semitones for a pitch
    // envelope), min at level 0 and max at level 1. Only stores the range:
    // levels already set keep the values of the old one.
    void setLevelRange(float min, float max)
    {
        rangeMin_ = min;
        rangeMax_ = max;
    }

    void noteOn(float t);
    void noteOff(float t);

    // Moves the stage on by at most one step per call, so the call that leaves
    // Attack evaluates the Decay line even when t already lies beyond it.
    float value(float t)
    {
        const float sustainValue = Lerp(sustain_, 0.0f, 1.0f, startValue_, peakValue_);
        // Ordered comparisons: a NaN time never advances a stage.
        if (currentStage_ == EnvelopeStage::Attack && t >= attackEnd_)
            currentStage_ = EnvelopeStage::Decay;
        else if (currentStage_ == EnvelopeStage::Decay && t >= decayEnd_)
            currentStage_ = EnvelopeStage::Sustain;
        else if (currentStage_ == EnvelopeStage::Release && t >= releaseEnd_)
            currentStage_ = EnvelopeStage::Off;

        float v;
        switch (currentStage_) {
        case EnvelopeStage::Attack:
            v = Lerp(t, noteOnTime_, attackEnd_, startValue_, peakValue_);
            break;
        case EnvelopeStage::Decay:
            v = Lerp(t, attackEnd_, decayEnd_, peakValue_, sustainValue);
            break;
        case EnvelopeStage::Sustain:
            v = sustainValue;
            break;
        case EnvelopeStage::Release:
            v = Lerp(t, noteOffTime_, releaseEnd_, sustainValue, startValue_);
            break;
        default:
            v = startValue_;
            break;
        }
        currentValue_ = v;
        return v;
    }

    // value() for each of count times, into out (which may be times itself):
    // the same stage steps and the same values, each run of one stage
    // computed a vector at a time. Where !followsTime(), times is not read.
    void render(const float* times, float* out, int32_t count);

    int32_t stage() const { return currentStage_; }
    // Whether value() reads its time: in Sustain and Off it neither moves
    // nor changes with time.
    bool followsTime() const
    {
        return currentStage_ == EnvelopeStage::Attack || currentStage_ == EnvelopeStage::Decay
               || currentStage_ == EnvelopeStage::Release;
    }

    float attackTime() const { return attackTime_; }
    float decayTime() const { return decayTime_; }
    float releaseTime() const { return releaseTime_; }
    float decayLength() const { return decayLength_; }
    float sustain() const { return sustain_; }
    float releaseLength() const { return releaseLength_; }
    float timeScale() const { return timeScale_; }
    float startValue() const { return startValue_; }
    float peakValue() const { return peakValue_; }
    float sustainValue() const { return Lerp(sustain_, 0.0f, 1.0f, startValue_, peakValue_); }
    float rangeMin() const { return rangeMin_; }
    float rangeMax() const { return rangeMax_; }
    float attackEnd() const { return attackEnd_; }
    float decayEnd() const { return decayEnd_; }
    float releaseEnd() const { return releaseEnd_; }
    float currentValue() const { return currentValue_; }
    float noteOnTime() const { return noteOnTime_; }

private:
    float attackTime_ = 0.0f;
    float decayTime_ = 0.0f;
    float releaseTime_ = 0.0f;
    float attackLength_ = 0.0f;
    float decayLength_ = 0.0f;
    float sustain_ = 0.0f;
    float releaseLength_ = 0.0f;
    float timeScale_ = 0.0f;
    float startValue_ = 0.0f;
    float peakValue_ = 0.0f;
    float rangeMin_ = 0.0f;
    float rangeMax_ = 0.0f;
    float attackEnd_ = 0.0f;
    float decayEnd_ = 0.0f;
    float releaseEnd_ = 0.0f;
    float currentValue_ = 0.0f;
    float noteOnTime_ = 0.0f;
    float noteOffTime_ = 0.0f;
    int32_t currentStage_ = EnvelopeStage::Attack;
};
