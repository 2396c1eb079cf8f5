// The engine as a WebAssembly module: one SongPlayer behind C functions that
// web/engine.js calls. The module needs no JavaScript of Emscripten's: its
// few imports are stubbed by engine.js, so it runs in a page, in an
// AudioWorklet and under Node alike.
//
// Samples leave the player exactly as the player host renders them: whole
// 20 ms blocks, handed out in whatever slices the caller asks for, so a
// caller taking 128 frames at a time hears the same samples, bit for bit, as
// songtool render writes. Nothing on the render path allocates.

#include "base/engine_constants.h"
#include "dsp/flush_denormals.h"
#include "sequencer/song_event.h"
#include "sequencer/song_player.h"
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

// A song ready to play: its player and what the position display needs.
struct Playing {
    explicit Playing(SongFloats&& floats) : stream(static_cast<SongFloats&&>(floats)) {}

    SongPlayer player{SampleRateHz, MixSamples};
    SongFloats stream;                   // a loaded song's floats; empty for the built-in one
    const float* data = SongStream;      // what the player was loaded from
    char title[MaxTitleBytes + 1] = {};
    int32_t* orderStarts = nullptr;      // first frame of each order position
    int32_t* orderPatterns = nullptr;
    int32_t orders = 0;
    int32_t endFrame = 0;

    ~Playing()
    {
        std::free(orderStarts);
        std::free(orderPatterns);
    }
};

// Where the caller stands in the whole render: the block holding the next
// frame, how much of it was handed out, and a seek under way.
struct Cursor {
    float carryLeft[BlockFrames] = {};
    float carryRight[BlockFrames] = {};
    int32_t carryUsed = BlockFrames;
    int64_t frame = 0;        // song frame of the next frame handed out
    bool finished = false;
    int64_t seekTarget = -1;  // the frame a pending seek goes to, or -1
    int64_t seekBlock = 0;    // start of the next block the seek renders
};

Playing* playing = nullptr;
Cursor cursor;
float outLeft[MaxRenderFrames];
float outRight[MaxRenderFrames];
float voicePeaks[StreamValidator::MaxInstruments];
float levels[StreamValidator::MaxInstruments];
int32_t orderInfo[4];
char reason[400];

// Loads data (count floats, validated) into a new song; null without memory.
// The noise sequence starts afresh, as songtool's loads do, so every play
// of a song gives the same samples.
Playing* Prepare(SongFloats&& floats, const float* data, uint32_t count, const char* title)
{
    Playing* p = new (std::nothrow) Playing(static_cast<SongFloats&&>(floats));
    if (p == nullptr)
        return nullptr;
    p->data = p->stream.empty() ? data : p->stream.data();
    std::snprintf(p->title, sizeof p->title, "%s", title);
    p->player.noise() = NoiseSource();
    p->player.load(p->data);
    const CompiledSong& song = p->player.song();
    if (song.eventCount() == 0 || song.floatsRead() != count) {
        delete p;
        return nullptr;
    }
    int32_t markers = 0;
    for (int32_t i = 0; i < song.eventCount(); ++i)
        markers += song.events()[i].kind == EventKind::PatternMarker ? 1 : 0;
    p->orderStarts = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (markers > 0 ? markers : 1)));
    p->orderPatterns = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (markers > 0 ? markers : 1)));
    if (p->orderStarts == nullptr || p->orderPatterns == nullptr) {
        delete p;
        return nullptr;
    }
    for (int32_t i = 0; i < song.eventCount(); ++i) {
        const SongEvent& e = song.events()[i];
        if (e.kind == EventKind::PatternMarker) {
            p->orderStarts[p->orders] = e.sampleTime;
            p->orderPatterns[p->orders] = e.pattern;
            ++p->orders;
        }
    }
    p->endFrame = song.events()[song.eventCount() - 1].sampleTime;
    return p;
}

void ClearLevels()
{
    std::memset(voicePeaks, 0, sizeof voicePeaks);
}

