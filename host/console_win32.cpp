// The host services on Windows: the console title, the thread's message
// queue polled in 100 ms passes, ExitProcess. Ctrl+C and the close button end
// the process through the system's default handling.

#include "host/console.h"

#include <windows.h>

void deferStopRequests() {}

void acceptStopRequests() {}

void showConsoleTitle(const char* title)
{
    SetConsoleTitleA(title);
}

// The console puts its own title back when the program ends.
void restoreConsoleTitle() {}

int64_t monotonicMilliseconds()
{
    // The performance counter runs on every Windows; its frequency is fixed
    // at boot.
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return counter.QuadPart / frequency.QuadPart * 1000 + counter.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart;
}

int32_t pollMainLoop()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Messages behind WM_QUIT stay in the queue.
        if (message.message == WM_QUIT)
            return 1;
        DispatchMessageA(&message);
    }
    // Polling without a pause would keep a core busy for the whole song, and
    // under Wine every empty poll is a round trip to the wine server that
    // starves the audio threads into gaps. Stop requests wait for no pass, so
    // its length only bounds how late the end of the song is noticed.
    Sleep(100);
    return 0;
}

void exitProcess(int32_t status)
{
    ExitProcess(static_cast<UINT>(status));
}
