#pragma once
// Background work that must not slow what the user waits for (a cache file
// written while the first render of a picture runs) goes to a thread of its
// own whose CPU priority is lowered. Threads that work starts, such as an
// encoder's pool, inherit the lowered priority. The thread ends with the work,
// so no thread of a shared pool is left lowered: an unprivileged process
// cannot raise a priority again.

#include <functional>

namespace lowered {

// How much lower than its caller the work's thread runs, in nice steps.
inline constexpr int kNiceSteps = 10;

// Runs work on a new thread at the lowered priority and returns when it is
// done; an exception the work throws is rethrown here. Where the priority
// cannot be lowered the work still runs.
void run(const std::function<void()> &work);

} // namespace lowered
