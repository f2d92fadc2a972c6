// What a call of the worker pool costs beyond its pieces: empty pieces, so
// the time is the dispatch, the wake-up of the workers and the wait for the
// last one. "cpu_us" is the whole process's CPU time per call: it shows
// workers spinning where the wall time does not.
//
// Beside it oneTBB's parallel_for on the same calls, and both on the loops the
// engine runs most: rows of a 24-megapixel RGBA float picture split in bands
// of 16 rows, with light work per row (a gain and a clamp: memory bound) and
// heavy work (a tone curve with a logarithm and a power per value).

#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <memory>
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

// oneTBB's cost for the same empty calls, in an arena of `threads`.
void BM_tbbDispatch(benchmark::State &state)
{
    const int pieces = int(state.range(0)), threads = int(state.range(1));
    tbb::task_arena arena(threads);
    const auto call = [&] {
        arena.execute([&] { tbb::parallel_for(0, pieces, [](int i) { benchmark::DoNotOptimize(i); }); });
    };
    call();
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        call();
    state.counters["cpu_us"] =
        benchmark::Counter((processCpuSeconds() - cpu) * 1e6 / double(state.iterations()));
}
BENCHMARK(BM_tbbDispatch)->Args({8, 8})->Args({64, 8})->Args({8, 1})->UseRealTime();

constexpr int kWidth = 6000, kHeight = 4000, kGrain = 16;

struct Picture {
    std::unique_ptr<float[]> in, out;
};

// Two 24 MP RGBA float pictures, made once and touched before any run.
Picture &picture()
{
    static Picture p = [] {
        const std::size_t n = std::size_t(kWidth) * kHeight * 4;
        Picture made{std::make_unique<float[]>(n), std::make_unique<float[]>(n)};
        for (std::size_t i = 0; i < n; ++i)
            made.in[i] = float(i % 4099) / 4099.0f;
        return made;
    }();
    return p;
}

void lightRows(const Picture &p, int first, int last)
{
    const std::size_t begin = std::size_t(first) * kWidth * 4, end = std::size_t(last) * kWidth * 4;
    for (std::size_t i = begin; i < end; ++i)
        p.out[i] = std::min(p.in[i] * 1.4f, 1.0f);
}

void heavyRows(const Picture &p, int first, int last)
{
    const std::size_t begin = std::size_t(first) * kWidth * 4, end = std::size_t(last) * kWidth * 4;
    for (std::size_t i = begin; i < end; ++i) {
        const float v = std::log2(1.0f + 15.0f * p.in[i]) * 0.25f;
        p.out[i] = std::pow(v, 1.0f / 2.4f);
    }
}

using RowWork = void (*)(const Picture &, int, int);
RowWork rowWork(benchmark::State &state)
{
    return state.range(0) ? heavyRows : lightRows;
}

// The rows through the pool. Args: 1 for heavy work, threads.
void BM_poolRows(benchmark::State &state)
{
    const RowWork work = rowWork(state);
    const int threads = int(state.range(1));
    const Picture &p = picture();
    workers::forRows(
        kHeight, [&](int first, int last) { work(p, first, last); }, threads, kGrain);
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        workers::forRows(
            kHeight, [&](int first, int last) { work(p, first, last); }, threads, kGrain);
    state.counters["cpu_ms"] =
        benchmark::Counter((processCpuSeconds() - cpu) * 1e3 / double(state.iterations()));
}

// The same rows through oneTBB (its own partitioner, at least 16 rows a task).
void BM_tbbRows(benchmark::State &state)
{
    const RowWork work = rowWork(state);
    tbb::task_arena arena(int(state.range(1)));
    const Picture &p = picture();
    const auto call = [&] {
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, kHeight, kGrain),
                              [&](const tbb::blocked_range<int> &r) { work(p, r.begin(), r.end()); });
        });
    };
    call();
    const double cpu = processCpuSeconds();
    for (auto _ : state)
        call();
    state.counters["cpu_ms"] =
        benchmark::Counter((processCpuSeconds() - cpu) * 1e3 / double(state.iterations()));
}

void rowCases(benchmark::internal::Benchmark *b)
{
    for (int heavy : {0, 1})
        for (int threads : {6, 1})
            b->Args({heavy, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_poolRows)->Apply(rowCases);
BENCHMARK(BM_tbbRows)->Apply(rowCases);

} // namespace

BENCHMARK_MAIN();
