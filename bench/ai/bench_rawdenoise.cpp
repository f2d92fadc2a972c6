// The raw noise remover's CPU work at 24 megapixels: the box filter at a
// large radius and the finishing passes of the enhanced remover, on 8
// workers and on one (the second argument).

#include "ai/RawDenoiseLoops.h"
#include "ai/RawDenoisePasses.h"
#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int width = 6000, height = 4000;

// A textured picture with noise, and photosites measured near it.
struct Picture {
    std::vector<float> rgb, planes, L;
    Picture()
        : rgb(std::size_t(width) * height * 3), planes(std::size_t(width) * height),
          L(std::size_t(width) * height)
    {
        std::uint32_t state = 7;
        auto noise = [&] {
            state = state * 1664525u + 1013904223u;
            return 0.02f * (float(state >> 8) / 16777216.0f - 0.5f);
        };
        const std::size_t plane = std::size_t(width / 2) * (height / 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float base = 0.3f + 0.25f * std::sin(0.01f * float(x)) * std::cos(0.013f * float(y));
                float *p = &rgb[(std::size_t(y) * width + x) * 3];
                p[0] = base * 0.8f;
                p[1] = base;
                p[2] = base * 0.6f;
                const int c = (x % 2) + (y % 2);
                planes[std::size_t((x % 2) + 2 * (y % 2)) * plane + std::size_t(y / 2) * (width / 2) +
                       x / 2] = std::max(0.0f, p[c] + noise());
                L[std::size_t(y) * width + x] = rawdenoise::luma(p[0], p[1], p[2]);
            }
    }
};

void BM_boxFilter(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(1)));
    std::vector<float> plane(std::size_t(width) * height);
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = float(i % 1009) / 1009.0f;
    for (auto _ : state) {
        rawdenoise::boxFilter(plane, width, height, int(state.range(0)));
        benchmark::DoNotOptimize(plane.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    workers::setPoolSize(0);
}
BENCHMARK(BM_boxFilter)
    ->ArgNames({"radius", "workers"})
    ->Args({400, 8})
    ->Args({400, 1})
    ->Args({40, 8})
    ->Args({40, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The five passes after the network, as the enhanced remover runs them at
// strength 1 with every option on.
void BM_finishingPasses(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    const Picture picture;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> rgb = picture.rgb, L = picture.L;
        state.ResumeTiming();
        const rawdenoise::NoiseTable table = rawdenoise::measureNoise(rgb, picture.planes, width, height);
        rawdenoise::shrinkLuminance(rgb, L, width, height, table, 1.0f, 1.0f);
        rawdenoise::correctBias(rgb, L, picture.planes, width, height, table);
        rawdenoise::restoreDetail(rgb, L, picture.planes, width, height, table, 1.0f, 0.6f, 0.5f);
        rawdenoise::smoothColor(rgb, L, width, height, 0.25f);
        rawdenoise::sharpen(rgb, L, width, height, table, 0.4f);
        benchmark::DoNotOptimize(rgb.data());
    }
    workers::setPoolSize(0);
}
BENCHMARK(BM_finishingPasses)
    ->ArgNames({"workers"})
    ->Arg(8)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
