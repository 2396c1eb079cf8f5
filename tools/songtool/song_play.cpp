#include "tools/songtool/song_play.h"

#include "host/player_run.h"
#include "playback/playback_session.h"
#include "tools/songtool/file_watch.h"
#include "tools/songtool/play_handover.h"
#include "tools/songtool/song_position.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/terminal.h"
#include "tools/songtool/tool_error.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

namespace {

// How far past what has been rendered a reloaded song takes over at the
// soonest: time to prepare it before the callback gets there.
constexpr int32_t ReloadMarginFrames = SampleRate / 4;

// A song the main thread may hand over: its floats, and where its order
// positions lie (the main thread's own, since the states it hands over are
// the callback's).
struct SongChoice {
    SongSource source;
    PlaybackTimeline timeline;
};

// A copy of source whose data points into its own storage (or at the
// embedded song).
SongSource CopyOf(const SongSource& source)
{
    SongSource copy = source;
    if (!copy.storage.empty())
        copy.data = copy.storage.data();
    return copy;
}

// The song of source, which probe has loaded, with its timeline. Throws
// ToolError when memory runs out.
SongChoice Choose(const SongSource& source, const PlaybackSession& probe)
{
    SongChoice choice{CopyOf(source), PlaybackTimeline()};
    if (!choice.timeline.build(probe.player().song()))
        throw ToolError(ExitBadData, source.name + ": out of memory loading the song");
    return choice;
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

// The keys, the status line and the reloads of one play: what the main
// thread plays and where it sends the output next.
class PlayLoop {
public:
    PlayLoop(const PlayInput& input, const std::optional<SongPosition>& to, std::optional<FileWatch> watch,
             SongChoice song, int32_t stopFrame)
        : input_(input), to_(to), watch_(std::move(watch)), current_(std::move(song)), stopFrame_(stopFrame)
    {
    }

    // Plays the current song from startFrame until its end (or forever, on
    // a loop), a quit key, a stop signal or a failed output. Returns the
    // exit code or throws ToolError; a stop signal ends the process.
    int run(int32_t startFrame);

private:
    bool jumpTo(int32_t order, SongChoice* fresh, int32_t songStop);
    bool takeOverAtNextOrder(SongChoice fresh);
    void reload();
    void drawStatus(std::chrono::steady_clock::time_point now);
    int32_t orders() const { return current_.timeline.orders(); }

    const PlayInput& input_;
    const std::optional<SongPosition>& to_;
    std::optional<FileWatch> watch_;
    SongChoice current_;
    int32_t stopFrame_ = WholeSong;
    PlayHandover handover_;
    int32_t generation_ = 0;
    int32_t targetOrder_ = -1;   // where the last jump went, until it is heard
    int32_t targetGeneration_ = 0;
    Heard heard_;
    std::string note_;
    std::string shown_;
    bool status_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// Plays the current song, or fresh (which then becomes the current one),
// from the start of an order position. False when nothing was handed over.
bool PlayLoop::jumpTo(int32_t order, SongChoice* fresh, int32_t songStop)
{
    const SongChoice& song = fresh != nullptr ? *fresh : current_;
    order = std::clamp(order, 0, std::max(0, song.timeline.orders() - 1));
    const int32_t frame = song.timeline.startOf(order);
    if (frame >= songStop)
        return false;
    std::unique_ptr<PlayState> next = PreparePlay(CopyOf(song.source), frame, songStop, generation_ + 1);
    if (!next)
        return false;
    ++generation_;
    targetOrder_ = order;
    targetGeneration_ = generation_;
    if (fresh != nullptr)
        current_ = std::move(*fresh);
    stopFrame_ = songStop;
    handover_.publish(std::move(next));
    return true;
}

// Hands fresh over to take over at the first order position that starts
// after what has been rendered, with some time to spare, so the one sounding
// plays out; on a loop, the first one of the next round when none is left.
// False when it could not be prepared.
bool PlayLoop::takeOverAtNextOrder(SongChoice fresh)
{
    const int32_t after = handover_.renderedFrame() + ReloadMarginFrames;
    int32_t frame = -1;
    int32_t takeOver = -1;
    for (int32_t o = 0; o < fresh.timeline.orders(); ++o) {
        const int32_t start = fresh.timeline.starts()[o];
        if (start > after && start < fresh.timeline.endFrame()) {
            frame = takeOver = start;
            break;
        }
    }
    if (frame < 0 && input_.loop) {
        frame = 0;
        takeOver = current_.timeline.endFrame();
    }
    // Taken either way: a jump plays the new song.
    current_ = std::move(fresh);
    if (frame < 0)
        return true;
    std::unique_ptr<PlayState> next = PreparePlay(CopyOf(current_.source), frame, WholeSong, generation_ + 1);
    if (!next)
        return false;
    next->takeOverAt = takeOver;
    ++generation_;
    handover_.publish(std::move(next));
    return true;
}

// The watched file changed: its song goes on from where the current one is
// heard (or from the next order position), or the status line says why not.
void PlayLoop::reload()
{
    try {
        // The new song's order positions decide where to go.
        const SongSource source = input_.read(true);
        PlaybackSession probe;
        LoadSong(probe, source);
        SongChoice fresh = Choose(source, probe);
        bool handed = false;
        if (input_.reloadAtNextOrder) {
            handed = takeOverAtNextOrder(std::move(fresh));
        } else {
            const int32_t order = targetOrder_ >= 0 ? targetOrder_ : heard_.order;
            int32_t freshStop = WholeSong;
            if (to_ && !(to_->isOrder ? to_->order >= fresh.timeline.orders() : to_->frame > fresh.timeline.endFrame()))
                freshStop = ResolveRange(fresh.timeline, nullptr, &*to_, WholeSong).to;
            handed = jumpTo(order, &fresh, freshStop);
        }
        note_ = handed ? "reloaded" : "not reloaded: nothing to play";
    } catch (const ToolError& e) {
        note_ = OneLine(std::string("not reloaded: ") + e.what());
    }
}

void PlayLoop::drawStatus(std::chrono::steady_clock::time_point now)
{
    if (!status_ || now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    const std::string line = FitTerminal(StatusLine(heard_, orders(), note_));
    if (line != shown_) {
        std::printf("\r%s\033[K", line.c_str());
        std::fflush(stdout);
        shown_ = line;
    }
    lastDraw_ = now;
}

int PlayLoop::run(int32_t startFrame)
{
    status_ = isatty(STDOUT_FILENO) != 0;
    CatchStopSignals();
    std::unique_ptr<PlayState> first = PreparePlay(CopyOf(current_.source), startFrame, stopFrame_, generation_);
    if (!first)
        DieOfStopSignal();

    char reason[WaveReasonBytes] = {};
    const bool started = handover_.start(std::move(first), reason, sizeof reason);
    AcceptStopSignals();
    if (!started)
        throw ToolError(ExitBadData, std::string("cannot open the audio output: ") + reason);
    const bool keys = EnterKeyMode();
    handover_.play();

    bool quit = false;
    uint32_t lastPlayed = 0;
    auto lastMove = std::chrono::steady_clock::now();
    char failure[WaveReasonBytes] = {};
    bool failed = false;
    while (!quit && StopSignal() == 0) {
        // A device that has failed for good plays no more, so the end of the
        // song would never be heard.
        if (handover_.failed(failure, sizeof failure)) {
            failed = true;
            break;
        }
        handover_.collect();
        if (const std::optional<Heard> now = handover_.heardAt(handover_.playedFrames()))
            heard_ = *now;
        if (heard_.generation >= targetGeneration_)
            targetOrder_ = -1;
        // Done once the device has played the song and the tail behind it,
        // or has stopped moving (a device gone away) after the song ended.
        const auto now = std::chrono::steady_clock::now();
        const uint32_t played = handover_.playedFrames();
        if (played != lastPlayed) {
            lastPlayed = played;
            lastMove = now;
        }
        const int32_t endStream = handover_.songEndStreamFrame();
        if (!input_.loop && endStream >= 0 && handover_.takenGeneration() == generation_ &&
            (static_cast<int32_t>(played - static_cast<uint32_t>(endStream + DrainTailFrames)) >= 0 ||
             now - lastMove > std::chrono::milliseconds(DrainStallMs)))
            break;

        // Once the last state handed over is playing, the next round waits
        // behind it, to take over where the song ends.
        if (input_.loop && handover_.takenGeneration() == generation_) {
            std::unique_ptr<PlayState> next = PreparePlay(CopyOf(current_.source), 0, WholeSong, generation_ + 1);
            if (next) {
                next->takeOverAt = current_.timeline.endFrame();
                ++generation_;
                handover_.publish(std::move(next));
            }
        }

        drawStatus(now);
        if (watch_ && watch_->changed(now))
            reload();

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
            handover_.togglePause();
            break;
        case Key::Previous:
        case Key::Next: {
            const int32_t base = targetOrder_ >= 0 ? targetOrder_ : heard_.order;
            jumpTo(base + (key == Key::Next ? 1 : -1), nullptr, stopFrame_);
            break;
        }
        case Key::None:
            break;
        }
    }

    handover_.stop();
    RestoreTerminal();
    if (StopSignal() != 0) {
        if (status_)
            std::printf("\n");
        std::fflush(stdout);
        DieOfStopSignal();
    }
    if (failed) {
        if (status_)
            std::printf("\n");
        std::fflush(stdout);
        throw ToolError(ExitBadData, std::string("the audio output stopped: ") + failure);
    }
    const std::string line = StatusLine(heard_, orders(), "");
    std::printf(status_ ? "\r%s\033[K\n" : "%s\n", line.c_str());
    std::fflush(stdout);
    return ExitOk;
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
    std::optional<SongPosition> from;
    std::optional<SongPosition> to;
    if (positions.from)
        from = ParsePosition(*positions.from, "--from");
    if (positions.to)
        to = ParsePosition(*positions.to, "--to");

    // The watch takes the file's version before it is read: a change while
    // it is read is one to reload.
    std::optional<FileWatch> watch;
    if (!input.watched.empty())
        watch.emplace(input.watched);
    SongChoice song;
    FrameRange range;
    {
        const SongSource source = input.read(false);
        PlaybackSession probe;
        LoadSong(probe, source);
        range = ResolveRange(probe.timeline(), from ? &*from : nullptr, to ? &*to : nullptr, WholeSong);
        WarnIfCut(probe, source);
        song = Choose(source, probe);
    }
    PlayLoop loop(input, to, std::move(watch), std::move(song), range.to);
    return loop.run(range.from);
}
