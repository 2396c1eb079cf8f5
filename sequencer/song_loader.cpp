// CompiledSong::load: reads a song stream into the song model (instruments,
// routing, patterns, order list). song/ holds the records it builds and knows
// nothing of the sequencer.

#include "base/allocation.h"
#include "base/numeric.h"
#include "instrument/instrument.h"
#include "sequencer/compiled_song.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/track_routing.h"

#include <limits>
#include <new>

namespace {

// Walks the stream one float at a time. Integers are truncated toward zero;
// a flag is present when it is unequal to 0.0 (so -0.0 is absent too).
class StreamReader {
public:
    explicit StreamReader(const float* stream) : next_(stream) {}

    float value()
    {
        ++floatsRead_;
        return *next_++;
    }
    int32_t integer() { return TruncateToInt(static_cast<double>(value())); }
    bool flag() { return value() != 0.0f; }
    uint32_t floatsRead() const { return floatsRead_; }

private:
    const float* next_ = nullptr;
    uint32_t floatsRead_ = 0;
};

// Reads one curve record. The curve goes to the pattern, which keeps it or
// destroys it; without a pattern the record is read and dropped.
void ReadCurve(StreamReader& in, Pattern* pattern, int32_t track)
{
    AutomationCurve* curve = pattern != nullptr ? CreateZeroed<AutomationCurve>() : nullptr;
    const int32_t slot = in.integer();
    const int32_t interpolate = in.integer();
    const int32_t length = in.integer();
    const int32_t pointCount = in.integer();
    if (curve != nullptr) {
        curve->setSlot(slot);
        curve->setInterpolate(interpolate);
        curve->setLength(length);
        curve->reserve(pointCount);
    }
    for (int32_t k = 0; k < pointCount; ++k) {
        const int32_t row = in.integer();
        const float value = in.value();
        if (curve != nullptr)
            curve->append(row, value);
    }
    if (pattern != nullptr)
        pattern->addCurve(track, curve);
}

// Reads one cell record. A row outside the pattern is read in full and dropped;
// velocity and effect are stored only when given (0 or more).
void ReadCell(StreamReader& in, Pattern* pattern, int32_t track)
{
    const int32_t row = in.integer();
    NoteCell* cell = pattern != nullptr ? pattern->cell(row, track) : nullptr;
    const int32_t note = in.integer();
    const int32_t instrument = in.integer();
    const int32_t velocity = in.integer();
    const int32_t effect = in.integer();
    const int32_t effectParam = effect >= 0 ? in.integer() : 0;
    if (cell == nullptr)
        return;
    cell->note = note;
    cell->instrument = instrument;
    if (velocity >= 0)
        cell->velocity = velocity;
    if (effect >= 0) {
        cell->effect = effect;
        cell->effectParam = effectParam;
    }
}

} // namespace

void CompiledSong::load(const float* stream, float sampleRate)
{
    release();
    StreamReader in(stream);

    tempo_ = in.integer();
    rowsPerBeat_ = in.integer();
    thirdTimingValue_ = in.integer();
    // The product is a 32-bit integer product (wrapping rather than trapping);
    // zero rows per minute gives an infinite row, as the division would.
    const int32_t rowsPerMinute =
        static_cast<int32_t>(static_cast<uint32_t>(tempo_) * static_cast<uint32_t>(rowsPerBeat_));
    secondsPerRow_ = rowsPerMinute == 0 ? std::numeric_limits<float>::infinity()
                                        : 60.0f / static_cast<float>(rowsPerMinute);

    // Every record is read whether or not its storage could be had, so the
    // stream is always walked the same way.
    const int32_t instrumentCount = in.integer();
    instruments_ = instrumentCount > 0 ? CountedArray<Instrument>::create(instrumentCount) : nullptr;
    instrumentCount_ = instruments_ != nullptr ? instrumentCount : 0;
    for (int32_t i = 0; i < instrumentCount; ++i) {
        Instrument* instrument = instruments_ != nullptr ? &instruments_[i] : nullptr;
        const int32_t parameterCount = in.integer();
        for (int32_t j = 0; j < parameterCount; ++j) {
            const float value = in.value();
            if (instrument != nullptr)
                instrument->setParameter(j, value);
        }
        if (instrument != nullptr)
            instrument->setMasterVolume(0.5f);
    }

    const int32_t trackCount = in.integer();
    routing_ = trackCount > 0 ? AllocArray<TrackRouting>(trackCount) : nullptr;
    trackCount_ = routing_ != nullptr ? trackCount : 0;
    for (int32_t t = 0; t < trackCount_; ++t)
        new (&routing_[t]) TrackRouting();
    for (int32_t t = 0; t < trackCount; ++t) {
        if (!in.flag())
            continue;
        const int32_t instrument = in.integer();
        TrackRouting* routing = routing_ != nullptr ? &routing_[t] : nullptr;
        if (routing != nullptr) {
            routing->setInstrument(instrument);
            routing->setEnabled(1);
        }
        for (int32_t slot = 0; slot < CurveSlots; ++slot) {
            const int32_t parameterIndex = in.integer();
            if (routing != nullptr)
                routing->setParamMap(slot, parameterIndex);
        }
    }

    const int32_t patternCount = in.integer();
    patterns_ = patternCount > 0 ? CountedArray<Pattern>::create(patternCount) : nullptr;
    patternCount_ = patterns_ != nullptr ? patternCount : 0;
    for (int32_t p = 0; p < patternCount; ++p) {
        Pattern* pattern = patterns_ != nullptr ? &patterns_[p] : nullptr;
        const int32_t rowCount = in.integer();
        if (pattern != nullptr)
            pattern->resize(trackCount, rowCount);
        for (int32_t t = 0; t < trackCount; ++t) {
            if (in.flag()) {
                const int32_t curveCount = in.integer();
                for (int32_t k = 0; k < curveCount; ++k)
                    ReadCurve(in, pattern, t);
            }
            const int32_t cellCount = in.integer();
            for (int32_t k = 0; k < cellCount; ++k)
                ReadCell(in, pattern, t);
        }
    }

    const int32_t orderCount = in.integer();
    orderList_ = orderCount > 0 ? AllocArray<int32_t>(orderCount) : nullptr;
    orderCount_ = orderList_ != nullptr ? orderCount : 0;
    for (int32_t o = 0; o < orderCount; ++o) {
        const int32_t entry = in.integer();
        if (orderList_ != nullptr)
            orderList_[o] = entry;
    }
    floatsRead_ = in.floatsRead();

    compileEvents(sampleRate);
}
