#include "host/player_run.h"

#include <cstdio>

#include "audio/wave_stream.h"
#include "base/allocation.h"
#include "base/engine_constants.h"
#include "base/format_text.h"
#include "host/console.h"
#include "host/render_frames.h"
#include "playback/playback_session.h"

namespace {

WaveStream output;

// What cuts playback short, if anything.
enum class Ending { None, Quit, OutputFailed };

// The device's position and when it last moved.
struct PositionWatch {
    uint32_t played = 0;
    int64_t moved = 0;   // monotonicMilliseconds
};
PositionWatch watch;

// One waiting pass of the main thread, then whether playback must end early:
// a quit request, or a device that has failed for good (the reason written).
// Without the second the song would never end: the writer renders only as
// the device plays.
Ending waitPass(char* reason, uint32_t reasonBytes)
{
    if (pollMainLoop() != 0)
        return Ending::Quit;
    if (output.failed(reason, reasonBytes))
        return Ending::OutputFailed;
    const uint32_t played = output.playedFrames();
    const int64_t now = monotonicMilliseconds();
    if (played != watch.played) {
        watch.played = played;
        watch.moved = now;
    } else if (now - watch.moved > OutputStallMs) {
        FormatText(reason, reasonBytes, "the audio device has played nothing for %d s", OutputStallMs / 1000);
        return Ending::OutputFailed;
    }
    return Ending::None;
}

// Waits until the device has played through songEndFrame plus the tail, or
// until something cuts the wait short.
Ending drainOutput(char* reason, uint32_t reasonBytes)
{
    const uint32_t target = static_cast<uint32_t>(songEndFrame) + DrainTailFrames;
    for (;;) {
        if (static_cast<int32_t>(watch.played - target) >= 0)
            return Ending::None;
        if (monotonicMilliseconds() - watch.moved > DrainStallMs)
            return Ending::None;
        const Ending ending = waitPass(reason, reasonBytes);
        if (ending != Ending::None)
            return ending;
    }
}

}  // namespace

void sayError(const char* what, const char* reason)
{
    char line[512];
    FormatText(line, sizeof line, "tarvelune: %s: %s\n", what, reason);
    std::fputs(line, stderr);
}

void sayLine(const char* line)
{
    char text[512];
    FormatText(text, sizeof text, "tarvelune: %s\n", line);
    std::fputs(text, stderr);
}

int32_t playSong(const float* stream, const char* title)
{
    PlaybackSession* session = CreateZeroed<PlaybackSession>();
    if (session == nullptr || !session->loadWithoutTimeline(stream)) {
        std::fputs("tarvelune: out of memory\n", stderr);
        DestroyZeroed(session);
        return 1;
    }
    songOutput = &output;
    songFinished = 0;
    songEndFrame = 0;

    char reason[WaveReasonBytes] = {};
    deferStopRequests();
    const bool started = output.start(&renderFrames, session, reason, sizeof reason);
    acceptStopRequests();
    if (!started) {
        sayError("cannot open the audio output", reason);
        DestroyZeroed(session);
        return 1;
    }

    output.play();
    showConsoleTitle(title);
    watch = PositionWatch{output.playedFrames(), monotonicMilliseconds()};

    // A song that ended inside the pre-rendered ring skips the wait.
    char failure[WaveReasonBytes] = {};
    Ending ending = Ending::None;
    while (songFinished == 0 && ending == Ending::None) {
        ending = waitPass(failure, sizeof failure);
        if (ending == Ending::Quit)
            songFinished = 1;
    }
    if (ending == Ending::None)
        ending = drainOutput(failure, sizeof failure);

    output.stop();
    restoreConsoleTitle();
    DestroyZeroed(session);
    if (ending == Ending::OutputFailed) {
        sayError("the audio output stopped", failure);
        return 1;
    }
    return 0;
}