// Plays p from its start; the song before is freed.
void Play(Playing* p)
{
    delete playing;
    playing = p;
    playing->player.setVoicePeaks(voicePeaks);
    cursor = Cursor();
    ClearLevels();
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

// Renders the next block of the whole render into the carry; false once the
// song is over.
bool NextBlock()
{
    if (cursor.finished)
        return false;
    if (!playing->player.render(cursor.carryLeft, cursor.carryRight, BlockFrames)) {
        cursor.finished = true;
        return false;
    }
    return true;
}

// Renders blocks of a pending seek, as many as maxFrames holds (one at the
// least); true once the seek is done.
bool SeekStep(int64_t maxFrames)
{
    [[maybe_unused]] const FlushDenormals flush;
    int64_t rendered = 0;
    while (cursor.seekTarget >= 0 && (rendered == 0 || rendered + BlockFrames <= maxFrames)) {
        if (!NextBlock()) {
            cursor.seekTarget = -1;
            break;
        }
        rendered += BlockFrames;
        if (cursor.seekTarget < cursor.seekBlock + BlockFrames) {
            cursor.carryUsed = static_cast<int32_t>(cursor.seekTarget - cursor.seekBlock);
            cursor.frame = cursor.seekTarget;
            cursor.seekTarget = -1;
            // The levels of what is heard, not of the blocks skipped.
            ClearLevels();
            break;
        }
        cursor.seekBlock += BlockFrames;
    }
    return cursor.seekTarget < 0;
}

int32_t OrderAt(int64_t frame)
{
    int32_t order = 0;
    while (order + 1 < playing->orders && playing->orderStarts[order + 1] <= frame)
        ++order;
    return order;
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
    while (!SeekStep(int64_t{1} << 40)) {
    }
    [[maybe_unused]] const FlushDenormals flush;
    int32_t done = 0;
    while (done < frames) {
        if (cursor.carryUsed == BlockFrames) {
            if (!NextBlock())
                break;
            cursor.carryUsed = 0;
        }
        int32_t n = frames - done;
        if (n > BlockFrames - cursor.carryUsed)
            n = BlockFrames - cursor.carryUsed;
        std::memcpy(outLeft + done, cursor.carryLeft + cursor.carryUsed, sizeof(float) * n);
        std::memcpy(outRight + done, cursor.carryRight + cursor.carryUsed, sizeof(float) * n);
        cursor.carryUsed += n;
        cursor.frame += n;
        done += n;
    }
    return done;
}

// Starts playback again at the start of an order position, as songtool play
// --from does: the song reloaded and its blocks before rendered silently, by
// tv_seek_step or the next render. False, with nothing changed, when the
// song has no such position.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_to_order(int32_t order)
{
    if (playing == nullptr || order < 0 || order >= playing->orders)
        return 0;
    playing->player.noise() = NoiseSource();
    playing->player.load(playing->data);
    cursor = Cursor();
    cursor.seekTarget = playing->orderStarts[order];
    return 1;
}

// Advances a pending seek by about maxFrames of silent rendering (whole
// blocks, one at the least); true when no seek is pending.
EMSCRIPTEN_KEEPALIVE int32_t tv_seek_step(int32_t maxFrames)
{
    return playing == nullptr || SeekStep(maxFrames) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_length_frames()
{
    return playing != nullptr ? playing->endFrame : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_order_count()
{
    return playing != nullptr ? playing->orders : 0;
}

EMSCRIPTEN_KEEPALIVE int32_t* tv_order_starts()
{
    return playing != nullptr ? playing->orderStarts : nullptr;
}

EMSCRIPTEN_KEEPALIVE int32_t* tv_order_patterns()
{
    return playing != nullptr ? playing->orderPatterns : nullptr;
}

// frame, order, pattern and row of the next frame handed out, as songtool
// play shows them (past the last row, the last row).
EMSCRIPTEN_KEEPALIVE int32_t* tv_position()
{
    std::memset(orderInfo, 0, sizeof orderInfo);
    if (playing == nullptr)
        return orderInfo;
    const int64_t frame = cursor.seekTarget >= 0 ? cursor.seekTarget : cursor.frame;
    const int32_t order = OrderAt(frame);
    orderInfo[0] = static_cast<int32_t>(frame);
    orderInfo[1] = order;
    if (playing->orders > 0) {
        const int32_t start = playing->orderStarts[order];
        const int32_t end = order + 1 < playing->orders ? playing->orderStarts[order + 1] : playing->endFrame;
        const int32_t perRow = playing->player.song().samplesPerRow() > 0 ? playing->player.song().samplesPerRow() : 1;
        const int64_t rows = (end - start) / perRow;
        int64_t row = (frame > start ? frame - start : 0) / perRow;
        row = row < rows - 1 ? row : rows - 1;
        orderInfo[2] = playing->orderPatterns[order];
        orderInfo[3] = static_cast<int32_t>(row > 0 ? row : 0);
    }
    return orderInfo;
}

EMSCRIPTEN_KEEPALIVE int32_t tv_channel_count()
{
    return playing != nullptr ? playing->player.song().instrumentCount() : 0;
}

// Each instrument's peak |sample| since the last call, then cleared.
EMSCRIPTEN_KEEPALIVE float* tv_channel_levels()
{
    std::memcpy(levels, voicePeaks, sizeof levels);
    ClearLevels();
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
