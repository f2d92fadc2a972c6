#include "raw/Workers.h"

#include "platform/WorkerPool.h"

#include <algorithm>

int reconstructionThreadCount()
{
    return std::min(16, workers::poolSize());
}

void runWorkers(int count, const std::function<void(int worker)> &body)
{
    // One piece per worker, each on a thread of the pool; the pool catches
    // and rethrows the first failure after every worker is done.
    workers::forPieces(count, count, count, [&](int first, int last) {
        for (int worker = first; worker < last; ++worker)
            body(worker);
    });
}
