// GPU decode of a 24-megapixel synthetic mosaic: full size with every detail
// step, and a quarter-size preview that works at half size from the demosaic
// on. Counters report the GPU seconds the decoder measured.

#include "bench/common/GpuBenchMain.h"
#include "platform/ComputeDevice.h"
#include "raw/gpu/GpuDecoder.h"
#include "tests/raw/GpuPlans.h"

#include <benchmark/benchmark.h>

namespace {

// A patternSize of 6 also swaps in the X-Trans table, while any other size keeps the pattern a new
// SyntheticShot starts with.
SyntheticShot shot24(int patternSize, double scale, const char *highlights)
{
    SyntheticShot s;
    s.width = 6000;
    s.height = 4000;
    s.patternSize = patternSize;
    if (patternSize == 6)
        s.pattern = kXTrans;
    s.scale = scale;
    s.highlights = highlights;
    s.detail = true;
    return s;
}

void decode(benchmark::State &state, const SyntheticShot &shot)
{
    compute::RhiPtr rhi = compute::requireComputeRhi();
    // The decoder gets a bare pointer, so rhi is declared first and is destroyed after it.
    GpuDecoder gpu(rhi.get());
    double gpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // decode() consumes the plan, so each round builds another, with the clock stopped to keep
        // that work out of the result.
        DecodePlan plan = makePlan(shot);
        state.ResumeTiming();
        double seconds = 0;
        const DecodedPicture picture = gpu.decode(std::move(plan), &seconds);
        benchmark::DoNotOptimize(picture.pixels.data());
        gpuSeconds += seconds;
    }
    // The sum is divided by the number of rounds: 0.6 s over three rounds reports 0.2.
    state.counters["gpu_s"] = benchmark::Counter(gpuSeconds, benchmark::Counter::kAvgIterations);
    state.counters["Mpx"] = double(shot.width) * shot.height / 1e6;
}

void BM_BayerFullSize(benchmark::State &state)
{
    decode(state, shot24(2, 1.0, ""));
}
void BM_BayerPreviewHalfSizeWork(benchmark::State &state)
{
    // This case also asks for opposed highlights, so it differs from the full-size one by more
    // than scale.
    decode(state, shot24(2, 0.25, "opposed"));
}
void BM_XTransFullSize(benchmark::State &state)
{
    decode(state, shot24(6, 1.0, ""));
}

} // namespace

// Wall time is used because waiting for the GPU costs this thread little processor time.
BENCHMARK(BM_BayerFullSize)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BayerPreviewHalfSizeWork)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_XTransFullSize)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char **argv)
{
    return runGpuBenchmarks(argc, argv);
}
