#include "io/RowThreads.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rowthreads {

int workerCount()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16);
}

void forRows(int rows, const std::function<void(int, int)> &body, int threads)
{
    if (rows <= 0)
        return;
    const int n = threads > 0 ? threads : workerCount();
    std::exception_ptr firstError;
    std::mutex errorLock;
    auto run = [&](int first, int end) {
        try {
            body(first, end);
        } catch (...) {
            std::lock_guard guard(errorLock);
            if (!firstError)
                firstError = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    bool startFailed = false;
    for (int t = 0; t < n; ++t) {
        const int first = static_cast<int>(static_cast<long long>(rows) * t / n);
        const int end = static_cast<int>(static_cast<long long>(rows) * (t + 1) / n);
        if (first == end)
            continue;
        try {
            workers.emplace_back(run, first, end);
        } catch (...) {
            startFailed = true;
            break;
        }
    }
    for (auto &worker : workers)
        worker.join();
    if (firstError)
        std::rethrow_exception(firstError);
    if (startFailed)
        throw std::runtime_error("a worker thread could not be started");
}

} // namespace rowthreads
