// The engine as a WebAssembly module: one PlaybackSession behind C functions that
// web/engine.js calls. The module needs no JavaScript of Emscripten's: its
// few imports are stubbed by engine.js, so it runs in a page, in an
// AudioWorklet and under Node alike.
//
// Samples leave the session exactly as the player host renders them: whole
// 20 ms blocks, handed out in whatever slices the caller asks for, so a
// caller taking 128 frames at a time hears the same samples, bit for bit, as
// songtool render writes. Nothing on the render path allocates.
//
// For an editor: the song replaced while it plays (heard from the next block
// rendered), a seek to any frame, an order position looped, and notes
// previewed on the song's instruments by voices of their own, added to what
// the song plays (and heard while it does not); a parameter of an instrument
// changed while a note sounds, heard from the next frame handed out; a scope
// on one voice; and pictures of an instrument's sound from the engine's own
// figures (its envelopes, its filter's and equaliser's response, its
// oscillators' cycles).

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "instrument/instrument_parameters.h"
#include "playback/playback_session.h"
#include "playback/session_snapshot.h"
#include "playback/voice_scope.h"
#include "sequencer/instrument_pictures.h"
#include "web/engine/preview_voices.h"
#include "song/song_file.h"
#include "song/song_stream.h"
#include "song/stream_validator.h"

#include <emscripten/emscripten.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The most frames one render call hands out.
constexpr int32_t MaxRenderFrames = 4096;

// A song ready to play: its session, and the floats and title it came with.
struct Playing {
    explicit Playing(SongFloats&& floats) : stream(static_cast<SongFloats&&>(floats)) {}

    // The floats the session plays and how many.
    uint32_t floats() const { return stream.empty() ? SongStreamFloats() : stream.size(); }

    // Before the session, which they outlive: its player finishes with the
    // scope in its renderer's seat.
    VoiceScope scope;
    // The state before the block carried, for a parameter changed from the
    // next frame on; forgotten when the song is replaced or sought, kept
    // again from the next block rendered.
    SessionSnapshot snapshot;
    PlaybackSession session;
    SongFloats stream;                   // a loaded song's floats; empty for the built-in one
    const float* data = SongStream();    // what the session was loaded from
    char title[MaxTitleBytes + 1] = {};
    int32_t loopOrder = NoLoop;          // the order position playback loops
    int32_t updatedFrom = 0;             // the song frame from which the last update is heard
    PreviewVoices preview;
};

Playing* playing = nullptr;
float outLeft[MaxRenderFrames];
float outRight[MaxRenderFrames];
// What the pictures give their callers, and take from them.
float pictureFloats[MaxRenderFrames];
float pictureScratch[MaxRenderFrames];
double pictureDoubles[MaxRenderFrames];
float scopeSamples[VoiceScope::Frames];
InstrumentPicture* picture = nullptr;
float levels[StreamValidator::MaxInstruments];
int32_t orderInfo[4];
char reason[400];

// Loads data (count floats, validated) into a new song; null without memory.
// The noise sequence starts afresh (PlaybackSession::load), as songtool's
// loads do, so every play of a song gives the same samples.
Playing* Prepare(SongFloats&& floats, const float* data, uint32_t count, const char* title)
{
    Playing* p = new (std::nothrow) Playing(static_cast<SongFloats&&>(floats));
    if (p == nullptr)
        return nullptr;
    p->data = p->stream.empty() ? data : p->stream.data();
    std::snprintf(p->title, sizeof p->title, "%s", title);
    if (!p->session.load(p->data) || p->session.player().song().floatsRead() != count) {
        delete p;
        return nullptr;
    }
    p->snapshot.attach(&p->scope);
    p->snapshot.reserve(p->session.player().song().instrumentCount());
    p->session.player().setVoiceRenderer(&p->scope);
    return p;
}

// Plays p from its start, its levels measured; the song before is freed.
void Play(Playing* p)
{
    delete playing;
    playing = p;
    playing->session.measureVoicePeaks();
}

// The reason a load failed, one line.
__attribute__((format(printf, 1, 2))) const char* Refuse(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    return reason;
}

// Plays the song a file holds; the reason otherwise.
const char* PlayFile(SongFile& file)
{
    if (file.fault != SongFileFault::None) {
        file.describe(reason, sizeof reason);
        return reason;
    }
    const uint32_t count = file.song.stream.size();
    Playing* p = Prepare(static_cast<SongFloats&&>(file.song.stream), nullptr, count, file.song.title);
    if (p == nullptr)
        return Refuse("there is no memory to load the song");
    Play(p);
    return nullptr;
}

