#pragma once
// Splits a picture's rows over the program's worker pool.
// Thread t of n takes rows rows * t / n up to rows * (t + 1) / n, so results
// never depend on the thread count.

#include <functional>

namespace rowthreads {

// The hardware thread count clamped to 1..16.
int workerCount();

// Runs body(firstRow, endRow) for `threads` pieces (workerCount() when 0 or
// less) on the pool and returns once all are done. Rethrows the first
// exception a body throws; no row range is then left half done silently.
void forRows(int rows, const std::function<void(int, int)> &body, int threads = 0);

} // namespace rowthreads
