#pragma once
// Background jobs: work that runs beside the caller and is not a split loop
// (loops go to the worker pool, workers::). Queued jobs share Qt's global
// pool of threads; jobs started at once get threads of their own pool, one
// each. A test or a shutdown waits for all of them in one place.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace jobs {

// Queues work on the shared pool and returns at once. Work waits its turn
// when every thread of the pool is busy; an exception it throws is logged.
void start(std::function<void()> work);

// Starts work at once on a thread of its own, however busy the shared pool
// is, and returns at once: for work somebody waits for while it runs (the
// other end of a pipeline, a result asked for soon).
void startNow(std::function<void()> work);

// Runs work as startNow does; its result, or the exception it threw, comes
// through the future.
template <typename Work> auto startedNow(Work work) -> std::future<std::invoke_result_t<Work &>>
{
    using Result = std::invoke_result_t<Work &>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    startNow([task] { (*task)(); });
    return result;
}

// Runs wait, a call that blocks until work started with startNow or
// startedNow is done. On a thread of the shared pool the thread's place is
// given back meanwhile: the awaited work may queue pieces on the shared pool
// (Qt splits large image conversions and scalings over it), which a pool
// whose every thread waits would never run.
void whileWaiting(const std::function<void()> &wait);

// Waits for such work's result to be ready, as whileWaiting does.
template <typename Result> void waitFor(const std::future<Result> &result)
{
    whileWaiting([&result] { result.wait(); });
}

// Waits up to ms milliseconds (no limit when negative) until no job runs or
// waits; true when none does.
bool waitForAll(int ms = -1);

// Jobs running at this moment.
int running();

} // namespace jobs
