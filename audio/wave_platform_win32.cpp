// The wave-out device over WINMM's waveOut functions with one looping header,
// threads over CreateThread, sleeps over Sleep, wake-ups over events.

#include "audio/wave_platform.h"

#include <windows.h>
#include <mmsystem.h>

#include "base/allocation.h"
#include "base/engine_constants.h"
#include "base/format_text.h"

struct WaveDevice {
    HWAVEOUT handle = nullptr;
    // The one header ever given to the device: the whole ring, looped until
    // the device is reset.
    WAVEHDR header{};
};

namespace {

const WAVEFORMATEX StreamFormat = {
    WAVE_FORMAT_PCM,  // wFormatTag
    2,                // nChannels
    SampleRate,       // nSamplesPerSec
    SampleRate * 4,   // nAvgBytesPerSec: four bytes a frame
    4,                // nBlockAlign
    16,               // wBitsPerSample
    0,                // cbSize
};

const char* describeOpenError(MMRESULT result)
{
    switch (result) {
    case MMSYSERR_BADDEVICEID:
        return "no audio output device";
    case MMSYSERR_NODRIVER:
        return "no audio driver";
    case MMSYSERR_ALLOCATED:
        return "the audio device is in use";
    case MMSYSERR_NOMEM:
        return "out of memory";
    case WAVERR_BADFORMAT:
        return "44,100 Hz 16-bit stereo is not supported";
    default:
        return "the device refused to open";
    }
}

}  // namespace

WaveDevice* openWaveDevice(char* reason, uint32_t reasonBytes)
{
    WaveDevice* device = CreateZeroed<WaveDevice>();
    if (device == nullptr) {
        FormatText(reason, reasonBytes, "out of memory");
        return nullptr;
    }
    const MMRESULT result = waveOutOpen(&device->handle, WAVE_MAPPER, &StreamFormat, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        FormatText(reason, reasonBytes, "%s (waveOutOpen error %u)", describeOpenError(result),
                      static_cast<unsigned>(result));
        DestroyZeroed(device);
        return nullptr;
    }
    device->header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    device->header.dwLoops = 0xFFFFFFFFu;
    return device;
}

void prepareWaveRing(WaveDevice* device, void* ring, uint32_t ringBytes)
{
    device->header.lpData = static_cast<LPSTR>(ring);
    device->header.dwBufferLength = ringBytes;
    waveOutPrepareHeader(device->handle, &device->header, sizeof(WAVEHDR));
}

int32_t startWaveLoop(WaveDevice* device)
{
    return static_cast<int32_t>(waveOutWrite(device->handle, &device->header, sizeof(WAVEHDR)));
}

uint32_t wavePlayedFrames(WaveDevice* device)
{
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    waveOutGetPosition(device->handle, &time, sizeof(MMTIME));
    return time.u.sample;
}

bool waveDeviceFailed(WaveDevice* device, char* reason, uint32_t reasonBytes)
{
    // A device that has gone away (unplugged, its driver stopped) answers
    // every call with this; a late one answers as usual.
    MMTIME time{};
    time.wType = TIME_SAMPLES;
    if (waveOutGetPosition(device->handle, &time, sizeof(MMTIME)) != MMSYSERR_NODRIVER)
        return false;
    FormatText(reason, reasonBytes, "the audio device was removed");
    return true;
}

void resetWaveDevice(WaveDevice* device)
{
    waveOutReset(device->handle);
}

void closeWaveDevice(WaveDevice* device)
{
    // After the reset the header is back with the application; unpreparing it
    // lets the device close without complaint.
    waveOutUnprepareHeader(device->handle, &device->header, sizeof(WAVEHDR));
    waveOutClose(device->handle);
    DestroyZeroed(device);
}

struct WaveThread {
    HANDLE handle = nullptr;
    WaveThreadRoutine routine = nullptr;
    void* argument = nullptr;
};

namespace {

DWORD WINAPI runWaveThread(LPVOID argument)
{
    WaveThread& thread = *static_cast<WaveThread*>(argument);
    return thread.routine(thread.argument);
}

}  // namespace

WaveThread* createWaveThread(WaveThreadRoutine routine, void* argument)
{
    WaveThread* thread = CreateZeroed<WaveThread>();
    if (thread == nullptr)
        return nullptr;
    thread->routine = routine;
    thread->argument = argument;
    thread->handle = CreateThread(nullptr, 0, &runWaveThread, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        DestroyZeroed(thread);
        return nullptr;
    }
    SetThreadPriority(thread->handle, THREAD_PRIORITY_HIGHEST);
    return thread;
}

void releaseWaveThread(WaveThread* thread)
{
    // The routine's last act was its acknowledgement; after it returns the
    // thread reads nothing of this record.
    CloseHandle(thread->handle);
    DestroyZeroed(thread);
}

void sleepMilliseconds(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

struct WaveWake {
    HANDLE event = nullptr;  // auto-reset: a wait that returns lowers it
};

WaveWake* createWaveWake()
{
    WaveWake* wake = CreateZeroed<WaveWake>();
    if (wake == nullptr)
        return nullptr;
    wake->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (wake->event == nullptr) {
        DestroyZeroed(wake);
        return nullptr;
    }
    return wake;
}

void raiseWaveWake(WaveWake* wake)
{
    SetEvent(wake->event);
}

void waitWaveWake(WaveWake* wake, uint32_t milliseconds)
{
    WaitForSingleObject(wake->event, milliseconds);
}

void destroyWaveWake(WaveWake* wake)
{
    CloseHandle(wake->event);
    DestroyZeroed(wake);
}
