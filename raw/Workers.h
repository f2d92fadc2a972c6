#pragma once
// Worker threads of the RAW reconstruction passes: each pass starts its own
// threads and joins all of them before the next pass begins.

#include <functional>

// min(16, max(1, hardware threads)).
int reconstructionThreadCount();

// Runs body(t) for t = 0 .. count - 1, each on its own thread. A worker whose
// thread cannot be started runs on the calling thread after the others have
// been started. Every started thread is joined; the first exception thrown by
// any worker is rethrown afterwards.
void runWorkers(int count, const std::function<void(int worker)> &body);
