// The audio output on Linux: straight to a PulseAudio server (PipeWire's
// included) where one answers, otherwise through SDL2, which also finds ALSA;
// threads and wake-ups over POSIX threads and semaphores.
//
// The device loops over the ring as the interface asks: the output's thread
// asks for frames, they are copied from the ring at the device's cursor,
// wrapping at the end, and counted as played. The writer only rewrites frames
// the count has already passed.

#include "audio/wave_platform.h"

#include <SDL.h>
#include <errno.h>
#include <stdlib.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "audio/pulse_output.h"
#include "audio/ring_reader.h"
#include "base/allocation.h"
#include "base/engine_constants.h"
#include "base/format_text.h"

struct WaveDevice {
    RingReader reader;
    PulseOutput* pulse = nullptr;   // the output, when a PulseAudio server took the stream
    SDL_AudioDeviceID id = 0;       // SDL's device otherwise
};

namespace {

// About 23 ms per request. Closing the device waits two of these for SDL's
// thread to drain, and a stop must be quick (within about 0.1 s). Larger
// requests save SDL's thread little: with PulseAudio it wakes for every
// request of the server, some 20 ms, whatever the size.
constexpr Uint16 DeviceBufferFrames = 1024;
// SDL would give a PulseAudio stream no more buffer than one request, which
// leaves gaps on a busy machine. libpulse takes the stream's buffer from this
// variable when it is set; the user's own setting wins. With both cores busy
// a virtual machine was seen to stall the server's clocked sink for up to
// ~170 ms, which then drew the stream dry at once: 100 ms gave gaps in half
// the playbacks, 250 ms none. A stop does not wait for it: closing the stream
// discards what the server holds. Set only once the direct stream has been
// tried, whose buffer is set by its own figures.
constexpr char PulseLatencyMs[] = "250";

void SDLCALL playFromRing(void* userdata, Uint8* stream, int length)
{
    static_cast<WaveDevice*>(userdata)->reader.copyTo(stream, static_cast<uint32_t>(length));
}

void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

// Sound libraries report failed probes (a missing sound card, an unreachable
// server) on stderr; those lines mean nothing to a listener and our own
// one-line reason says what matters. Standard error is pointed at /dev/null
// while the output is opened.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStderr()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

void copyReason(char* reason, uint32_t reasonBytes, const char* text)
{
    if (reasonBytes == 0)
        return;
    FormatText(reason, reasonBytes, "%s", text != nullptr && text[0] != 0 ? text : "unknown error");
}

}  // namespace

WaveDevice* openWaveDevice(char* reason, uint32_t reasonBytes)
{
    WaveDevice* device = CreateZeroed<WaveDevice>();
    if (device == nullptr) {
        copyReason(reason, reasonBytes, "out of memory");
        return nullptr;
    }
    // A driver named in SDL_AUDIODRIVER is the user's choice; SDL honours it.
    const char* driver = getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || driver[0] == 0) {
        QuietStderr quiet;
        // Should SDL fail too, its reason is the one reported: it tried
        // PulseAudio and whatever else there was.
        char pulseReason[WaveReasonBytes] = {};
        device->pulse = openPulseOutput(&device->reader, pulseReason, sizeof pulseReason);
        if (device->pulse != nullptr)
            return device;
    }

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "tarvelune");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "lumbrisk");
    SDL_LogSetOutputFunction(&discardLog, nullptr);
    setenv("PULSE_LATENCY_MSEC", PulseLatencyMs, 0);

    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        copyReason(reason, reasonBytes, SDL_GetError());
        DestroyZeroed(device);
        return nullptr;
    }
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = SampleRate;
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = DeviceBufferFrames;
    wanted.callback = &playFromRing;
    wanted.userdata = device;
    SDL_AudioSpec obtained;
    // No changes allowed: SDL converts if the hardware wants another format,
    // so the callback always deals in the ring's own frames.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device->id == 0) {
        copyReason(reason, reasonBytes, SDL_GetError());
        DestroyZeroed(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return device;
}

