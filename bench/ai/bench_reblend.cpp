// The re-blend every later decode of an AI-denoised picture does at 24
// megapixels: the kept denoised picture blended in at a level, then lone
// outliers removed, on 8 workers and on one (the argument).

#include "engine/render/DenoiseBlend.h"
#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int width = 6000, height = 4000;

// A smooth RGBA picture and the same with noise and a few hot pixels: the
// plain decode; the smooth one stands for the denoised picture.
struct Pictures {
    std::vector<float> plain, denoised;
    Pictures() : plain(std::size_t(width) * height * 4), denoised(plain.size())
    {
        std::uint32_t state = 11;
        auto noise = [&] {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / 16777216.0f - 0.5f;
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (std::size_t(y) * width + std::size_t(x)) * 4;
                const float base = 0.3f + 0.25f * float((x / 37 + y / 53) % 7) / 7.0f;
                const float tint[3] = {0.9f, 1.0f, 0.7f};
                const bool hot = (x * 7919 + y * 104729) % 5003 == 0;
                for (int c = 0; c < 3; ++c) {
                    denoised[at + std::size_t(c)] = base * tint[c];
                    plain[at + std::size_t(c)] = hot ? 4.0f : base * tint[c] + 0.03f * noise();
                }
                denoised[at + 3] = plain[at + 3] = 1.0f;
            }
    }
};

void BM_reblend(benchmark::State &state)
{
    static const Pictures pictures;
    workers::setPoolSize(int(state.range(0)));
    std::vector<float> p;
    for (auto _ : state) {
        state.PauseTiming();
        p = pictures.plain;
        state.ResumeTiming();
        denoiseblend::blend(p, pictures.denoised, 60);
        denoiseblend::suppressImpulses(p.data(), width, height, 0.6f);
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    workers::setPoolSize(0);
}
BENCHMARK(BM_reblend)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
