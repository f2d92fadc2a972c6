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

// Waits up to ms milliseconds (no limit when negative) until no job runs or
// waits; true when none does.
bool waitForAll(int ms = -1);

// Jobs running at this moment.
int running();

} // namespace jobs