void prepareWaveRing(WaveDevice* device, void* ring, uint32_t ringBytes)
{
    // Both outputs open paused: nothing reads the ring before startWaveLoop.
    device->reader.ring = static_cast<const uint8_t*>(ring);
    device->reader.ringBytes = ringBytes;
    device->reader.cursor = 0;
}

int32_t startWaveLoop(WaveDevice* device)
{
    if (device->pulse != nullptr)
        startPulseOutput(device->pulse);
    else
        SDL_PauseAudioDevice(device->id, 0);
    return 0;
}

uint32_t wavePlayedFrames(WaveDevice* device)
{
    return device->reader.played.load();
}

bool waveDeviceFailed(WaveDevice* device, char* reason, uint32_t reasonBytes)
{
    if (device->pulse != nullptr)
        return pulseOutputFailed(device->pulse, reason, reasonBytes);
    // SDL disables a device it has lost (its server gone, the card
    // unplugged) and from then on calls back into nowhere at the device's
    // pace, so the position alone would not tell. The status is read from
    // atomics, without SDL's device lock.
    if (SDL_GetAudioDeviceStatus(device->id) != SDL_AUDIO_STOPPED)
        return false;
    copyReason(reason, reasonBytes, "SDL lost the audio device");
    return true;
}

void resetWaveDevice(WaveDevice* device)
{
    // Pausing takes SDL's device lock, so once it returns the callback is not
    // running and will not be called again.
    if (device->pulse != nullptr)
        stopPulseOutput(device->pulse);
    else
        SDL_PauseAudioDevice(device->id, 1);
}

void closeWaveDevice(WaveDevice* device)
{
    {
        QuietStderr quiet;
        if (device->pulse != nullptr) {
            closePulseOutput(device->pulse);
        } else {
            SDL_CloseAudioDevice(device->id);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    DestroyZeroed(device);
}

struct WaveThread {
    pthread_t thread{};
    WaveThreadRoutine routine = nullptr;
    void* argument = nullptr;
};

namespace {

void* runWaveThread(void* argument)
{
    WaveThread& thread = *static_cast<WaveThread*>(argument);
    // A nice value above normal threads where the system allows it; an
    // unprivileged process is refused, and the look-ahead copes without.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
    thread.routine(thread.argument);
    return nullptr;
}

}  // namespace

WaveThread* createWaveThread(WaveThreadRoutine routine, void* argument)
{
    WaveThread* thread = CreateZeroed<WaveThread>();
    if (thread == nullptr)
        return nullptr;
    thread->routine = routine;
    thread->argument = argument;
    if (pthread_create(&thread->thread, nullptr, &runWaveThread, thread) != 0) {
        DestroyZeroed(thread);
        return nullptr;
    }
    return thread;
}

void releaseWaveThread(WaveThread* thread)
{
    // The routine has acknowledged and is returning: joining costs nothing
    // and leaves no zombie thread behind.
    pthread_join(thread->thread, nullptr);
    DestroyZeroed(thread);
}

void sleepMilliseconds(uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

struct WaveWake {
    sem_t raised{};
};

WaveWake* createWaveWake()
{
    WaveWake* wake = CreateZeroed<WaveWake>();
    if (wake == nullptr)
        return nullptr;
    if (sem_init(&wake->raised, 0, 0) != 0) {
        DestroyZeroed(wake);
        return nullptr;
    }
    return wake;
}

void raiseWaveWake(WaveWake* wake)
{
    sem_post(&wake->raised);
}

void waitWaveWake(WaveWake* wake, uint32_t milliseconds)
{
    // Against the monotonic clock, so that setting the date neither cuts the
    // wait short nor stretches it.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000);
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(&wake->raised, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
    // Lowered: a second raise that came meanwhile is spent here too.
    while (sem_trywait(&wake->raised) == 0) {
    }
}

void destroyWaveWake(WaveWake* wake)
{
    sem_destroy(&wake->raised);
    DestroyZeroed(wake);
}
