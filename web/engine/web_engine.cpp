// The engine as a WebAssembly module: one PlaybackSession behind C functions that
// web/engine.js calls. The module needs no JavaScript of Emscripten's: its
// few imports are stubbed by engine.js, so it runs in a page, in an
// AudioWorklet and under Node alike.
//
// Samples leave the session exactly as the player host renders them: whole
// 20 ms blocks, handed out in whatever slices the caller asks for, so a
// caller taking 128 frames at a time hears the same samples, bit for bit, as
// songtool render writes. Nothing on the render path allocates.

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "playback/playback_session.h"
#include "song/song_file.h"
#include "song/song_stream.h"
#include "song/stream_validator.h"

#include <emscripten/emscripten.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The most frames one render call hands out.
constexpr int32_t MaxRenderFrames = 4096;

// A song ready to play: its session, and the floats and title it came with.
struct Playing {
    explicit Playing(SongFloats&& floats) : stream(static_cast<SongFloats&&>(floats)) {}

    PlaybackSession session;
    SongFloats stream;                   // a loaded song's floats; empty for the built-in one
    const float* data = SongStream;      // what the session was loaded from
    char title[MaxTitleBytes + 1] = {};
};

Playing* playing = nullptr;
float outLeft[MaxRenderFrames];
float outRight[MaxRenderFrames];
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

} // namespace

extern "C" {

// Plays the song built into the engine from its start.
EMSCRIPTEN_KEEPALIVE void tv_load_built_in()
{
    Playing* p = Prepare(SongFloats(), SongStream, SongStreamFloats, "");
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

// Renders up to frames (at most MaxRenderFrames) into tv_left and tv_right;
// returns how many, fewer on the song's last block and 0 once it is over.
// Finishes a pending seek first.
EMSCRIPTEN_KEEPALIVE int32_t tv_render(int32_t frames)
{
    if (playing == nullptr)
        return 0;
    if (frames > MaxRenderFrames)
        frames = MaxRenderFrames;
    [[maybe_unused]] const FlushDenormals flush;
    playing->session.seekStep(WholeSong);
    return playing->session.takeInto(outLeft, outRight, frames);
}

// Starts playback again at the start of an order position, as songtool play
// --from does: the song reloaded and its blocks before rendered silently, by
// tv_seek_step or the next render. False, with nothing changed, when the
// song has no such position.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_to_order(int32_t order)
{
    if (playing == nullptr || order < 0 || order >= playing->session.timeline().orders())
        return 0;
    playing->session.seek(playing->session.timeline().starts()[order]);
    return 1;
}

// Advances a pending seek by about maxFrames of silent rendering (whole
// blocks, one at the least); true when no seek is pending.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_step(int32_t maxFrames)
{
    if (playing == nullptr)
        return 1;
    [[maybe_unused]] const FlushDenormals flush;
    return playing->session.seekStep(maxFrames) ? 1 : 0;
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

EMSCRIPTEN_KEEPALIVE int32_t tv_sample_rate()
{
    return SampleRate;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_max_render_frames()
{
    return MaxRenderFrames;
}

} // extern "C"
