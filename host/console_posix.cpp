// The host services on POSIX systems: the title through the terminal's OSC
// escape, stop signals taken by the main thread while it waits, 100 ms waiting
// passes.

#include "host/console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The number of the first stop signal caught, 0 before. Lock-free, so the
// handler may store it.
std::atomic<int32_t> caughtSignal{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler stores caughtSignal");
bool titleShown = false;

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A waiting pass ends early for a stop signal, so its length only bounds how
// late the main thread notices the end of the song: a wake-up a tenth of a
// second.
constexpr long PassNanoseconds = 100 * 1000 * 1000L;

// The main thread's signal mask without the stop signals, which it takes only
// while it waits; empty until acceptStopRequests.
sigset_t waitingMask{};
bool accepting = false;

extern "C" void catchStopSignal(int signo)
{
    if (caughtSignal.load() == 0)
        caughtSignal.store(signo);
}

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signo : StopSignals)
        sigaddset(&set, signo);
    return set;
}

void writeAll(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void deferStopRequests()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &catchStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signo : StopSignals)
        sigaction(signo, &action, nullptr);
    // Threads inherit the mask: blocked here, the signals reach only the main
    // thread once it unblocks them, and no audio thread sees an EINTR.
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void acceptStopRequests()
{
    // The signals stay blocked outside the waiting passes, which unblock them
    // atomically with going to sleep: one that comes just before a pass still
    // cuts it short instead of waiting it out.
    pthread_sigmask(SIG_BLOCK, nullptr, &waitingMask);
    for (int signo : StopSignals)
        sigdelset(&waitingMask, signo);
    accepting = true;
}

void showConsoleTitle(const char* title)
{
    if (!isatty(STDOUT_FILENO))
        return;
    // Push the current title on the terminal's title stack, then set ours.
    writeAll("\033[22;0t\033]0;");
    writeAll(title);
    writeAll("\007");
    titleShown = true;
}

void restoreConsoleTitle()
{
    if (!titleShown)
        return;
    writeAll("\033[23;0t");
    titleShown = false;
}

int64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int32_t pollMainLoop()
{
    if (caughtSignal.load() == 0) {
        const timespec pass{0, PassNanoseconds};
        ppoll(nullptr, 0, &pass, accepting ? &waitingMask : nullptr);
    }
    return caughtSignal.load();
}

void exitProcess(int32_t status)
{
    // A stop signal that came after the last waiting pass is still pending:
    // unblocked, it is caught now and decides the status.
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const int32_t signo = caughtSignal.load();
    if (signo != 0) {
        // End as the signal would have ended us, so the parent sees the
        // conventional status.
        signal(signo, SIG_DFL);
        raise(signo);
        _exit(128 + signo);
    }
    std::exit(status);
}
