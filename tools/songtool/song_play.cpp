#include "tools/songtool/song_play.h"

#include "audio/wave_stream.h"
#include "host/frame_conversion.h"
#include "host/player_run.h"
#include "sequencer/song_player.h"
#include "tools/songtool/song_position.h"
#include "tools/songtool/song_render.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/terminal.h"
#include "tools/songtool/tool_error.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// How far the output runs ahead of what is heard: 0.4 s rather than the
// player's four, so that a key is heard soon after it is pressed.
constexpr int32_t AheadBlocks = 20;

// How far past what has been rendered a reloaded song takes over at the
// soonest: time to prepare it before the callback gets there.
constexpr int64_t ReloadMarginFrames = SampleRateHz / 4;

// A song ready to play from a position: everything the render callback needs,
// prepared on the main thread and handed over whole. Once handed over, only
// the callback touches the mutable part; the main thread frees it after the
// callback has handed it back.
struct PlayState {
    SongSource source;
    std::unique_ptr<SongPlayer> player;
    SongTimeline timeline;
    int32_t samplesPerRow = 1;
    int32_t generation = 0;
    int64_t stopFrame = WholeSong;
    // The frame of the song playing before at which this one takes over, in
    // the middle of a block if need be; -1: as soon as it is handed over.
    int64_t takeOverAt = -1;

    // The block of the whole render that holds the next frame, and how much
    // of it has been passed on.
    float carryLeft[BlockFrames] = {};
    float carryRight[BlockFrames] = {};
    int32_t carryUsed = BlockFrames;
    int64_t frame = 0;      // song frame of the next frame passed on
    int32_t order = 0;      // order position of that frame
    bool finished = false;
};

// What was written to each block of the stream, for the status line: the main
// thread looks up the block the device is playing. The callback clears the
// tag, stores the fields, then sets the tag; a reader that sees the same tag
// before and after has a consistent entry. The ring is far longer than the
// look-ahead, so an entry is not rewritten while it is being heard.
struct BlockEntry {
    std::atomic<int32_t> tag{-1};   // the stream block number
    std::atomic<int32_t> frame{0};
    std::atomic<int32_t> endFrame{0};
    std::atomic<int32_t> order{0};
    std::atomic<int32_t> pattern{0};
    std::atomic<int32_t> row{0};
    std::atomic<int32_t> peaks{0};   // left << 16 | right, of the 16-bit output
    std::atomic<int32_t> generation{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> finished{false};
};

struct Heard {
    int64_t frame = 0;
    int32_t endFrame = 0;
    int32_t order = 0;
    int32_t pattern = 0;
    int32_t row = 0;
    int32_t peakLeft = 0;
    int32_t peakRight = 0;
    int32_t generation = 0;
    bool paused = false;
    bool finished = false;
};

WaveStream output;
BlockEntry blockLog[RingBlocks];
PlayState* playing = nullptr;                 // the callback's
PlayState* waiting = nullptr;                 // the callback's: handed over, not yet due
std::atomic<PlayState*> pending{nullptr};     // main -> callback
std::atomic<PlayState*> retired{nullptr};     // callback -> main: the state taken over from
std::atomic<PlayState*> discarded{nullptr};   // callback -> main: a waiting state a newer one replaced
std::atomic<int32_t> takenGeneration{0};      // generation of the state playing
std::atomic<int32_t> renderedFrame{0};        // song frame of the next frame the callback renders
std::atomic<bool> paused{false};
std::atomic<int32_t> songEndStreamFrame{-1};  // stream frame just past the song, once it ended
float mixLeft[BlockFrames];
float mixRight[BlockFrames];

int32_t Peak(const int16_t* frames, int32_t count, int channel)
{
    int32_t peak = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t s = frames[2 * i + channel];
        peak = std::max(peak, s < 0 ? -s : s);
    }
    return peak;
}

