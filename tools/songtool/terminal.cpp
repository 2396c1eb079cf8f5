#include "tools/songtool/terminal.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores caughtSignal");

// Written before the handler is armed and only read afterwards.
termios savedMode{};
volatile sig_atomic_t modeSaved = 0;

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signo : StopSignals)
        sigaddset(&set, signo);
    return set;
}

extern "C" void OnStopSignal(int signo)
{
    // tcsetattr is async-signal-safe: the terminal is back even if the main
    // thread never gets to finish.
    if (modeSaved != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    int expected = 0;
    caughtSignal.compare_exchange_strong(expected, signo);
}

extern "C" void RestoreAtExit()
{
    RestoreTerminal();
}

bool ReadByte(unsigned char& byte, int timeoutMs)
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0 || (in.revents & POLLIN) == 0)
        return false;
    return read(STDIN_FILENO, &byte, 1) == 1;
}

} // namespace

void CatchStopSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signo : StopSignals)
        sigaction(signo, &action, nullptr);
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void AcceptStopSignals()
{
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int StopSignal()
{
    return caughtSignal.load();
}

void DieOfStopSignal()
{
    const int signo = caughtSignal.load();
    RestoreTerminal();
    std::signal(signo, SIG_DFL);
    AcceptStopSignals();
    raise(signo);
    _exit(128 + signo);
}

bool EnterKeyMode()
{
    // A job in the background would be stopped for touching the terminal.
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp() || tcgetattr(STDIN_FILENO, &savedMode) != 0)
        return false;
    modeSaved = 1;
    std::atexit(&RestoreAtExit);
    termios keys = savedMode;
    // Signals stay on: Ctrl+C is a SIGINT like anywhere else.
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    return tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
}

void RestoreTerminal()
{
    if (modeSaved != 0)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

Key ReadKey(int timeoutMs)
{
    unsigned char byte = 0;
    if (!ReadByte(byte, timeoutMs))
        return Key::None;
    switch (byte) {
    case ' ':
        return Key::Pause;
    case 'q':
    case 'Q':
        return Key::Quit;
    case 0x1b: {
        // A lone Escape quits; an arrow comes as ESC [ C/D (or ESC O C/D),
        // all at once.
        unsigned char next = 0;
        if (!ReadByte(next, 30))
            return Key::Quit;
        if (next != '[' && next != 'O')
            return Key::None;
        unsigned char last = 0;
        if (!ReadByte(last, 30))
            return Key::None;
        if (last == 'C')
            return Key::Next;
        if (last == 'D')
            return Key::Previous;
        return Key::None;
    }
    default:
        return Key::None;
    }
}
