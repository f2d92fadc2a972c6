/*
 * Cuts rows into contiguous bands and runs one pool piece for each.
 */
#include "engine/ops/RowSplitter.h"

#include "platform/WorkerPool.h"

#include <algorithm>

std::vector<std::pair<int, int>> rowBands(int rows, int threadCount)
{
    std::vector<std::pair<int, int>> bands;
    if (rows <= 0)
        return bands;
    const int t = std::max(1, threadCount);
    // With 5 rows and 4 threads the chunk is 2, giving bands of 2, 2 and 1 and an empty fourth
    // that is dropped. The sum is taken in long long so it can't overflow int.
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
    const auto bands = rowBands(rows, workers::poolSize());
    workers::forPieces(int(bands.size()), int(bands.size()), 0, [&](int first, int last) {
        for (int band = first; band < last; ++band) {
            auto own = work; // each band calls its own copy
            own(bands[std::size_t(band)].first, bands[std::size_t(band)].second);
        }
    });
}
