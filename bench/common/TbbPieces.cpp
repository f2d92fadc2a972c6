// Runs the worker pool's calls on oneTBB instead, for a benchmark program
// linked with --wrap on the pool's dispatch (see render.cmake): the same
// pieces and the same team sizes, on a oneTBB arena of that size, so a whole
// export compares the two schedulers without a change to the engine.
#include "platform/WorkerPool.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <map>
#include <memory>
#include <mutex>

namespace {

tbb::task_arena &arenaOf(int team)
{
    static std::mutex lock;
    static std::map<int, std::unique_ptr<tbb::task_arena>> arenas;
    const std::lock_guard guard(lock);
    std::unique_ptr<tbb::task_arena> &arena = arenas[team];
    if (!arena)
        arena = std::make_unique<tbb::task_arena>(team);
    return *arena;
}

} // namespace

// workers::detail::runPieces(int, int, PieceRunner, void *), as --wrap names it.
extern "C" void __wrap__ZN7workers6detail9runPiecesEiiPFvPviES1_(int pieces, int team,
                                                                 workers::detail::PieceRunner run,
                                                                 void *context)
{
    arenaOf(team).execute([&] { tbb::parallel_for(0, pieces, [&](int i) { run(context, i); }); });
}
