#include "io/RowThreads.h"

#include "platform/WorkerPool.h"

#include <algorithm>

namespace rowthreads {

int workerCount()
{
    return std::clamp(workers::poolSize(), 1, 16);
}

void forRows(int rows, const std::function<void(int, int)> &body, int threads)
{
    // Piece t of n covers rows * t / n up to rows * (t + 1) / n, whatever the
    // pool runs them on, so results never depend on the thread count.
    const int n = threads > 0 ? threads : workerCount();
    workers::forPieces(rows, n, n, body);
}

} // namespace rowthreads
