// The detail operations on a 6000 x 4000 RGBA scene: a seeded noisy ramp with
// bright bars, purple fringes and scattered non-positive pixels, so that every
// step has work. Each pass starts from the same scene (the copy is not timed).
#include "ops/detail/CaptureSharpen.h"
#include "ops/detail/ColourNoise.h"
#include "ops/detail/Defringe.h"
#include "ops/detail/DemosaicRepair.h"
#include "ops/detail/LuminanceNoise.h"
#include "ops/detail/Noise.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// Times each detail operation over one shared scene. The scene and its noise model are
// function-local statics, and noise() builds the model from scene(), so the first call to noise()
// makes both. Operations that change pixels in place go through perPass, which hands each
// iteration a fresh copy and leaves the copying out of the time. The estimate only reads, so
// BM_NoiseEstimate runs its own loop straight on the scene.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<float> &scene()
{
    static const std::vector<float> pixels = [] {
        // 6000 x 4000 x 4 is 96 million floats, or 384 MB; perPass holds a second buffer of that
        // size beside it.
        std::vector<float> p(size_t(kWidth) * kHeight * 4);
        std::mt19937 rng(24);
        std::normal_distribution<float> unit(0.0f, 1.0f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float *px = &p[(size_t(y) * kWidth + size_t(x)) * 4];
                // The ramp runs from 0.05 at the top left to almost 0.55 at the bottom right.
                const float s = 0.05f + 0.4f * float(x) / kWidth + 0.1f * float(y) / kHeight;
                const int bar = x % 400;
                float c[3] = {s * 1.1f, s, s * 0.9f};
                if (bar >= 200 && bar < 220)
                    c[0] = c[1] = c[2] = 1.5f;
                else if (bar >= 197 && bar < 200)
                    c[0] = 0.3f, c[1] = 0.05f, c[2] = 0.4f; // a purple fringe
                // The noise variance grows with the signal: at 1.5 it is 3.01e-4, a deviation of
                // about 0.017, and at 0.05 it is 1.1e-5, about 0.003.
                for (int k = 0; k < 3; ++k)
                    px[k] = c[k] + std::sqrt(2e-4f * c[k] + 1e-6f) * unit(rng);
                // Comes after the noise, so the value stays exactly -0.01. Row 0 is hit at x = 0,
                // 997, 1994 and so on, and the 13 shifts the hits from row to row so that they
                // form no columns.
                if ((x * 7 + y * 13) % 997 == 0)
                    px[0] = px[1] = px[2] = -0.01f;
                px[3] = 1.0f;
            }
        return p;
    }();
    return pixels;
}

const NoiseEstimate &noise()
{
    static const NoiseEstimate n = estimateNoise(scene().data(), kWidth, kHeight, 4);
    return n;
}

void perPass(benchmark::State &state, const std::function<void(float *)> &op)
{
    // The scene and its noise model are made once, before any timing.
    noise();
    // Lives outside the loop so that later copies can reuse the first one's allocation.
    std::vector<float> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = scene();
        state.ResumeTiming();
        op(work.data());
        benchmark::DoNotOptimize(work.data());
    }
    // The library multiplies this by the iteration count and divides by the time, so 24 MP per
    // pass at 0.1 s each reads as 240 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_NoiseEstimate(benchmark::State &state)
{
    // Fetched before the loop, since the first call to scene() builds it and that must not be
    // timed.
    const std::vector<float> &p = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(estimateNoise(p.data(), kWidth, kHeight, 4));
    state.counters["MP/s"] =
        benchmark::Counter(kWidth * double(kHeight) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RepairOvershoot(benchmark::State &state)
{
    perPass(state, [](float *p) { repairOvershoot(p, kWidth, kHeight, 4, noise().full); });
}

void BM_FalseColour(benchmark::State &state)
{
    perPass(state, [](float *p) { suppressFalseColour(p, kWidth, kHeight, 4); });
}

void BM_ColourNoise(benchmark::State &state)
{
    perPass(state, [](float *p) { reduceColourNoise(p, kWidth, kHeight, 4, noise().binned, 1.0f, 1); });
}

void BM_ColourNoiseAdaptive(benchmark::State &state)
{
    perPass(state, [](float *p) {
        reduceColourNoiseAdaptive(p, kWidth, kHeight, 4, noise().binned, noise().full, 1.0f);
    });
}

// Both colour noise filters as the decode runs them, and the same two in turn.
void BM_ColourNoiseBoth(benchmark::State &state)
{
    perPass(state, [](float *p) {
        reduceColourNoiseBoth(p, kWidth, kHeight, 4, noise().binned, noise().full, 1.0f);
    });
}

void BM_ColourNoiseInTurn(benchmark::State &state)
{
    perPass(state, [](float *p) {
        reduceColourNoise(p, kWidth, kHeight, 4, noise().binned, 1.0f, 1);
        reduceColourNoiseAdaptive(p, kWidth, kHeight, 4, noise().binned, noise().full, 1.0f);
    });
}

void BM_LuminanceNoise(benchmark::State &state)
{
    perPass(state, [](float *p) { reduceLuminanceNoise(p, kWidth, kHeight, 40.0); });
}

void BM_CaptureSharpening(benchmark::State &state)
{
    perPass(state, [](float *p) { sharpenCapture(p, kWidth, kHeight, 4, noise().full, 0.7f, 10); });
}

void BM_Defringe(benchmark::State &state)
{
    // Captured by reference below, which holds because perPass finishes before this function
    // returns.
    Defringe d;
    d.purpleAmount = 80;
    d.greenAmount = 50;
    d.edgeHalo = 40;
    d.edgeColor = 40;
    perPass(state, [&](float *p) { applyDefringe(d, p, kWidth, kHeight, kWidth); });
}

} // namespace

// Wall time, here and below, also counts work done on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_NoiseEstimate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepairOvershoot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FalseColour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourNoiseAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourNoiseBoth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourNoiseInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LuminanceNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureSharpening)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Defringe)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
