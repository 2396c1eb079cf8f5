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
    // The system's tick count since boot: in milliseconds already (no 64-bit
    // division, which the 32-bit build would take from the compiler's
    // runtime), never wrapping, and its tick of 10 to 16 ms is fine grained
    // enough for the seconds the player measures with it.
    return static_cast<int64_t>(GetTickCount64());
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
