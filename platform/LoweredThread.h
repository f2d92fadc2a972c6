#pragma once
// Background work that must not slow what the user waits for (a cache file
// written while the first render of a picture runs, the filmstrip's passes
// while the GUI thread takes in a folder) goes to a thread of its own whose
// CPU priority is lowered. Threads that work starts, such as an encoder's
// pool, inherit the lowered priority, and a worker-pool call made from it
// runs on lowered threads of its own (see team). The thread ends with the
// work, so no thread of a shared pool is left lowered: an unprivileged
// process cannot raise a priority again.

#include <functional>

namespace lowered {

// How much lower than its caller the work's thread runs, in nice steps.
inline constexpr int kNiceSteps = 10;

// Runs work on a new thread at the lowered priority and returns when it is
// done; an exception the work throws is rethrown here. Where the priority
// cannot be lowered the work still runs.
void run(const std::function<void()> &work);

// Lowers the calling thread for the rest of its life. Only for a thread that
// runs nothing but background work, such as a thread of a pool that loads
// thumbnails and nothing else.
void lowerThisThread();

// True on a thread of run, of lowerThisThread, or of a team started there.
bool onLoweredThread();

// The processors this process may run on (at least 1).
int usableProcessors();

// Runs work once on the calling thread and once on each of threads - 1 new
// threads, which keep the caller's priority and count as lowered; returns
// when all are done. The worker pool serves its lowered callers this way.
// work must not throw.
void team(int threads, const std::function<void()> &work);

} // namespace lowered
