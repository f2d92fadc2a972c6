#include "ops/tone/RowPool.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dynrange {

namespace {

// Set on a thread while it runs a part of a pool job: a call from there is
// nested and must not wait for the pool it is part of.
thread_local bool inPool = false;

class InPool {
public:
    InPool() : saved(inPool) { inPool = true; }
    ~InPool() { inPool = saved; }
    InPool(const InPool &) = delete;
    InPool &operator=(const InPool &) = delete;

private:
    bool saved;
};

// The pool's gate: one job at a time, taken by try-lock so that nobody waits.
// Made once with new and never destroyed, so no destructor runs at exit while
// another thread may still hold it.
class RowPool {
public:
    static RowPool &instance()
    {
        static RowPool *pool = new RowPool;
        return *pool;
    }

    // True when the pool ran the whole job; false (nothing run) when it is
    // busy or the caller is already inside a pool job.
    bool run(int rows, int threads, const RowBody &body)
    {
        std::unique_lock lock(runLock, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        if (inPool)
            return false;
        if (workers::insidePiece())
            return false; // a call of the pool here would run serially, not spread
        // forPieces cuts the same chunks as rowChunk.
        workers::forPieces(rows, threads, threads, [&](int begin, int end) {
            const InPool mark;
            body(begin, end);
        });
        return true;
    }

private:
    RowPool() = default;
    std::mutex runLock;
};

// Chunks on short-lived threads, all joined before the first error (a body's
// or a failed thread start) is rethrown.
void runOnOwnThreads(int rows, int threads, const RowBody &body)
{
    std::exception_ptr failure;
    std::mutex failureLock;
    auto keep = [&](std::exception_ptr e) {
        const std::lock_guard guard(failureLock);
        if (!failure)
            failure = e;
    };
    std::vector<std::thread> started;
    started.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i) {
        const auto [begin, end] = rowChunk(i, threads, rows);
        try {
            started.emplace_back([&, begin = begin, end = end] {
                try {
                    if (begin < end)
                        body(begin, end);
                } catch (...) {
                    keep(std::current_exception());
                }
            });
        } catch (...) {
            keep(std::current_exception());
            break;
        }
    }
    for (std::thread &t : started)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

int rowThreads()
{
    return std::clamp(workers::poolSize(), 1, 16);
}

std::pair<int, int> rowChunk(int i, int n, int rows)
{
    const long long r = rows;
    return {int(r * i / n), int(r * (i + 1) / n)};
}

void rowsInParallel(int rows, const RowBody &body)
{
    const int threads = rowThreads();
    if (rows < 4 * threads) {
        body(0, std::max(rows, 0));
        return;
    }
    // The pool's pieces are the same chunks as the threads' below, so the
    // split never depends on which way the job went.
    if (RowPool::instance().run(rows, threads, body))
        return;
    runOnOwnThreads(rows, threads, body);
}

} // namespace dynrange
