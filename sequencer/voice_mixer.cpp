#include "sequencer/voice_mixer.h"

#include "base/allocation.h"
#include "base/numeric.h"
#include "dsp/simd.h"
#include "instrument/instrument.h"
#include "instrument/voice_chains.h"

VoiceMixer::VoiceMixer(uint32_t scratchSize) : scratchSize_(scratchSize)
{
    scratchLeft_ = static_cast<float*>(AllocZeroed(ArrayBytes(scratchSize, sizeof(float))));
    scratchRight_ = static_cast<float*>(AllocZeroed(ArrayBytes(scratchSize, sizeof(float))));
}

VoiceMixer::~VoiceMixer()
{
    release();
    FreeBlock(scratchLeft_);
    FreeBlock(scratchRight_);
}

void VoiceMixer::prepare(int32_t voices)
{
    release();
    chainLanes_ = voices > 0 ? AllocArray<ChainLane>(2 * voices) : nullptr;
    laneVoices_ = chainLanes_ != nullptr ? voices : 0;
}

void VoiceMixer::release()
{
    FreeBlock(chainLanes_);
    chainLanes_ = nullptr;
    laneVoices_ = 0;
}

namespace {

// Accumulate of every voice in turn, in one pass: each sample's sum in
// voice order; a null voice adds +0, as a silent voice's zeros do.
template <class F>
LANES_INLINE void AccumulateAllLanes(float* out, const float* const* voices, int32_t voiceCount, int32_t length)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t k = 0;
    for (; k + W <= length; k += W) {
        F sum = LoadFloats<F>(out + k);
        for (int32_t v = 0; v < voiceCount; ++v)
            sum = (voices[v] != nullptr ? LoadFloats<F>(voices[v] + k) : F{}) + sum;
        StoreFloats(out + k, sum);
    }
    for (; k < length; ++k)
        for (int32_t v = 0; v < voiceCount; ++v)
            out[k] = (voices[v] != nullptr ? voices[v][k] : 0.0f) + out[k];
}

// Clamp to [-1, 1], a vector at a time.
template <class F>
LANES_INLINE void ClampLanes(float* out, int32_t length)
{
    constexpr int32_t W = LaneCount<F>;
    int32_t k = 0;
    for (; k + W <= length; k += W) {
        const F x = LoadFloats<F>(out + k);
        StoreFloats(out + k, ClampToUnit(x));
    }
    for (; k < length; ++k)
        out[k] = Clamp(out[k], -1.0f, 1.0f);
}

void AccumulateAll(float* out, const float* const* voices, int32_t voiceCount, int32_t length)
{
    RunKernel(
        [&](auto tier) KERNEL_BODY { AccumulateAllLanes<KernelFloats<tier>>(out, voices, voiceCount, length); });
}

// out = voice + out, sample by sample: the mix's sum in voice order.
void Accumulate(float* out, const float* voice, int32_t length)
{
    AccumulateAll(out, &voice, 1, length);
}

void ClampAll(float* out, int32_t length)
{
    RunKernel([&](auto tier) KERNEL_BODY { ClampLanes<KernelFloats<tier>>(out, length); });
}

// peak raised to the largest |sample| of a voice's piece, a vector at a
// time; a NaN leaves it.
template <class F>
LANES_INLINE float PeakLanes(float peak, const float* left, const float* right, int32_t length)
{
    constexpr int32_t W = LaneCount<F>;
    F p = SplatFloats<F>(peak);
    int32_t k = 0;
    for (; k + W <= length; k += W) {
        const F l = AsFloats(AsInts(LoadFloats<F>(left + k)) & 0x7FFFFFFF);
        const F r = AsFloats(AsInts(LoadFloats<F>(right + k)) & 0x7FFFFFFF);
        p = l > p ? l : p;
        p = r > p ? r : p;
    }
    for (int32_t j = 0; j < W; ++j)
        peak = p[j] > peak ? p[j] : peak;
    for (; k < length; ++k) {
        const float l = left[k] < 0.0f ? -left[k] : left[k];
        const float r = right[k] < 0.0f ? -right[k] : right[k];
        peak = l > peak ? l : peak;
        peak = r > peak ? r : peak;
    }
    return peak;
}

