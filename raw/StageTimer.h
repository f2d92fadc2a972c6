#pragma once
// Under HALVEX_TIMING, one line on standard error per step of a decode with
// the milliseconds it took; silent otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>

struct StageTimer {
    using Clock = std::chrono::steady_clock;
    bool on = std::getenv("HALVEX_TIMING") != nullptr;
    Clock::time_point stage = Clock::now();

    // Prints the time since the last line (or the start) and starts the next step.
    void line(const char *label)
    {
        if (on)
            std::fprintf(stderr, "  %s %.0f ms\n", label,
                         std::chrono::duration<double, std::milli>(Clock::now() - stage).count());
        stage = Clock::now();
    }
};