// Passes on up to count frames of the state's song into the mix buffers from
// at; returns how many. Renders the next block of the whole render when the
// carried one is used up, exactly as a whole render does.
int32_t TakeFrames(PlayState& s, int32_t at, int32_t count)
{
    int32_t done = 0;
    while (done < count && !s.finished) {
        if (s.frame >= s.stopFrame) {
            s.finished = true;
            break;
        }
        if (s.carryUsed == BlockFrames) {
            if (!s.player->render(s.carryLeft, s.carryRight, BlockFrames)) {
                s.finished = true;
                break;
            }
            s.carryUsed = 0;
        }
        int64_t n = std::min<int64_t>(count - done, BlockFrames - s.carryUsed);
        n = std::min<int64_t>(n, s.stopFrame - s.frame);
        std::memcpy(mixLeft + at + done, s.carryLeft + s.carryUsed, static_cast<size_t>(n) * sizeof(float));
        std::memcpy(mixRight + at + done, s.carryRight + s.carryUsed, static_cast<size_t>(n) * sizeof(float));
        s.carryUsed += static_cast<int32_t>(n);
        s.frame += n;
        done += static_cast<int32_t>(n);
    }
    return done;
}

void TakeOver()
{
    retired.store(playing);
    playing = waiting;
    waiting = nullptr;
    songEndStreamFrame.store(-1);
    takenGeneration.store(playing->generation);
}

// The render callback: no allocation, no lock, no wait. A new state is taken
// over only when the previous handed-back one has been collected, so the
// hand-back slot never holds two; likewise a waiting state is replaced only
// when the last one replaced has been collected.
void RenderPlayFrames(int16_t* frames, int32_t count)
{
    if (discarded.load() == nullptr) {
        PlayState* next = pending.exchange(nullptr);
        if (next != nullptr) {
            discarded.store(waiting);
            waiting = next;
        }
    }
    if (waiting != nullptr && waiting->takeOverAt < 0 && retired.load() == nullptr)
        TakeOver();
    int64_t startFrame = playing->frame;
    const bool pause = paused.load();
    int32_t done = 0;
    if (!pause) {
        // Due within this stretch: the old song up to the frame, the new one
        // from there.
        if (waiting != nullptr && waiting->takeOverAt >= 0 && retired.load() == nullptr) {
            const int64_t before = waiting->takeOverAt - playing->frame;
            if (before > 0)
                done = TakeFrames(*playing, 0, static_cast<int32_t>(std::min<int64_t>(count, before)));
            if (playing->frame >= waiting->takeOverAt || playing->finished) {
                TakeOver();
                startFrame = playing->frame;
            }
        }
        done += TakeFrames(*playing, done, count - done);
    }
    PlayState& s = *playing;
    renderedFrame.store(static_cast<int32_t>(s.frame));
    std::fill(mixLeft + done, mixLeft + count, 0.0f);
    std::fill(mixRight + done, mixRight + count, 0.0f);
    convertFrames(mixLeft, mixRight, frames, count);

    const int32_t block = output.framesWritten() / BlockFrames;
    if (s.finished && songEndStreamFrame.load() < 0)
        songEndStreamFrame.store(output.framesWritten() + done);

    while (s.order + 1 < static_cast<int32_t>(s.timeline.orderStarts.size()) &&
           s.timeline.orderStarts[s.order + 1] <= startFrame)
        ++s.order;
    const int32_t orderStart = s.timeline.startOf(s.order);
    BlockEntry& e = blockLog[block % RingBlocks];
    e.tag.store(-1);
    e.frame.store(static_cast<int32_t>(startFrame));
    e.endFrame.store(s.timeline.endFrame);
    e.order.store(s.order);
    e.pattern.store(s.timeline.orderPatterns.empty() ? 0 : s.timeline.orderPatterns[s.order]);
    // Past the last row (the tail after the end) still shows the last row.
    const int64_t rows = (s.timeline.endOf(s.order) - orderStart) / s.samplesPerRow;
    const int64_t row = std::max<int64_t>(0, startFrame - orderStart) / s.samplesPerRow;
    e.row.store(static_cast<int32_t>(std::max<int64_t>(0, std::min(row, rows - 1))));
    e.peaks.store(Peak(frames, count, 0) << 16 | Peak(frames, count, 1));
    e.generation.store(s.generation);
    e.paused.store(pause);
    e.finished.store(s.finished && done == 0);
    e.tag.store(block);
}

