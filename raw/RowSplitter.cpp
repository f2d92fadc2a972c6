/*
 * Splits a number of rows into contiguous bands and runs a callback on them, one new thread to a
 * band. The caller itself runs the bands whose thread could not be started, joins the threads and
 * then rethrows the first exception recorded.
 */
#include "raw/RowSplitter.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

std::vector<std::pair<int, int>> rowBands(int rows, int threadCount)
{
    std::vector<std::pair<int, int>> bands;
    if (rows <= 0)
        return bands;
    const int t = std::max(1, threadCount);
    // Rounded up in 64 bits, so the sum cannot overflow: 5 rows for 4 threads give a chunk of 2
    // and the bands 0-2, 2-4 and 4-5; the fourth would be empty and is dropped.
    const int chunk = int(((long long)rows + t - 1) / t);
    for (int i = 0; i < t; ++i) {
        const long long first = (long long)i * chunk;
        const long long last = std::min<long long>(first + chunk, rows);
        if (first < last)
            bands.emplace_back(int(first), int(last));
    }
    return bands;
}

void parallelRows(int rows, const std::function<void(int first, int last)> &work)
{
    const auto bands = rowBands(rows, int(std::thread::hardware_concurrency()));
    if (bands.empty())
        return;
    std::mutex errorLock;
    std::exception_ptr firstError;
    auto runBand = [&](int first, int last) {
        try {
            auto own = work; // each thread calls its own copy
            own(first, last);
        } catch (...) {
            const std::lock_guard lock(errorLock);
            if (!firstError)
                firstError = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    std::vector<std::pair<int, int>> unstarted;
    // Room is reserved up front so that adding a band never allocates: an exception here would
    // destroy unjoined threads, which ends the program.
    threads.reserve(bands.size());
    unstarted.reserve(bands.size());
    for (const auto &[first, last] : bands) {
        try {
            threads.emplace_back(runBand, first, last);
        } catch (...) {
            unstarted.emplace_back(first, last);
        }
    }
    for (const auto &[first, last] : unstarted)
        runBand(first, last);
    for (std::thread &thread : threads)
        thread.join();
    if (firstError)
        std::rethrow_exception(firstError);
}
