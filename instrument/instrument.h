#pragma once

#include <array>
#include <cstdint>

#include "dsp/envelope.h"
#include "dsp/noise_source.h"
#include "dsp/simd.h"
#include "dsp/oscillator.h"
#include "dsp/resonant_filter.h"
#include "dsp/three_band_eq.h"
#include "dsp/waveshaper.h"
#include "instrument/instrument_parameters.h"

struct MixMode {
    enum : int32_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };
};

struct NoiseMode {
    enum : int32_t { Add = 0, Blend = 1, Multiply = 2 };
};

// One monophonic subtractive voice: two oscillators and noise, mixed, shaped
// by the amplitude envelope and velocity, then resonant filter, waveshaper,
// equaliser and master volume, clamped to [-1, 1]. The oscillators sound the
// same on both channels; the noise is drawn for each channel, and each channel
// has its own filter and equaliser. Envelopes, frequencies, each oscillator
// and the noise are computed in separate passes over the block before the
// per-sample chain runs, into work buffers allocated once, so render never
// allocates.
struct ChainLane;

class Instrument {
public:
    static constexpr int32_t DefaultBufferLength = 4096;
    // Seconds per sample: every voice runs at SampleRate.
    static constexpr float SamplePeriod = 1.0f / SampleRateHz;

    Instrument();
    ~Instrument();
    Instrument(const Instrument&) = delete;

    // Takes every bit of other's state but the work buffers and their
    // length, which stay this voice's own: the settings, the note, the
    // envelopes, filters and equalisers with their histories, the clock and
    // the held frequencies. What a live session keeps before a block and puts
    // back to render it again (playback/session_snapshot.h); the buffers hold
    // nothing that lasts from one render call to the next.
    void copyStateFrom(const Instrument& other);

    // Restarts the oscillators at index 0 and retriggers both envelopes;
    // filters, equalisers and the envelope clock carry on. note: semitones
    // from C of octave 0 (the stream's 0 ... 127); velocity as setVelocity.
    void noteOn(int32_t note, float velocity);
    // Releases both envelopes; the voice keeps sounding until the amplitude
    // envelope is found Off at the start of a render call.
    void noteOff();
    // A linear gain on the sources, 0 to 1 (the stream's velocity / 128),
    // from the next render call on.
    void setVelocity(float velocity) { velocity_ = velocity; }
    // Parameter index (an InstrumentParam, 0 ... 34; others, negative ones
    // included, are ignored) to a normalised value, 0 to 1, which the table's
    // map turns into the setting (values outside extrapolate).
    void setParameter(int32_t index, float value);
    // A linear gain on the chain's output before the clamp, 0 or more (a
    // loaded song's voices have 0.5).
    void setMasterVolume(float volume) { masterVolume_ = volume; }
    // Samples per work buffer, 1 or more. Reallocates the nine work buffers.
    // If any allocation fails, none is kept and bufferLength becomes 0:
    // render then outputs silence.
    void setBufferLength(int32_t length);

    // Overwrites count samples of left and right with the voice's output,
    // drawing its noise from noise on. A count above bufferLength is rendered
    // in bufferLength pieces.
    void render(float* left, float* right, int32_t count, NoiseSource& noise);
    // The noise draws the next render(count) makes, exactly, so that a tool
    // can start each voice where its draws fall in the song's sequence: 2 per
    // sample (left, then right) while the voice sounds with noise, 0 when it
    // is silent, has no noise or no work buffers; -1 when it cannot be told
    // before rendering (a sounding voice with noise asked for more than
    // bufferLength samples: a piece after the first may find it Off).
    int64_t noiseDraws(int32_t count) const
    {
        if (count <= 0 || bufferLength_ <= 0 || !(noiseLevel_ > 0.0f) || note_ < 0 ||
            ampEnvelope_.stage() == EnvelopeStage::Off)
            return 0;
        return count <= bufferLength_ ? 2 * static_cast<int64_t>(count) : -1;
    }

    // render in two halves, for callers that run many voices' chains side by
    // side (count at most bufferLength): renderSources computes the block up
    // to the filter (false, with nothing done, when the voice is silent);
    // chainLanes describes its two channels for RunChains, which leaves the
    // output in chainLeft and chainRight.
    bool renderSources(int32_t count, NoiseSource& noise);
    void chainLanes(ChainLane& left, ChainLane& right);
    // Gives the next renderSources another pair of chain buffers, so that a
    // block's chains may still run on the last pair meanwhile.
    void swapChainBuffers() { buffers_.swapChains(); }
    // Whether the last renderSources found the voice sounding.
    bool sounding() const { return sounding_; }
    const float* chainLeft() const { return buffers_.chainLeft; }
    const float* chainRight() const { return buffers_.chainRight; }

    // The envelope clock in seconds: samples rendered while sounding, times
    // the sample period.
    float currentTime() const { return static_cast<float>(static_cast<double>(SamplePeriod) * clockSamples_); }

    static float noteToFrequency(float note, int32_t octave);
    float distort(float x) const { return shaper_.process(x); }

