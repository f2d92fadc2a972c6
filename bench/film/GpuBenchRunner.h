#pragma once
// What the compute-kernel benchmarks share: one device for the whole run, a
// 12-megapixel picture, the timing of one recorded graph, and their main.

#include "bench/common/GpuBenchMain.h"
#include "platform/ComputeDevice.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace gpubench {

constexpr int kWidth = 4240;
constexpr int kHeight = 2830;

inline compute::RhiPtr &device()
{
    static compute::RhiPtr rhi = compute::requireComputeRhi();
    return rhi;
}

// Records `name` on a new Graph and times its runs in megapixels per second.
template <typename Graph> void timeRecording(benchmark::State &state, const char *name)
{
    Graph graph(device().get());
    graph.record(name);
    for (auto _ : state)
        state.SetIterationTime(graph.runOnce());
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

inline int runBenchmarks(int argc, char **argv)
{
    return runGpuBenchmarks(argc, argv, [] { device().reset(); });
}

} // namespace gpubench