const char* LoadBytes(const unsigned char* bytes, uint32_t size)
{
    SongFile file = ReadSongFile(bytes, size);
    return PlayFile(file);
}

// The song playing takes the floats (validated) of count, from the next block
// it renders on; false, with the song as it was, when memory ran out.
bool Replace(SongFloats&& floats, uint32_t count)
{
    // The old floats stay until the session has compared its rows with them.
    SongFloats old = static_cast<SongFloats&&>(playing->stream);
    const float* const oldData = playing->data;
    playing->stream = static_cast<SongFloats&&>(floats);
    playing->data = playing->stream.data();
    // The block carried was rendered from the old song's events.
    playing->snapshot.forget();
    if (playing->session.replaceSong(playing->data) && playing->session.player().song().floatsRead() == count) {
        playing->snapshot.reserve(playing->session.player().song().instrumentCount());
        return true;
    }
    playing->stream = static_cast<SongFloats&&>(old);
    playing->data = oldData;
    playing->session.replaceSong(oldData);
    return false;
}

// The frames a render may give: what tv_left and tv_right hold at the most.
int32_t RenderCount(int32_t frames)
{
    return frames < 0 ? 0 : frames > MaxRenderFrames ? MaxRenderFrames : frames;
}

// The voice set up as instrument of the song playing, for its pictures;
// null when there is no such instrument (or no memory for the voice).
const InstrumentPicture* Picture(int32_t instrument)
{
    if (playing == nullptr)
        return nullptr;
    if (picture == nullptr)
        picture = new (std::nothrow) InstrumentPicture;
    return picture != nullptr && picture->read(playing->data, instrument) ? picture : nullptr;
}

// A picture's figures, handed to the caller in pictureFloats.
template <size_t N>
const float* Figures(const float (&values)[N])
{
    static_assert(N <= MaxRenderFrames, "the figures fit");
    std::memcpy(pictureFloats, values, sizeof values);
    return pictureFloats;
}

// Silence from frame done on, up to frames, and the preview voices over all
// of them; true when any sounded.
bool FinishRender(int32_t done, int32_t frames)
{
    const size_t rest = static_cast<size_t>(frames - done) * sizeof(float);
    std::memset(outLeft + done, 0, rest);
    std::memset(outRight + done, 0, rest);
    return playing->preview.addInto(outLeft, outRight, frames);
}

} // namespace