std::optional<Heard> HeardAt(uint32_t played)
{
    const int32_t block = static_cast<int32_t>(played / BlockFrames);
    const BlockEntry& e = blockLog[block % RingBlocks];
    if (e.tag.load() != block)
        return std::nullopt;
    Heard h;
    h.frame = e.frame.load();
    h.endFrame = e.endFrame.load();
    h.order = e.order.load();
    h.pattern = e.pattern.load();
    h.row = e.row.load();
    const int32_t peaks = e.peaks.load();
    h.peakLeft = peaks >> 16;
    h.peakRight = peaks & 0xffff;
    h.generation = e.generation.load();
    h.paused = e.paused.load();
    h.finished = e.finished.load();
    if (e.tag.load() != block)
        return std::nullopt;
    if (!h.paused && !h.finished)
        h.frame += played % BlockFrames;
    return h;
}

// Frees what the callback handed back; takes back a state it never took.
void Collect()
{
    delete retired.exchange(nullptr);
    delete discarded.exchange(nullptr);
}

void Publish(std::unique_ptr<PlayState> state)
{
    delete pending.exchange(nullptr);
    Collect();
    pending.store(state.release());
}

// A song ready to play from frame: the blocks before it rendered and dropped,
// the block holding it carried. Renders on the calling thread with the
// state's own noise sequence; a stop signal cuts it short (null).
std::unique_ptr<PlayState> Prepare(SongSource source, int64_t frame, int64_t stopFrame, int32_t generation)
{
    auto s = std::make_unique<PlayState>();
    s->source = std::move(source);
    s->player = std::make_unique<SongPlayer>(SampleRateHz, MixSamples);
    LoadSong(*s->player, s->source);
    s->timeline = SongTimeline::Of(*s->player);
    s->samplesPerRow = std::max(1, s->player->song().samplesPerRow());
    s->generation = generation;
    s->stopFrame = stopFrame;
    int64_t blockStart = 0;
    for (;;) {
        if (StopSignal() != 0)
            return nullptr;
        if (!s->player->render(s->carryLeft, s->carryRight, BlockFrames)) {
            s->finished = true;
            break;
        }
        if (frame < blockStart + BlockFrames) {
            s->carryUsed = static_cast<int32_t>(frame - blockStart);
            break;
        }
        blockStart += BlockFrames;
    }
    s->frame = frame;
    s->order = s->timeline.orderAt(frame);
    return s;
}

std::string Meter(int32_t peak)
{
    // 12 steps of 4 dB below full scale.
    const double db = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -100.0;
    const int lit = std::clamp(static_cast<int>(std::floor((db + 48.0) / 4.0)) + 1, 0, 12);
    return std::string(static_cast<size_t>(lit), '#') + std::string(static_cast<size_t>(12 - lit), '-');
}

std::string StatusLine(const Heard& h, int32_t orders, const std::string& note)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s / %s  order %d/%d  pattern %d  row %d  L %s R %s%s",
                  FormatTime(h.frame).c_str(), FormatTime(h.endFrame).c_str(), h.order, orders, h.pattern, h.row,
                  Meter(h.peakLeft).c_str(), Meter(h.peakRight).c_str(), h.paused ? "  [paused]" : "");
    std::string line = text;
    if (!note.empty())
        line += "  " + note;
    return line;
}

// Identifies a version of the stream file.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

// A copy whose data points into its own storage (or at the embedded song).
SongSource CopyOf(const SongSource& source)
{
    SongSource copy = source;
    if (!copy.storage.empty())
        copy.data = copy.storage.data();
    return copy;
}

// The status line must fit the terminal's width, or \r no longer redraws it.
std::string FitTerminal(std::string line)
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
        line.resize(size.ws_col - 1u);
    return line;
}

std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

} // namespace

int RunPlay(const std::string& stream, const PositionOptions& positions, bool watch)
{
    if (watch && stream.empty())
        throw ToolError(ExitUsage, "--watch needs a STREAM file to watch");
    PlayInput input;
    // Whatever the name stands for after a change, the loop must not wait on
    // it, nor read more than a song may be.
    input.read = [&stream](bool reload) {
        return OpenSong(stream, reload ? StreamFiles::RegularOnly : StreamFiles::Any);
    };
    if (watch)
        input.watched = stream;
    return RunPlayInput(input, positions);
}

