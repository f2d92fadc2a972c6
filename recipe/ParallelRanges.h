#pragma once
// Splits [0, count) into contiguous ranges run on the program's worker pool.
// An exception of any range is passed on to the caller once every range has
// finished, never left to end the process.

#include "platform/WorkerPool.h"

#include <algorithm>

namespace parallel {

inline int threadCount(int count, int maxThreads, int minPerThread)
{
    return std::max(1, std::min({maxThreads, workers::poolSize(), count / std::max(1, minPerThread)}));
}

// body(begin, end) for each range; threads ranges in all, range k covering
// count * k / threads up to count * (k + 1) / threads.
template <typename Body> void ranges(int count, int threads, Body body)
{
    if (threads <= 1) {
        body(0, count);
        return;
    }
    workers::forPieces(count, threads, threads, body);
}

} // namespace parallel