void RaisePeak(float& peak, const float* left, const float* right, int32_t length)
{
    peak = RunKernel([&](auto tier) KERNEL_BODY {
        return PeakLanes<KernelFloats<tier>>(peak, left, right, length);
    });
}

}  // namespace

int32_t VoiceMixer::pieceLength() const
{
    // A stretch longer than the scratch buffers (or the instruments' work
    // buffers) is mixed in pieces rather than overrunning them.
    return scratchSize_ < static_cast<uint32_t>(Instrument::DefaultBufferLength) ? static_cast<int32_t>(scratchSize_)
                                                                                 : Instrument::DefaultBufferLength;
}

void VoiceMixer::mixVoice(float* mixLeft, float* mixRight, const float* voiceLeft, const float* voiceRight,
                          int32_t length)
{
    Accumulate(mixLeft, voiceLeft, length);
    Accumulate(mixRight, voiceRight, length);
}

void VoiceMixer::clampMix(float* left, float* right, int32_t length)
{
    ClampAll(left, length);
    ClampAll(right, length);
}

void VoiceMixer::mix(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                     int32_t length)
{
    // Each voice's block is at most its buffer length.
    bool sideBySide = chainLanes_ != nullptr && voiceCount <= laneVoices_;
    for (int32_t i = 0; i < voiceCount && sideBySide; ++i)
        sideBySide = voices[i].bufferLength() >= length;
    if (sideBySide)
        mixSideBySide(voices, voiceCount, noise, left, right, length);
    else
        mixOneByOne(voices, voiceCount, noise, left, right, length);
    clampMix(left, right, length);
}

void VoiceMixer::mixOneByOne(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                             int32_t length)
{
    for (int32_t i = 0; i < voiceCount; ++i) {
        voices[i].render(scratchLeft_, scratchRight_, length, noise);
        if (voicePeaks_ != nullptr)
            RaisePeak(voicePeaks_[i], scratchLeft_, scratchRight_, length);
        mixVoice(left, right, scratchLeft_, scratchRight_, length);
    }
}

// The sounding voices' chains run side by side. Each voice's sources are
// rendered in voice order, as the noise draws must be; a silent voice adds
// +0, which turns a -0 sum into +0 as it always did.
void VoiceMixer::mixSideBySide(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                               int32_t length)
{
    int32_t laneCount = 0;
    for (int32_t i = 0; i < voiceCount; ++i) {
        if (voices[i].renderSources(length, noise)) {
            voices[i].chainLanes(chainLanes_[laneCount], chainLanes_[laneCount + 1]);
            laneCount += 2;
        }
    }
    RunChains(chainLanes_, laneCount, length);
    if (voicePeaks_ != nullptr)
        for (int32_t i = 0; i < voiceCount; ++i)
            if (voices[i].sounding())
                RaisePeak(voicePeaks_[i], voices[i].chainLeft(), voices[i].chainRight(), length);
    // Sixteen voices to a pass over the mix.
    constexpr int32_t Group = 16;
    for (int32_t first = 0; first < voiceCount; first += Group) {
        const int32_t count = voiceCount - first < Group ? voiceCount - first : Group;
        const float* voicesLeft[Group] = {};
        const float* voicesRight[Group] = {};
        for (int32_t v = 0; v < count; ++v) {
            const Instrument& voice = voices[first + v];
            voicesLeft[v] = voice.sounding() ? voice.chainLeft() : nullptr;
            voicesRight[v] = voice.sounding() ? voice.chainRight() : nullptr;
        }
        AccumulateAll(left, voicesLeft, count, length);
        AccumulateAll(right, voicesRight, count, length);
    }
}
