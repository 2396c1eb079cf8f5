#include "dsp/envelope.h"

Envelope::Envelope(float attack, float decay, float sustain, float release, float timeScale)
{
    setTimeScale(timeScale);
    setAttack(attack);
    setDecay(decay);
    setSustain(sustain);
    setRelease(release);
    // The range is still [0, 0] here, so both values start at 0 until the
    // owner sets a range and the levels again.
    setStartLevel(0.0f);
    setPeakLevel(1.0f);
    currentStage_ = EnvelopeStage::Attack;
}

void Envelope::setAttack(float t)
{
    attackTime_ = t;
    attackLength_ = t * timeScale_;
}

void Envelope::setDecay(float t)
{
    decayTime_ = t;
    decayLength_ = t * timeScale_;
    decayEnd_ = attackEnd_ + decayLength_;
}

void Envelope::setRelease(float t)
{
    releaseTime_ = t;
    releaseLength_ = t * timeScale_;
    releaseEnd_ = noteOffTime_ + releaseLength_;
}

// The running stage keeps its end time; the next noteOn or noteOff uses the
// new lengths.
void Envelope::setTimeScale(float s)
{
    timeScale_ = s;
    attackLength_ = attackTime_ * s;
    decayLength_ = decayTime_ * s;
    releaseLength_ = releaseTime_ * s;
}

void Envelope::setStartLevel(float l)
{
    startLevel_ = l;
    startValue_ = Lerp(l, 0.0f, 1.0f, rangeMin_, rangeMax_);
}

void Envelope::setPeakLevel(float l)
{
    peakLevel_ = l;
    peakValue_ = Lerp(l, 0.0f, 1.0f, rangeMin_, rangeMax_);
}

void Envelope::noteOn(float t)
{
    currentStage_ = EnvelopeStage::Attack;
    noteOnTime_ = t;
    attackEnd_ = t + attackLength_;
    decayEnd_ = attackEnd_ + decayLength_;
    currentValue_ = startValue_;
}

void Envelope::noteOff(float t)
{
    currentStage_ = EnvelopeStage::Release;
    noteOffTime_ = t;
    releaseEnd_ = t + releaseLength_;
}
