#pragma once
// Splits [0, count) into contiguous ranges run on short-lived threads, all
// joined before returning. An exception of any range is passed on to the
// caller once every thread has finished, never left to end the process.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel {

inline int threadCount(int count, int maxThreads, int minPerThread)
{
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min({maxThreads, hardware, count / std::max(1, minPerThread)}));
}

// body(begin, end) for each range; threads ranges in all.
template <typename Body> void ranges(int count, int threads, Body body)
{
    if (threads <= 1) {
        body(0, count);
        return;
    }
    std::exception_ptr failure;
    std::mutex lock;
    {
        std::vector<std::jthread> workers;
        workers.reserve(size_t(threads));
        for (int k = 0; k < threads; ++k) {
            const int begin = int(int64_t(k) * count / threads);
            const int end = int(int64_t(k + 1) * count / threads);
            workers.emplace_back([&, begin, end] {
                try {
                    body(begin, end);
                } catch (...) {
                    const std::lock_guard guard(lock);
                    if (!failure)
                        failure = std::current_exception();
                }
            });
        }
    } // joins
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace parallel
