#pragma once

// The visitor that builds a CompiledSong's model from a stream's walk, for
// CompiledSong::load and, with the instruments handled its own way, for
// CompiledSong::replace. Private to the sequencer.

#include "base/allocation.h"
#include "instrument/instrument.h"
#include "sequencer/compiled_song.h"
#include "song/automation_curve.h"
#include "song/pattern.h"
#include "song/stream_grammar.h"
#include "song/track_routing.h"

#include <limits>
#include <new>

// Builds the model as the walk hands it the fields. Every record is read
// whether or not its storage could be had, so the stream is always walked
// the same way; a record without storage is dropped.
class CompiledSong::Loader : public StreamVisitor {
public:
    explicit Loader(CompiledSong& song) : song_(song) {}

    bool tempo(int32_t tempo)
    {
        song_.tempo_ = tempo;
        return true;
    }
    bool rowsPerBeat(int32_t rowsPerBeat)
    {
        song_.rowsPerBeat_ = rowsPerBeat;
        // The product is a 32-bit integer product (wrapping rather than
        // trapping); zero rows per minute gives an infinite row, as the
        // division would.
        const int32_t rowsPerMinute =
            static_cast<int32_t>(static_cast<uint32_t>(song_.tempo_) * static_cast<uint32_t>(rowsPerBeat));
        song_.secondsPerRow_ = rowsPerMinute == 0 ? std::numeric_limits<float>::infinity()
                                                  : 60.0f / static_cast<float>(rowsPerMinute);
        return true;
    }
    bool thirdTimingValue(int32_t third)
    {
        song_.thirdTimingValue_ = third;
        return true;
    }

    bool instrumentCount(int32_t count)
    {
        song_.instruments_ = count > 0 ? CountedArray<Instrument>::create(count) : nullptr;
        song_.instrumentCount_ = song_.instruments_ != nullptr ? count : 0;
        return true;
    }
    bool instrument(int32_t index, int32_t)
    {
        instrument_ = song_.instruments_ != nullptr ? &song_.instruments_[index] : nullptr;
        return true;
    }
    bool parameter(int32_t, int32_t index, float value)
    {
        if (instrument_ != nullptr)
            instrument_->setParameter(index, value);
        return true;
    }
    bool instrumentEnd(int32_t)
    {
        if (instrument_ != nullptr)
            instrument_->setMasterVolume(LoadedVoiceVolume);
        return true;
    }

    bool trackCount(int32_t count)
    {
        streamTracks_ = count;
        song_.routing_ = count > 0 ? AllocArray<TrackRouting>(count) : nullptr;
        song_.trackCount_ = song_.routing_ != nullptr ? count : 0;
        for (int32_t t = 0; t < song_.trackCount_; ++t)
            new (&song_.routing_[t]) TrackRouting();
        return true;
    }
    bool routing(int32_t track, int32_t instrument, const int32_t* map)
    {
        if (song_.routing_ == nullptr)
            return true;
        TrackRouting& routing = song_.routing_[track];
        routing.setInstrument(instrument);
        routing.setEnabled(1);
        for (int32_t slot = 0; slot < CurveSlots; ++slot)
            routing.setParamMap(slot, map[slot]);
        return true;
    }

    bool patternCount(int32_t count)
    {
        song_.patterns_ = count > 0 ? CountedArray<Pattern>::create(count) : nullptr;
        song_.patternCount_ = song_.patterns_ != nullptr ? count : 0;
        return true;
    }
    // The grid has a column for every track the stream counts.
    bool pattern(int32_t index, int32_t rowCount)
    {
        pattern_ = song_.patterns_ != nullptr ? &song_.patterns_[index] : nullptr;
        if (pattern_ != nullptr)
            pattern_->resize(streamTracks_, rowCount);
        return true;
    }
    // The curve goes to the pattern, which keeps it or destroys it; without
    // a pattern the record is read and dropped.
    bool curve(int32_t, int32_t, const CurveHeader& header)
    {
        curve_ = pattern_ != nullptr ? CreateZeroed<AutomationCurve>() : nullptr;
        if (curve_ != nullptr) {
            curve_->setSlot(header.slot);
            curve_->setInterpolate(header.interpolate);
            curve_->setLength(header.length);
            curve_->reserve(header.pointCount);
        }
        return true;
    }
    bool point(int32_t row, float value)
    {
        if (curve_ != nullptr)
            curve_->append(row, value);
        return true;
    }
    bool curveEnd(int32_t, int32_t track)
    {
        if (pattern_ != nullptr)
            pattern_->addCurve(track, curve_);
        curve_ = nullptr;
        return true;
    }
    // A row outside the pattern is dropped; velocity and effect are stored
    // only when given (0 or more), so a second record for the cell keeps
    // those of the first.
    bool cell(int32_t, int32_t track, int32_t row, const NoteCell& record)
    {
        NoteCell* cell = pattern_ != nullptr ? pattern_->cell(row, track) : nullptr;
        if (cell == nullptr)
            return true;
        cell->note = record.note;
        cell->instrument = record.instrument;
        if (record.velocity >= 0)
            cell->velocity = record.velocity;
        if (record.effect >= 0) {
            cell->effect = record.effect;
            cell->effectParam = record.effectParam;
        }
        return true;
    }

    bool orderCount(int32_t count)
    {
        song_.orderList_ = count > 0 ? AllocArray<int32_t>(count) : nullptr;
        song_.orderCount_ = song_.orderList_ != nullptr ? count : 0;
        return true;
    }
    bool order(int32_t index, int32_t pattern)
    {
        if (song_.orderList_ != nullptr)
            song_.orderList_[index] = pattern;
        return true;
    }

protected:
    CompiledSong& song_;
    int32_t streamTracks_ = 0;
    Instrument* instrument_ = nullptr;
    Pattern* pattern_ = nullptr;
    AutomationCurve* curve_ = nullptr;
};
