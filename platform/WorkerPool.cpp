#include "platform/WorkerPool.h"

#include "platform/LoweredThread.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>
// oneTBB names a member emit, which Qt's keyword macro would rewrite when
// this source shares a compiler run with Qt code.
#pragma push_macro("emit")
#undef emit
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#pragma pop_macro("emit")

namespace workers {

namespace {

std::atomic<int> chosenSize{0};

// Set on a thread while it runs a piece of a shared call.
thread_local bool inside = false;
thread_local bool named = false;

// oneTBB keeps to the core count on its own; the pool's size may be set above
// it (HALVEX_WORKERS, setPoolSize), and a team of that size then gets its
// threads. Made once and kept: the limit holds for the process's life. The
// pointer is read back, so that an optimiser cannot drop it and leave the
// leak checker an object nobody holds. Called with the arenas' lock held.
void allowLargeTeams()
{
    static tbb::global_control *limit = nullptr;
    if (!limit)
        limit = new tbb::global_control(tbb::global_control::max_allowed_parallelism, 257);
}

// One arena per team size, kept between calls: an arena of n slots runs a
// call on its caller and at most n - 1 workers. Never freed, as workers may
// still touch an arena while the process ends.
tbb::task_arena &arenaFor(int team)
{
    static std::mutex lock;
    static auto *arenas = new std::map<int, std::unique_ptr<tbb::task_arena>>;
    const std::lock_guard guard(lock);
    std::unique_ptr<tbb::task_arena> &arena = (*arenas)[team];
    if (!arena) {
        allowLargeTeams();
        arena = std::make_unique<tbb::task_arena>(team);
    }
    return *arena;
}

// Names a thread that helps with pieces, so that it shows as the program's
// worker in a profiler and in /proc.
void nameHelper()
{
    if (!named) {
        named = true;
        pthread_setname_np(pthread_self(), "halvex worker");
    }
}

} // namespace

int poolSize()
{
    if (const int chosen = chosenSize.load(std::memory_order_relaxed); chosen > 0)
        return chosen;
    static const int size = [] {
        if (const char *text = std::getenv("HALVEX_WORKERS")) {
            int value = 0;
            const auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
            if (error == std::errc() && *end == '\0' && value > 0)
                return std::min(value, 256);
        }
        // The processors the process may run on: a program pinned to fewer
        // cores than the machine has would otherwise split its loops into
        // teams that only queue for them, holding the GUI thread off the core.
        return std::min(lowered::usableProcessors(), 256);
    }();
    return size;
}

void setPoolSize(int threads)
{
    chosenSize.store(std::clamp(threads, 0, 256), std::memory_order_relaxed);
}

bool insidePiece()
{
    return inside;
}

void detail::runPieces(int pieces, int team, PieceRunner run, void *context)
{
    if (inside || team <= 1 || pieces <= 1) {
        for (int i = 0; i < pieces; ++i)
            run(context, i);
        return;
    }
    if (lowered::onLoweredThread()) {
        // Background work keeps to lowered threads of its own: the pool's
        // workers stay at full priority for what the user waits on, and no
        // worker is left lowered afterwards. Threads beyond the processors
        // the process may use would only queue for them.
        std::atomic<int> next{0};
        lowered::team(std::min(team, lowered::usableProcessors()), [&] {
            inside = true;
            for (int i = next++; i < pieces; i = next++)
                run(context, i);
            inside = false;
        });
        return;
    }
    const std::thread::id caller = std::this_thread::get_id();
    arenaFor(std::min(team, 256)).execute([&] {
        // Each piece is a task of its own: the pieces' bounds are set by the
        // caller, and oneTBB only decides which thread runs which.
        tbb::parallel_for(
            tbb::blocked_range<int>(0, pieces, 1),
            [&](const tbb::blocked_range<int> &range) {
                if (std::this_thread::get_id() != caller)
                    nameHelper();
                const bool was = inside;
                inside = true;
                for (int i = range.begin(); i < range.end(); ++i)
                    run(context, i);
                inside = was;
            },
            tbb::simple_partitioner());
    });
}

} // namespace workers