extern "C" {

// Plays the song built into the engine from its start.
EMSCRIPTEN_KEEPALIVE void tv_load_built_in()
{
    Playing* p = Prepare(SongFloats(), SongStream(), SongStreamFloats(), "");
    if (p != nullptr)
        Play(p);
}

// size bytes at the address tv_buffer returned: a stream, a packed program,
// a packed page or a pack. Null once it plays; otherwise the reason, one
// line, and the song playing before plays on untouched.
EMSCRIPTEN_KEEPALIVE const char* tv_load(const unsigned char* bytes, uint32_t size)
{
    return LoadBytes(bytes, size);
}

// The content of a page's song element (its base64 text), read as a page
// carrying it would be.
EMSCRIPTEN_KEEPALIVE const char* tv_load_song_element(const char* text, uint32_t size)
{
    SongFile file = ReadSongElement(text, size);
    return PlayFile(file);
}

// Memory for the caller to put bytes in, freed with tv_free.
EMSCRIPTEN_KEEPALIVE void* tv_alloc(uint32_t size)
{
    return std::malloc(size > 0 ? size : 1);
}

EMSCRIPTEN_KEEPALIVE void tv_free(void* block)
{
    std::free(block);
}

EMSCRIPTEN_KEEPALIVE float* tv_left()
{
    return outLeft;
}

EMSCRIPTEN_KEEPALIVE float* tv_right()
{
    return outRight;
}

// Renders up to frames (at most MaxRenderFrames) of the song into tv_left
// and tv_right, looping its order position if one is set; returns how many,
// fewer on the song's last block and 0 once it is over. The rest of frames
// is silence; the preview voices sound over all of them. Finishes a pending
// seek first.
EMSCRIPTEN_KEEPALIVE int32_t tv_render(int32_t frames)
{
    if (playing == nullptr)
        return 0;
    frames = RenderCount(frames);
    [[maybe_unused]] const FlushDenormals flush;
    playing->session.seekStep(WholeSong, &playing->snapshot);
    const int32_t done =
        playing->session.takeInto(outLeft, outRight, frames, playing->loopOrder, &playing->snapshot);
    FinishRender(done, frames);
    return done;
}

// The preview voices alone into tv_left and tv_right, frames of them (at
// most MaxRenderFrames), while the song is paused, stopped or seeking: 1 when
// any sounded, 0 when they hold silence.
EMSCRIPTEN_KEEPALIVE int32_t tv_render_preview(int32_t frames)
{
    if (playing == nullptr)
        return 0;
    [[maybe_unused]] const FlushDenormals flush;
    return FinishRender(0, RenderCount(frames)) ? 1 : 0;
}

// size bytes at the address tv_buffer returned, read as tv_load reads them,
// replace the song while it plays: the block carried plays out, and from the
// next one rendered (tv_updated_frame) the new song plays, its voices going
// on from the old song's where the two share an instrument, the play
// position, loop and previews kept. Null then; otherwise the reason, one
// line, and the song plays on untouched. With no song, a load.
EMSCRIPTEN_KEEPALIVE const char* tv_update(const unsigned char* bytes, uint32_t size)
{
    if (playing == nullptr)
        return LoadBytes(bytes, size);
    SongFile file = ReadSongFile(bytes, size);
    if (file.fault != SongFileFault::None) {
        file.describe(reason, sizeof reason);
        return reason;
    }
    const uint32_t count = file.song.stream.size();
    if (!Replace(static_cast<SongFloats&&>(file.song.stream), count))
        return Refuse("there is no memory to update the song");
    playing->updatedFrom = playing->session.nextBlockFrame();
    return nullptr;
}

// The song frame from which the last update is heard.
EMSCRIPTEN_KEEPALIVE int32_t tv_updated_frame()
{
    return playing != nullptr ? playing->updatedFrom : 0;
}

// Starts playback again at the start of an order position, as songtool play
// --from does: the song reloaded and its blocks before rendered silently, by
// tv_seek_step or the next render. False, with nothing changed, when the
// song has no such position.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_to_order(int32_t order)
{
    if (playing == nullptr || order < 0 || order >= playing->session.timeline().orders())
        return 0;
    playing->snapshot.forget();
    playing->session.seek(playing->session.timeline().starts()[order]);
    return 1;
}

// Starts playback again at frame (0 or later) of the song, as
// tv_seek_to_order does at an order position's start. False, with nothing
// changed, for a negative frame.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_to_frame(int32_t frame)
{
    if (playing == nullptr || frame < 0)
        return 0;
    playing->snapshot.forget();
    playing->session.seek(frame);
    return 1;
}

// Loops order position order from now on (PlaybackSession::takeInto): when
// playback reaches its end it goes on from its start. NoLoop (-1) plays on.
// False, with nothing changed, when the song has no such position.
EMSCRIPTEN_KEEPALIVE int32_t tv_loop_order(int32_t order)
{
    if (playing == nullptr || order < NoLoop || order >= playing->session.timeline().orders())
        return 0;
    playing->loopOrder = order;
    return 1;
}

// Starts note (0 ... 127) on a preview voice set up as instrument of the song
// loaded, at velocity (0 ... 128, -1 full), sounding from the next render
// call; false, with nothing started, when there is no such instrument or the
// note or velocity is out of range.
EMSCRIPTEN_KEEPALIVE int32_t tv_preview(int32_t instrument, int32_t note, int32_t velocity)
{
    return playing != nullptr && playing->preview.start(playing->data, instrument, note, velocity) ? 1 : 0;
}

// Releases the preview voice holding note; false when none does.
EMSCRIPTEN_KEEPALIVE int32_t tv_preview_off(int32_t note)
{
    return playing != nullptr && playing->preview.release(note) ? 1 : 0;
}

// Sets parameter (0 ... 34, the parameter table's index) of instrument of
// the song playing to the normalised value (finite; the table maps it to the
// setting) on the song's voice, from the next frame tv_render hands out, a
// note sounding or not, and on the preview voices last set up as the
// instrument, from the next render. Returns the song frame from which the
// song's voice sounds with it: the next frame handed out, or, when the block
// carried was rendered before the song was replaced, the next block's first
// frame (PlaybackSession::setParameterFromHere); -1, with nothing changed,
// for no such instrument or parameter, or a value that is not finite. The
// song's stream keeps its row: a seek or load sets the voice from the row
// again, so the page sends the edited song too (tv_update, whose changed row
// then agrees with the voice).
EMSCRIPTEN_KEEPALIVE int32_t tv_set_parameter(int32_t instrument, int32_t parameter, float value)
{
    if (playing == nullptr || instrument < 0 || instrument >= playing->session.player().song().instrumentCount() ||
        parameter < 0 || parameter >= ParamCount || !std::isfinite(value))
        return -1;
    [[maybe_unused]] const FlushDenormals flush;
    playing->preview.setParameter(instrument, parameter, value);
    return playing->session.setParameterFromHere(playing->snapshot, instrument, parameter, value);
}

// The instrument whose voice the scope watches from the next block on (-1:
// none); false for one the song has not.
EMSCRIPTEN_KEEPALIVE int32_t tv_scope_instrument(int32_t instrument)
{
    if (playing == nullptr || instrument < -1 || instrument >= playing->session.player().song().instrumentCount())
        return 0;
    if (instrument != playing->scope.chosen())
        playing->scope.clear();
    playing->scope.choose(instrument);
    return 1;
}

// The last tv_scope_frames samples (left channel, oldest first) that the
// watched voice rendered before the mix, as the song's blocks were rendered
// (up to one block ahead of the frames handed out); zeros where it was
// silent.
EMSCRIPTEN_KEEPALIVE const float* tv_scope()
{
    if (playing != nullptr)
        playing->scope.copyLast(scopeSamples);
    else
        std::memset(scopeSamples, 0, sizeof scopeSamples);
    return scopeSamples;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_scope_frames()
{
    return VoiceScope::Frames;
}

// The pictures of an instrument of the song loaded, from its row in the
// stream (not from what automation or a live change made of its voice), as
// the song's load sets its voice up. Each gives null for an instrument the
// song has not.

// An envelope's breakpoints (which: 0 the amplitude's, in gain, 1 the
// pitch's, in semitones), 8 floats: time 0 and the start level, the attack's
// end and the peak level, the decay's end and the sustain level (seconds,
// the time scale applied), then the release's length from the note's end and
// the level it ends at (the start level).
EMSCRIPTEN_KEEPALIVE const float* tv_envelope_points(int32_t instrument, int32_t which)
{
    const InstrumentPicture* p = which == 0 || which == 1 ? Picture(instrument) : nullptr;
    if (p == nullptr)
        return nullptr;
    const EnvelopeBreakpoints b = BreakpointsOf(p->envelope(which));
    const float points[8] = {0.0f, b.start, b.attackEnd, b.peak, b.decayEnd, b.sustain, b.releaseLength, b.start};
    return Figures(points);
}

// The filter's coefficients, 9 floats: on (1: the voice filters, 0: it
// passes its samples through), its type code (FilterType), b0, b1, b2, a1
// and a2 of H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) (see
// sequencer/instrument_pictures.h), the cutoff in Hz and the damping.
EMSCRIPTEN_KEEPALIVE const float* tv_filter_coefficients(int32_t instrument)
{
    const InstrumentPicture* p = Picture(instrument);
    if (p == nullptr)
        return nullptr;
    const ResonantFilter& f = p->filter();
    const ResonantFilter::Coefficients<float>& c = f.coefficients();
    return Figures({f.type() != FilterType::Off ? 1.0f : 0.0f, static_cast<float>(f.type()), c.b0, c.b1, c.b2, c.a1,
                    c.a2, f.cutoff(), f.resonance()});
}

// The equaliser's coefficients, 8 floats: on (1 or 0), the low and the high
// cascade's pole coefficient, the low, middle and high band's gain (see
// sequencer/instrument_pictures.h for the response they make), and the low
// and high split in Hz.
EMSCRIPTEN_KEEPALIVE const float* tv_eq_coefficients(int32_t instrument)
{
    const InstrumentPicture* p = Picture(instrument);
    if (p == nullptr)
        return nullptr;
    const ThreeBandEq& eq = p->eq();
    const ThreeBandEq::Coefficients<float>& c = eq.coefficients();
    return Figures({eq.enabled() != 0 ? 1.0f : 0.0f, c.low, c.high, c.lowGain, c.midGain, c.highGain,
                    eq.lowFrequency(), eq.highFrequency()});
}

// Where the caller puts frequencies for tv_response: tv_max_render_frames
// doubles.
EMSCRIPTEN_KEEPALIVE double* tv_picture_doubles()
{
    return pictureDoubles;
}

// The magnitude (linear) of the filter's and the equaliser's response
// together at each of the count frequencies (Hz) in tv_picture_doubles,
// written over them; false for no such instrument, or a count not from 0 to
// tv_max_render_frames.
EMSCRIPTEN_KEEPALIVE int32_t tv_response(int32_t instrument, int32_t count)
{
    const InstrumentPicture* p = count >= 0 && count <= MaxRenderFrames ? Picture(instrument) : nullptr;
    if (p == nullptr)
        return 0;
    for (int32_t i = 0; i < count; ++i)
        pictureDoubles[i] = p->magnitude(pictureDoubles[i]);
    return 1;
}

// One cycle of oscillator osc (1 or 2) of the instrument, its waveform and
// phase, as the voice's Oscillator renders it at the frequency that gives
// samples (1 ... tv_max_render_frames) samples a cycle, with no envelope,
// level or noise; null for no such instrument, oscillator or count.
EMSCRIPTEN_KEEPALIVE const float* tv_oscillator_cycle(int32_t instrument, int32_t osc, int32_t samples)
{
    const InstrumentPicture* p = samples >= 1 && samples <= MaxRenderFrames ? Picture(instrument) : nullptr;
    if (p == nullptr || !p->oscillatorCycle(osc, pictureFloats, pictureScratch, samples))
        return nullptr;
    return pictureFloats;
}

// Advances a pending seek by about maxFrames of silent rendering (whole
// blocks, one at the least); true when no seek is pending.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_step(int32_t maxFrames)
{
    if (playing == nullptr)
        return 1;
    [[maybe_unused]] const FlushDenormals flush;
    return playing->session.seekStep(maxFrames, &playing->snapshot) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_length_frames()
{
    return playing != nullptr ? playing->session.timeline().endFrame() : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_order_count()
{
    return playing != nullptr ? playing->session.timeline().orders() : 0;
}

EMSCRIPTEN_KEEPALIVE const int32_t* tv_order_starts()
{
    return playing != nullptr ? playing->session.timeline().starts() : nullptr;
}

EMSCRIPTEN_KEEPALIVE const int32_t* tv_order_patterns()
{
    return playing != nullptr ? playing->session.timeline().patterns() : nullptr;
}

// frame, order, pattern and row of the next frame handed out, as songtool
// play shows them (past the last row, the last row).
EMSCRIPTEN_KEEPALIVE int32_t* tv_position()
{
    std::memset(orderInfo, 0, sizeof orderInfo);
    if (playing == nullptr)
        return orderInfo;
    const PlaybackPlace place = playing->session.place();
    orderInfo[0] = playing->session.frame();
    orderInfo[1] = place.order;
    orderInfo[2] = place.pattern;
    orderInfo[3] = place.row;
    return orderInfo;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_channel_count()
{
    return playing != nullptr ? playing->session.player().song().instrumentCount() : 0;
}

// Each instrument's peak |sample| since the last call, then cleared.
EMSCRIPTEN_KEEPALIVE float* tv_channel_levels()
{
    if (playing == nullptr) {
        std::memset(levels, 0, sizeof levels);
        return levels;
    }
    std::memcpy(levels, playing->session.voicePeaks(), sizeof levels);
    playing->session.clearVoicePeaks();
    return levels;
}

EMSCRIPTEN_KEEPALIVE const char* tv_title()
{
    return playing != nullptr ? playing->title : "";
}

// The compiled song's frames per row.
EMSCRIPTEN_KEEPALIVE int32_t tv_samples_per_row()
{
    return playing != nullptr ? playing->session.player().song().samplesPerRow() : 0;
}

// The stream of the song loaded, tv_stream_floats of them: the one a packed
// program or page carries, or the built-in song's.
EMSCRIPTEN_KEEPALIVE const float* tv_stream()
{
    return playing != nullptr ? playing->data : nullptr;
}

EMSCRIPTEN_KEEPALIVE uint32_t tv_stream_floats()
{
    return playing != nullptr ? playing->floats() : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_sample_rate()
{
    return SampleRate;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_max_render_frames()
{
    return MaxRenderFrames;
}

} // extern "C"
