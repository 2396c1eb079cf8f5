#include "host/player_run.h"

#include <chrono>
#include <cstdio>

#include "audio/wave_stream.h"
#include "dsp/allocation.h"
#include "dsp/engine_constants.h"
#include "host/console.h"
#include "host/render_frames.h"
#include "sequencer/song_player.h"

namespace {

WaveStream output;

// Waits until the device has played through songEndFrame plus the tail.
// False when a quit request came first.
bool drainOutput()
{
    const uint32_t target = static_cast<uint32_t>(songEndFrame) + DrainTailFrames;
    uint32_t lastPlayed = output.playedFrames();
    auto lastMove = std::chrono::steady_clock::now();
    for (;;) {
        const uint32_t played = output.playedFrames();
        if (static_cast<int32_t>(played - target) >= 0)
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (played != lastPlayed) {
            lastPlayed = played;
            lastMove = now;
        } else if (now - lastMove > std::chrono::milliseconds(DrainStallMs)) {
            return true;
        }
        if (pollMainLoop() != 0)
            return false;
    }
}

}  // namespace

int32_t playSong(const float* stream)
{
    SongPlayer* player = CreateZeroed<SongPlayer>(SampleRateHz, MixSamples);
    if (player == nullptr) {
        std::fputs("tarvelune: out of memory\n", stderr);
        return 1;
    }
    songPlayer = player;
    songOutput = &output;
    songFinished = 0;
    songEndFrame = 0;
    player->load(stream);

    char reason[WaveReasonBytes] = {};
    deferStopRequests();
    const bool started = output.start(&renderFrames, reason, sizeof reason);
    acceptStopRequests();
    if (!started) {
        std::fprintf(stderr, "tarvelune: cannot open the audio output: %s\n", reason);
        DestroyZeroed(player);
        songPlayer = nullptr;
        return 1;
    }

    output.play();
    showConsoleTitle(ConsoleTitle);

    // A song that ended inside the pre-rendered ring skips the wait.
    bool quit = false;
    while (songFinished == 0) {
        if (pollMainLoop() != 0) {
            songFinished = 1;
            quit = true;
            break;
        }
    }
    if (!quit)
        drainOutput();

    output.stop();
    restoreConsoleTitle();
    DestroyZeroed(player);
    songPlayer = nullptr;
    return 0;
}
