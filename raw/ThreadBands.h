#pragma once
// Runs work(first, last) over contiguous bands of rows on short-lived threads,
// at most maxThreads (and at most the hardware thread count) of them. Every
// started thread is joined; the first exception a band throws is rethrown to
// the caller afterwards, and a thread that cannot start runs its band here.

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

template <typename Work> void runInBands(int rows, int maxThreads, const Work &work)
{
    if (rows <= 0)
        return;
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, std::max(1, maxThreads));
    const int chunk = (rows + threads - 1) / threads;
    std::exception_ptr failure;
    std::mutex failureLock;
    auto band = [&](int first, int last) {
        try {
            work(first, last);
        } catch (...) {
            const std::lock_guard guard(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> started;
    started.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        const int first = i * chunk, last = std::min(first + chunk, rows);
        if (first >= last)
            break;
        try {
            started.emplace_back(band, first, last);
        } catch (const std::system_error &) {
            band(first, last);
        }
    }
    for (std::thread &t : started)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}
