// A song replaced while it plays, and the play position moved or put back:
// what an editor's engine does, in a unit of its own, which the player never
// calls.

#include "sequencer/instrument_settings.h"
#include "sequencer/song_loader.h"
#include "sequencer/song_player.h"
#include "song/stream_validator.h"

namespace {

// Instruments a song may have: room for all of them is made once, so that
// a replacement adding some never moves the voices there are.
constexpr int32_t VoiceRoom = StreamValidator::MaxInstruments;

} // namespace

// Builds the model as the Loader does, except the instruments: those the
// song has already stay, each taking the values of its row that changed,
// new ones are made behind them and those past the new count go.
class CompiledSong::Replacer : public CompiledSong::Loader {
public:
    Replacer(CompiledSong& song, const float* previous, const float* stream)
        : Loader(song), previous_(previous), stream_(stream)
    {
    }

    bool instrumentCount(int32_t count)
    {
        Instrument*& voices = song_.instruments_;
        kept_ = song_.instrumentCount_ < count ? song_.instrumentCount_ : count;
        if (voices != nullptr && count <= VoiceRoom) {
            CountedArray<Instrument>::resize(voices, count);
        } else {
            // The first song, or one past any a validator passes: new voices.
            CountedArray<Instrument>::destroy(voices);
            voices = count > 0 ? CountedArray<Instrument>::createWithRoom(count, count > VoiceRoom ? count : VoiceRoom)
                               : nullptr;
            kept_ = 0;
        }
        song_.instrumentCount_ = voices != nullptr ? count : 0;
        return true;
    }
    // The rows are read whole at each instrument's end.
    bool instrument(int32_t, int32_t) { return true; }
    bool parameter(int32_t, int32_t, float) { return true; }
    bool instrumentEnd(int32_t index)
    {
        if (index >= song_.instrumentCount_)
            return true;
        Instrument& voice = song_.instruments_[index];
        InstrumentSettings now;
        now.read(stream_, index);
        if (index >= kept_) {
            now.applyTo(voice);
            return true;
        }
        InstrumentSettings before;
        before.read(previous_, index);
        for (int32_t i = 0; i < ParamCount; ++i)
            if (!now.same(before, i))
                voice.setParameter(i, now.values[i]);
        return true;
    }

private:
    const float* previous_ = nullptr;
    const float* stream_ = nullptr;
    int32_t kept_ = 0;   // instruments of both songs
};

void CompiledSong::replace(const float* previous, const float* stream, float sampleRate)
{
    // Everything but the voices goes.
    Instrument* const voices = instruments_;
    const int32_t voiceCount = instrumentCount_;
    instruments_ = nullptr;
    release();
    instruments_ = voices;
    instrumentCount_ = voiceCount;

    TrustedStream in(stream);
    Replacer replacer(*this, previous, stream);
    WalkStream(in, replacer);
    floatsRead_ = in.floatsRead();

    compileEvents(sampleRate);
}

void SongPlayer::loadWithRoom(const float* stream)
{
    releaseSong();
    samplesRendered_ = 0;
    replaceSong(nullptr, stream);
}

void SongPlayer::replaceSong(const float* previous, const float* stream)
{
    // A renderer may still be finishing a piece on the voices.
    finishRendering();
    song_.replace(previous, stream, sampleRate_);
    mixer_.prepare(song_.instrumentCount());
    moveTo(samplesRendered_);
}

void SongPlayer::moveTo(int32_t sample)
{
    samplesRendered_ = sample;
    // The first event at or after sample, by halving: the list is in time
    // order.
    const SongEvent* const events = song_.events();
    int32_t low = 0;
    int32_t high = song_.eventCount();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (events[middle].sampleTime < sample)
            low = middle + 1;
        else
            high = middle;
    }
    playPosition_ = low;
    // The row and pattern the markers before it left, as their dispatch
    // would have: automation goes on from there.
    int32_t row = -1;
    int32_t pattern = -1;
    for (int32_t i = low - 1; i >= 0 && (row < 0 || pattern < 0); --i) {
        if (row < 0 && events[i].kind == EventKind::RowMarker)
            row = i;
        else if (pattern < 0 && events[i].kind == EventKind::PatternMarker)
            pattern = i;
    }
    currentRow_ = row >= 0 ? events[row].row : 0;
    currentPattern_ = pattern >= 0 ? events[pattern].pattern : song_.firstPattern();
}

void SongPlayer::restorePlace(const Place& place)
{
    // A renderer may still be finishing a piece on the voices.
    finishRendering();
    samplesRendered_ = place.samplesRendered;
    playPosition_ = place.playPosition;
    currentRow_ = place.currentRow;
    currentPattern_ = place.currentPattern;
    noise_ = place.noise;
}
