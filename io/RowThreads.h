#pragma once
// Splits a picture's rows over short-lived worker threads and joins them.
// Thread t of n takes rows rows * t / n up to rows * (t + 1) / n, so results
// never depend on the thread count.

#include <functional>

namespace rowthreads {

// The hardware thread count clamped to 1..16.
int workerCount();

// Runs body(firstRow, endRow) on `threads` threads (workerCount() when 0 or
// less) and joins them all. Throws std::runtime_error when a thread cannot be
// started or a body throws; no row range is then left half done silently.
void forRows(int rows, const std::function<void(int, int)> &body, int threads = 0);

} // namespace rowthreads
