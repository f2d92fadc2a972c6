#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace workers {

namespace {
std::atomic<int> chosenSize{0};
}

int poolSize()
{
    if (const int chosen = chosenSize.load(std::memory_order_relaxed); chosen > 0)
        return chosen;
    static const int size = [] {
        if (const char *text = std::getenv("HALVEX_WORKERS")) {
            int value = 0;
            const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
            if (error == std::errc() && *end == '\0' && value > 0)
                return std::min(value, 256);
        }
        return int(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return size;
}

void setPoolSize(int threads)
{
    chosenSize.store(std::clamp(threads, 0, 256), std::memory_order_relaxed);
}

} // namespace workers
