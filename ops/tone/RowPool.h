#pragma once
// Row runner of the dynamic-range steps. Small jobs run on the caller; large
// ones on the program's worker pool, one job at a time; a job that finds the
// pool busy, or is started from inside a pool job, runs on threads of its own
// so that nested and simultaneous callers never wait for each other.

#include <functional>
#include <utility>

namespace dynrange {

using RowBody = std::function<void(int begin, int end)>;

// Threads that share one job, counting the caller: the pool size clamped to
// 1..16.
int rowThreads();

// Chunk i of n over rows: [i * rows / n, (i + 1) * rows / n).
std::pair<int, int> rowChunk(int i, int n, int rows);

// Runs body over [0, rows) and returns when every row is done. Below 4 rows
// a thread the body runs once with (0, rows) on the calling thread. When a
// part of the job throws, every other part still ends before the first
// error is rethrown here.
void rowsInParallel(int rows, const RowBody &body);

} // namespace dynrange
