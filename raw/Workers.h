#pragma once
// Workers of the RAW reconstruction passes, on the program's worker pool:
// each pass runs its workers and waits for all of them before the next pass.

#include <functional>

// min(16, the pool's size).
int reconstructionThreadCount();

// Runs body(t) for t = 0 .. count - 1 on the pool, at most count at once.
// Returns once every worker is done; the first exception thrown by any
// worker is rethrown afterwards.
void runWorkers(int count, const std::function<void(int worker)> &body);
