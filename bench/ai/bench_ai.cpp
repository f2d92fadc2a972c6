// The AI tools at 24 megapixels on the stand-in models (tests/ai's script
// writes them into build/tests/ai/models). The runtime picks its own thread
// count: run under `taskset -c 0` for the one-thread figures.

#include "ai/Denoise.h"
#include "ai/MaskRefine.h"
#include "ai/Runtime.h"
#include "ai/Session.h"
#include "ai/SuperScale.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr int width = 6000, height = 4000;

std::vector<float> picture(int channels)
{
    std::vector<float> values(size_t(width) * height * channels);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f + 0.4f * std::sin(float(i % 9973) * 0.01f);
    return values;
}

void useStandInModels()
{
    const char *folder = std::getenv("HALVEX_AI_TEST_MODELS");
    aitools::setModelsFolder(folder ? folder : HALVEX_AI_TEST_MODELS);
}

void BM_denoiseLinear(benchmark::State &state)
{
    useStandInModels();
    const std::vector<float> input = picture(4);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> rgba = input;
        state.ResumeTiming();
        std::string error;
        if (!aitools::denoiseLinear(rgba, width, height, {}, nullptr, &error))
            state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_denoiseLinear)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_superScaleTo96MP(benchmark::State &state)
{
    useStandInModels();
    const std::vector<float> input = picture(3);
    for (auto _ : state) {
        std::vector<float> result;
        std::string error;
        if (!aitools::superScale("upscale-realplksr/model_x2.onnx", 512, 2, 32, input, width, height, result,
                                 {}, nullptr, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(result.data());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_superScaleTo96MP)->Unit(benchmark::kMillisecond)->Iterations(2);

// A sky-sized mask brought to 24 megapixels with the colour guided filter,
// guided by a 1600-pixel prepared picture (no network: pure computation on
// the calling thread).
void BM_refineMask(benchmark::State &state)
{
    aitools::Image guide{1600, 1067, std::vector<float>(size_t(1600) * 1067 * 3)};
    for (size_t i = 0; i < guide.values.size(); ++i)
        guide.values[i] = 0.5f + 0.4f * std::sin(float(i % 7919) * 0.003f);
    aitools::Image low{320, 320, std::vector<float>(320 * 320)};
    for (size_t i = 0; i < low.values.size(); ++i)
        low.values[i] = (i / 320) < 140 ? 1.0f : 0.0f;
    for (auto _ : state) {
        const aitools::Image mask = aitools::refineMask(low, guide, width, height, 0.004f);
        benchmark::DoNotOptimize(mask.values.data());
    }
}
BENCHMARK(BM_refineMask)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
