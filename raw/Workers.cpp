#include "raw/Workers.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int reconstructionThreadCount()
{
    const int hardware = int(std::thread::hardware_concurrency());
    return std::min(16, std::max(1, hardware));
}

void runWorkers(int count, const std::function<void(int worker)> &body)
{
    if (count <= 0)
        return;
    std::mutex errorLock;
    std::exception_ptr firstError;
    // An exception must never leave a thread body: it would end the process.
    auto guarded = [&](int worker) {
        try {
            body(worker);
        } catch (...) {
            const std::lock_guard lock(errorLock);
            if (!firstError)
                firstError = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    std::vector<int> unstarted;
    threads.reserve(std::size_t(count));
    unstarted.reserve(std::size_t(count));
    for (int worker = 0; worker < count; ++worker) {
        try {
            threads.emplace_back(guarded, worker);
        } catch (...) {
            unstarted.push_back(worker); // no thread to spare: do its share here
        }
    }
    for (const int worker : unstarted)
        guarded(worker);
    for (std::thread &thread : threads)
        thread.join();
    if (firstError)
        std::rethrow_exception(firstError);
}
