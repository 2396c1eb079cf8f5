#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The host's console services for tests: titles are recorded, the main
// loop's pass sleeps a millisecond and reports a quit request the test sets.
struct TestConsole {
    static void reset();
    static std::string title;          // shown and not yet restored
    static int32_t titlesShown;
    static int32_t titlesRestored;
    static std::atomic<int32_t> quitRequest;
    static std::atomic<int32_t> polls;
};
