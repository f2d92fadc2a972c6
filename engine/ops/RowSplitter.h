#pragma once
// Row splitter of the CPU image code (the RAW decode and the image
// operations): one contiguous band of rows per thread of the program's worker
// pool.

#include <functional>
#include <utility>
#include <vector>

// The half-open row bands [first, last) that rows are split into over
// threadCount threads: chunks of ceil(rows / threadCount), empty bands left out.
std::vector<std::pair<int, int>> rowBands(int rows, int threadCount);

// Calls a copy of work(first, last) for every band of rowBands(rows, pool
// size) on the pool, and returns once every band is done; every row is handed
// to work exactly once. When a work call throws, the other bands still
// finish and the first exception is rethrown.
void parallelRows(int rows, const std::function<void(int first, int last)> &work);