int RunPlayInput(const PlayInput& input, const PositionOptions& positions)
{
    const bool watch = !input.watched.empty();
    const std::string& stream = input.watched;
    std::optional<SongPosition> from;
    std::optional<SongPosition> to;
    if (positions.from)
        from = ParsePosition(*positions.from, "--from");
    if (positions.to)
        to = ParsePosition(*positions.to, "--to");

    FileStamp stamp = watch ? StampOf(stream) : FileStamp{};
    SongSource source = input.read(false);
    int64_t stopFrame = WholeSong;
    int64_t startFrame = 0;
    {
        SongPlayer probe(SampleRateHz, MixSamples);
        LoadSong(probe, source);
        const FrameRange range = ResolveRange(SongTimeline::Of(probe), from ? &*from : nullptr,
                                              to ? &*to : nullptr, WholeSong);
        WarnIfCut(probe, source);
        startFrame = range.from;
        stopFrame = range.to;
    }

    const bool status = isatty(STDOUT_FILENO) != 0;
    CatchStopSignals();
    int32_t generation = 0;
    SongSource current = CopyOf(source);
    playing = Prepare(std::move(source), startFrame, stopFrame, generation).release();
    if (playing == nullptr)
        DieOfStopSignal();
    SongTimeline timeline = playing->timeline;

    char reason[WaveReasonBytes] = {};
    const bool started = output.start(&RenderPlayFrames, reason, sizeof reason, AheadBlocks);
    AcceptStopSignals();
    if (!started) {
        delete playing;
        playing = nullptr;
        throw ToolError(ExitBadData, std::string("cannot open the audio output: ") + reason);
    }
    const bool keys = EnterKeyMode();
    output.play();

    Heard heard;
    std::string note;
    std::string shown;
    int32_t targetOrder = -1;   // where the last jump went, until it is heard
    int32_t targetGeneration = 0;
    FileStamp seen = stamp;
    auto lastWatch = std::chrono::steady_clock::now();
    auto lastDraw = std::chrono::steady_clock::time_point{};
    bool quit = false;
    uint32_t lastPlayed = 0;
    auto lastMove = std::chrono::steady_clock::now();
    char failure[WaveReasonBytes] = {};
    bool failed = false;

    // Plays song (the current one, or a reloaded one with its timeline) from
    // the start of an order position. False when nothing was handed over.
    auto jumpTo = [&](int32_t order, const SongSource& song, const SongTimeline& songTimeline, int64_t songStop) {
        const int32_t orders = static_cast<int32_t>(songTimeline.orderStarts.size());
        order = std::clamp(order, 0, std::max(0, orders - 1));
        const int64_t frame = songTimeline.startOf(order);
        if (frame >= songStop)
            return false;
        std::unique_ptr<PlayState> next = Prepare(CopyOf(song), frame, songStop, generation + 1);
        if (!next)
            return false;
        ++generation;
        targetOrder = order;
        targetGeneration = generation;
        if (&song != &current)
            current = CopyOf(song);
        timeline = songTimeline;
        stopFrame = songStop;
        Publish(std::move(next));
        return true;
    };

    // Hands song over to take over at the first order position that starts
    // after what has been rendered, with some time to spare, so the one
    // sounding plays out; on a loop, the first one of the next round when
    // none is left. False when it could not be prepared.
    auto takeOverAtNextOrder = [&](const SongSource& song, const SongTimeline& songTimeline) {
        const int64_t after = static_cast<int64_t>(renderedFrame.load()) + ReloadMarginFrames;
        int64_t frame = -1;
        int64_t takeOver = -1;
        for (const int64_t start : songTimeline.orderStarts)
            if (start > after && start < songTimeline.endFrame) {
                frame = takeOver = start;
                break;
            }
        if (frame < 0 && input.loop) {
            frame = 0;
            takeOver = timeline.endFrame;
        }
        // Taken either way: a jump plays the new song.
        current = CopyOf(song);
        timeline = songTimeline;
        if (frame < 0)
            return true;
        std::unique_ptr<PlayState> next = Prepare(CopyOf(song), frame, WholeSong, generation + 1);
        if (!next)
            return false;
        next->takeOverAt = takeOver;
        ++generation;
        Publish(std::move(next));
        return true;
    };

    while (!quit && StopSignal() == 0) {
        // A device that has failed for good plays no more, so the end of the
        // song would never be heard.
        if (output.failed(failure, sizeof failure)) {
            failed = true;
            break;
        }
        Collect();
        if (const std::optional<Heard> now = HeardAt(output.playedFrames()))
            heard = *now;
        if (heard.generation >= targetGeneration)
            targetOrder = -1;
        // Done once the device has played the song and the tail behind it,
        // or has stopped moving (a device gone away) after the song ended.
        const auto now = std::chrono::steady_clock::now();
        const uint32_t played = output.playedFrames();
        if (played != lastPlayed) {
            lastPlayed = played;
            lastMove = now;
        }
        const int32_t endStream = songEndStreamFrame.load();
        if (!input.loop && endStream >= 0 && takenGeneration.load() == generation &&
            (static_cast<int32_t>(played - static_cast<uint32_t>(endStream + DrainTailFrames)) >= 0 ||
             now - lastMove > std::chrono::milliseconds(DrainStallMs)))
            break;

        // Once the last state handed over is playing, the next round waits
        // behind it, to take over where the song ends.
        if (input.loop && takenGeneration.load() == generation) {
            std::unique_ptr<PlayState> next = Prepare(CopyOf(current), 0, WholeSong, generation + 1);
            if (next) {
                next->takeOverAt = timeline.endFrame;
                ++generation;
                Publish(std::move(next));
            }
        }

        if (status && now - lastDraw >= std::chrono::milliseconds(100)) {
            const std::string line =
                FitTerminal(StatusLine(heard, static_cast<int32_t>(timeline.orderStarts.size()), note));
            if (line != shown) {
                std::printf("\r%s\033[K", line.c_str());
                std::fflush(stdout);
                shown = line;
            }
            lastDraw = now;
        }

        if (watch && now - lastWatch >= std::chrono::milliseconds(200)) {
            lastWatch = now;
            const FileStamp onDisk = StampOf(stream);
            // Taken once it has stood still for a poll: the score writes it
            // in pieces.
            if (onDisk != stamp && onDisk == seen) {
                stamp = onDisk;
                try {
                    const SongSource fresh = input.read(true);
                    // The new song's order positions decide where to go.
                    SongPlayer probe(SampleRateHz, MixSamples);
                    LoadSong(probe, fresh);
                    const SongTimeline freshTimeline = SongTimeline::Of(probe);
                    if (input.reloadAtNextOrder) {
                        note = takeOverAtNextOrder(fresh, freshTimeline) ? "reloaded" : "not reloaded: nothing to play";
                    } else {
                        const int32_t order = targetOrder >= 0 ? targetOrder : heard.order;
                        int64_t freshStop = WholeSong;
                        if (to && !(to->isOrder ? to->order >= static_cast<int32_t>(freshTimeline.orderStarts.size())
                                                : to->frame > freshTimeline.endFrame))
                            freshStop = ResolveRange(freshTimeline, nullptr, &*to, WholeSong).to;
                        note = jumpTo(order, fresh, freshTimeline, freshStop) ? "reloaded"
                                                                              : "not reloaded: nothing to play";
                    }
                } catch (const ToolError& e) {
                    note = OneLine(std::string("not reloaded: ") + e.what());
                }
            }
            seen = onDisk;
        }

        const Key key = keys ? ReadKey(10) : Key::None;
        if (!keys) {
            struct timespec pause{0, 10 * 1000 * 1000L};
            nanosleep(&pause, nullptr);
        }
        switch (key) {
        case Key::Quit:
            quit = true;
            break;
        case Key::Pause:
            paused.store(!paused.load());
            break;
        case Key::Previous:
        case Key::Next: {
            const int32_t base = targetOrder >= 0 ? targetOrder : heard.order;
            jumpTo(base + (key == Key::Next ? 1 : -1), current, timeline, stopFrame);
            break;
        }
        case Key::None:
            break;
        }
    }

    output.stop();
    RestoreTerminal();
    delete pending.exchange(nullptr);
    Collect();
    delete playing;
    playing = nullptr;
    delete waiting;
    waiting = nullptr;
    if (StopSignal() != 0) {
        if (status)
            std::printf("\n");
        std::fflush(stdout);
        DieOfStopSignal();
    }
    if (failed) {
        if (status)
            std::printf("\n");
        std::fflush(stdout);
        throw ToolError(ExitBadData, std::string("the audio output stopped: ") + failure);
    }
    const std::string line = StatusLine(heard, static_cast<int32_t>(timeline.orderStarts.size()), "");
    std::printf(status ? "\r%s\033[K\n" : "%s\n", line.c_str());
    std::fflush(stdout);
    return ExitOk;
}
