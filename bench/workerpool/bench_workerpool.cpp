// What a call of the worker pool costs beyond its pieces: empty pieces, so
// the time is the dispatch, the wake-up of the workers and the wait for the
// last one. "cpu_us" is the whole process's CPU time per call: it shows
// workers spinning where the wall time does not.

#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void emptyCall(int pieces, int threads)
{
    workers::forPieces(pieces, pieces, threads, [](int first, int last) {
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(last);
    });
}

// Calls back to back. Args: pieces, threads.
void BM_dispatch(benchmark::State &state)
{
    const int pieces = int(state.range(0)), threads = int(state.range(1));
    emptyCall(pieces, threads); // the workers exist before the clock starts
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        emptyCall(pieces, threads);
    state.counters["cpu_us"] =
        benchmark::Counter((processCpuSeconds() - cpu) * 1e6 / double(state.iterations()));
}
BENCHMARK(BM_dispatch)->Args({8, 8})->Args({64, 8})->Args({8, 1})->UseRealTime();

// A call after 2 ms without work: the workers have gone to sleep and must be
// woken. Args: pieces, threads.
void BM_dispatchAfterIdle(benchmark::State &state)
{
    const int pieces = int(state.range(0)), threads = int(state.range(1));
    emptyCall(pieces, threads);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double before = processCpuSeconds();
        state.ResumeTiming();
        emptyCall(pieces, threads);
        state.PauseTiming();
        cpu += processCpuSeconds() - before;
        state.ResumeTiming();
    }
    state.counters["cpu_us"] = benchmark::Counter(cpu * 1e6 / double(state.iterations()));
}
BENCHMARK(BM_dispatchAfterIdle)->Args({8, 8})->Args({64, 8})->UseRealTime()->Iterations(500);

// A process idle for 100 ms after a call: the pool's CPU time while nobody
// calls it (spinning workers show here).
void BM_idleCost(benchmark::State &state)
{
    emptyCall(64, 8);
    double cpu = 0;
    for (auto _ : state) {
        emptyCall(64, 8);
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cpu += processCpuSeconds() - before;
    }
    state.counters["idle_cpu_ms"] = benchmark::Counter(cpu * 1e3 / double(state.iterations()));
}
BENCHMARK(BM_idleCost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
