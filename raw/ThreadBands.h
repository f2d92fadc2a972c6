#pragma once
// Runs work(first, last) over contiguous bands of rows on the program's worker
// pool, at most maxThreads (and at most the pool's size) bands at once, each
// ceil(rows / threads) rows long. The first exception a band throws is
// rethrown to the caller once every band is done.

#include "platform/WorkerPool.h"

#include <algorithm>

template <typename Work> void runInBands(int rows, int maxThreads, const Work &work)
{
    if (rows <= 0)
        return;
    const int threads = std::clamp(workers::poolSize(), 1, std::max(1, maxThreads));
    const int chunk = (rows + threads - 1) / threads;
    const int bands = (rows + chunk - 1) / chunk;
    workers::forPieces(bands, bands, threads, [&](int firstBand, int lastBand) {
        for (int band = firstBand; band < lastBand; ++band)
            work(band * chunk, std::min(rows, (band + 1) * chunk));
    });
}
