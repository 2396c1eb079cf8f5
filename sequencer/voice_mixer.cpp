#include "sequencer/voice_mixer.h"

#include "base/allocation.h"
#include "base/numeric.h"
#include "dsp/simd.h"
#include "instrument/instrument.h"
#include "instrument/voice_chains.h"

namespace {

// out = voice + out for every voice in turn, in one pass: each sample's sum
// in voice order; a null voice adds +0, as a silent voice's zeros do.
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

void ClampMix(float* left, float* right, int32_t length)
{
    ClampAll(left, length);
    ClampAll(right, length);
}

}  // namespace

PieceChains::~PieceChains()
{
    release();
}

void PieceChains::release()
{
    FreeBlock(lanes_);
    FreeBlock(outputs_);
    lanes_ = nullptr;
    outputs_ = nullptr;
    capacity_ = 0;
    clear();
}

bool PieceChains::reserve(int32_t voices)
{
    release();
    if (voices <= 0)
        return voices == 0;
    lanes_ = AllocArray<ChainLane>(2 * voices);
    outputs_ = AllocArray<const float*>(2 * voices);
    if (lanes_ == nullptr || outputs_ == nullptr) {
        release();
        return false;
    }
    capacity_ = voices;
    return true;
}

void PieceChains::add(const ChainLane* lanes)
{
    outputs_[voices_] = lanes != nullptr ? lanes[0].samples : nullptr;
    outputs_[capacity_ + voices_] = lanes != nullptr ? lanes[1].samples : nullptr;
    ++voices_;
    if (lanes != nullptr) {
        lanes_[laneCount_++] = lanes[0];
        lanes_[laneCount_++] = lanes[1];
    }
}

// The chains run in place, so each voice's output is in the samples its
// lanes point at, whatever order RunChains leaves the lanes in.
void PieceChains::mix(float* left, float* right, int32_t length)
{
    RunChains(lanes_, laneCount_, length);
    AccumulateAll(left, outputs_, voices_, length);
    AccumulateAll(right, outputs_ + capacity_, voices_, length);
    ClampMix(left, right, length);
}

VoiceMixer::VoiceMixer(uint32_t scratchSize) : scratchSize_(scratchSize)
{
    scratchLeft_ = static_cast<float*>(AllocZeroed(ArrayBytes(scratchSize, sizeof(float))));
    scratchRight_ = static_cast<float*>(AllocZeroed(ArrayBytes(scratchSize, sizeof(float))));
}

VoiceMixer::~VoiceMixer()
{
    FreeBlock(scratchLeft_);
    FreeBlock(scratchRight_);
}

void VoiceMixer::prepare(int32_t voices)
{
    chains_.reserve(voices);
}

void VoiceMixer::release()
{
    chains_.reserve(0);
}

int32_t VoiceMixer::pieceLength() const
{
    // A stretch longer than the scratch buffers (or the instruments' work
    // buffers) is mixed in pieces rather than overrunning them.
    return scratchSize_ < static_cast<uint32_t>(Instrument::DefaultBufferLength) ? static_cast<int32_t>(scratchSize_)
                                                                                 : Instrument::DefaultBufferLength;
}

void VoiceMixer::mix(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                     int32_t length)
{
    // Each voice's block is at most its buffer length.
    bool sideBySide = voiceCount > 0 && voiceCount <= chains_.capacity();
    for (int32_t i = 0; i < voiceCount && sideBySide; ++i)
        sideBySide = voices[i].bufferLength() >= length;
    if (sideBySide)
        mixSideBySide(voices, voiceCount, noise, left, right, length);
    else
        mixOneByOne(voices, voiceCount, noise, left, right, length);
}

void VoiceMixer::mixOneByOne(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                             int32_t length)
{
    for (int32_t i = 0; i < voiceCount; ++i) {
        voices[i].render(scratchLeft_, scratchRight_, length, noise);
        if (voicePeaks_ != nullptr)
            RaisePeak(voicePeaks_[i], scratchLeft_, scratchRight_, length);
        AccumulateAll(left, &scratchLeft_, 1, length);
        AccumulateAll(right, &scratchRight_, 1, length);
    }
    ClampMix(left, right, length);
}

// Each voice's sources are rendered in voice order, as the noise draws must
// be; then the sounding voices' chains run side by side.
void VoiceMixer::mixSideBySide(Instrument* voices, int32_t voiceCount, NoiseSource& noise, float* left, float* right,
                               int32_t length)
{
    chains_.clear();
    for (int32_t i = 0; i < voiceCount; ++i) {
        ChainLane lanes[2];
        const bool sounding = voices[i].renderSources(length, noise);
        if (sounding)
            voices[i].chainLanes(lanes[0], lanes[1]);
        chains_.add(sounding ? lanes : nullptr);
    }
    chains_.mix(left, right, length);
    if (voicePeaks_ != nullptr)
        for (int32_t i = 0; i < voiceCount; ++i)
            if (voices[i].sounding())
                RaisePeak(voicePeaks_[i], voices[i].chainLeft(), voices[i].chainRight(), length);
}