    double clockSamples() const { return clockSamples_; }
    int32_t note() const { return note_; }
    float velocity() const { return velocity_; }
    float osc1Level() const { return osc1Level_; }
    int32_t osc1Octave() const { return osc1Octave_; }
    int32_t osc1Waveform() const { return osc1_.waveform(); }
    float osc1Phase() const { return osc1_.phase(); }
    float osc2Level() const { return osc2Level_; }
    int32_t osc2Octave() const { return osc2Octave_; }
    int32_t osc2Waveform() const { return osc2_.waveform(); }
    float osc2Phase() const { return osc2_.phase(); }
    int32_t mixMode() const { return mixMode_; }
    float noiseLevel() const { return noiseLevel_; }
    int32_t noiseMode() const { return noiseMode_; }
    float cutoff() const { return cutoff_; }
    float distortionThreshold() const { return shaper_.threshold(); }
    float masterVolume() const { return masterVolume_; }
    const Envelope& ampEnvelope() const { return ampEnvelope_; }
    const Envelope& pitchEnvelope() const { return pitchEnvelope_; }
    const ResonantFilter& filterLeft() const { return filterLeft_; }
    const ResonantFilter& filterRight() const { return filterRight_; }
    const ThreeBandEq& eqLeft() const { return eqLeft_; }
    const ThreeBandEq& eqRight() const { return eqRight_; }
    // Direct access for tests and tools that prime a filter's state.
    ResonantFilter& filterLeft() { return filterLeft_; }
    ResonantFilter& filterRight() { return filterRight_; }
    int32_t samplesSinceNoteOn() const { return samplesSinceNoteOn_; }
    int32_t bufferLength() const { return bufferLength_; }
    bool hasWorkBuffers() const { return buffers_.osc1Samples != nullptr; }

    // The frequency an oscillator's still pitch last gave: a held note asks
    // for the same one block after block.
    struct HeldFrequency {
        uint32_t inputBits = 0;  // note + pitch
        int32_t octave = 0;
        float frequency = 0.0f;
        bool known = false;
    };

private:
    // Every field, buffers included: copyStateFrom's, which puts the buffers
    // back, so that no field can be left out of the copy.
    Instrument& operator=(const Instrument&) = default;

    // The work buffers, a pointer per role in a block, bufferLength floats
    // each. Nine blocks serve thirteen roles: a role whose values are written
    // only once those of another have been read for the last time takes over
    // that one's block, which keeps a voice's working memory small.
    struct WorkBuffers {
        // The envelopes' clock, sample by sample; the amplitude envelope
        // writes each value over the time it is taken from.
        float* times = nullptr;
        float* amplitude = nullptr;  // times' block
        // The pitch envelope's semitones; oscillator 1's frequencies, the
        // last pass to read them, are written over them.
        float* pitch = nullptr;
        float* osc1Frequency = nullptr;  // pitch's block
        float* osc2Frequency = nullptr;
        float* noiseLeft = nullptr;
        float* noiseRight = nullptr;
        // The oscillators' samples; the mix writes the chains' input over
        // them, left and right, and the chains run in place.
        float* osc1Samples = nullptr;
        float* osc2Samples = nullptr;
        float* chainLeft = nullptr;   // osc1Samples' block
        float* chainRight = nullptr;  // osc2Samples' block
        // The other pair of chain blocks (swapChainBuffers).
        float* spareChainLeft = nullptr;
        float* spareChainRight = nullptr;

        // The blocks themselves, each under the first role that uses it.
        std::array<float**, 9> blocks()
        {
            return {&osc1Samples, &osc2Samples, &noiseLeft, &noiseRight, &times, &pitch, &osc2Frequency,
                    &spareChainLeft, &spareChainRight};
        }
        // Points the roles that follow another at its block.
        void share()
        {
            amplitude = times;
            osc1Frequency = pitch;
            chainLeft = osc1Samples;
            chainRight = osc2Samples;
        }
        void swapChains()
        {
            float* const left = osc1Samples;
            float* const right = osc2Samples;
            osc1Samples = spareChainLeft;
            osc2Samples = spareChainRight;
            spareChainLeft = left;
            spareChainRight = right;
            share();
        }
    };

    void renderBlock(float* left, float* right, int32_t count, NoiseSource& noise);
    bool envelopePass(int32_t count);
    void frequencyPass(const float* pitch, float* out, bool sounding, bool still, int32_t octave, HeldFrequency& held,
                       int32_t count);
    // The sources mixed into the chain's input, a vector at a time.
    template <class F>
    void mixSources(int32_t count);
    void setCutoffFromParameter(float value);
    void releaseBuffers();

    // The settings the parameters reach are set by the constructor, from the
    // table's constructed row (InstrumentParameters[i].constructed); the
    // initialisers below only give them a value until then. The constructed
    // voice is silent: no note, no volume.
    double clockSamples_ = 0.0;
    int32_t note_ = -1;
    float velocity_ = 0.0f;
    float osc1Level_ = 0.0f;
    int32_t osc1Octave_ = 0;
    Oscillator osc1_;
    float osc2Level_ = 0.0f;
    int32_t osc2Octave_ = 0;
    Oscillator osc2_;
    int32_t mixMode_ = MixMode::Add;
    float noiseLevel_ = 0.0f;
    int32_t noiseMode_ = NoiseMode::Add;
    float cutoff_ = 0.0f;
    Waveshaper shaper_;
    float masterVolume_ = 0.0f;
    Envelope ampEnvelope_{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    Envelope pitchEnvelope_{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Off, which computes no coefficients until a type is set.
    ResonantFilter filterLeft_{FilterType::Off, 0.0f, 0.0f};
    ResonantFilter filterRight_{FilterType::Off, 0.0f, 0.0f};
    ThreeBandEq eqLeft_;
    ThreeBandEq eqRight_;
    int32_t samplesSinceNoteOn_ = 0;
    bool sounding_ = false;  // renderSources
    int32_t bufferLength_ = 0;
    WorkBuffers buffers_;
    HeldFrequency osc1Held_;  // frequencyPass
    HeldFrequency osc2Held_;  // frequencyPass
};
