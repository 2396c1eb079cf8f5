/*
 * Test versions of the host's console services. Showing and restoring a title update counters in
 * TestConsole, and the main-loop poll sleeps 1 ms and returns quitRequest. Time comes from
 * steady_clock, and the exit call goes to std::exit. Tests call reset before each run to clear the
 * counters and the quit request.
 */
#include "tests/host/test_console.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/console.h"

std::string TestConsole::title;
int32_t TestConsole::titlesShown = 0;
int32_t TestConsole::titlesRestored = 0;
std::atomic<int32_t> TestConsole::quitRequest{0};
std::atomic<int32_t> TestConsole::polls{0};

void TestConsole::reset()
{
    title.clear();
    titlesShown = 0;
    titlesRestored = 0;
    quitRequest = 0;
    polls = 0;
}

// These do nothing here.
void deferStopRequests() {}

void acceptStopRequests() {}

void showConsoleTitle(const char* text)
{
    TestConsole::title = text;
    ++TestConsole::titlesShown;
}

void restoreConsoleTitle()
{
    // A restore is counted only while shows outnumber restores, so titlesRestored never exceeds
    // titlesShown.
    if (TestConsole::titlesShown > TestConsole::titlesRestored)
        ++TestConsole::titlesRestored;
    TestConsole::title.clear();
}

int64_t monotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t pollMainLoop()
{
    TestConsole::polls.fetch_add(1);
    // The 1 ms sleep keeps a loop that polls from spinning while a test thread sets quitRequest.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TestConsole::quitRequest.load();
}

void exitProcess(int32_t status)
{
    std::exit(status);
}
