// The dust map at its fixed 4096-pixel long side: dust alone, hairs alone,
// and both at full strength.
#include "film/gpu/DustMap.h"

#include <benchmark/benchmark.h>

namespace {

void dustMap(benchmark::State &state)
{
    const double amount = double(state.range(0));
    const double hair = double(state.range(1));
    int w = 0, h = 0;
    dustMapSize(1.5, w, h);
    for (auto _ : state)
        benchmark::DoNotOptimize(makeDustMap(amount, hair, 17, w, h));
}
BENCHMARK(dustMap)->Args({100, 0})->Args({0, 100})->Args({100, 100})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
