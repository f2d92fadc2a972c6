// Tone operations on a 6000 x 4000 seeded scene. Items are pixels, so
// items_per_second reads as pixels a second.
#include "ops/tone/DynRange.h"
#include "ops/tone/Filmic.h"
#include "ops/tone/Haze.h"
#include "ops/tone/LocalSource.h"
#include "ops/tone/RangeMask.h"
#include "ops/tone/RangeStep.h"
#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Times the tone functions one at a time on a single generated picture. scene() builds it on the
// first call and every benchmark draws on it; those that work in place take a copy first, so the
// next one sees it unchanged. Sources, maps and estimates that a step only takes as input are made
// before the loop, which leaves the step itself on the clock. Two helpers hold the dynamic range
// settings, so that benchmarks of the same path use the same ones.
constexpr int kWidth = 6000, kHeight = 4000;
constexpr std::int64_t kPixels = std::int64_t(kWidth) * kHeight;

// About 14 stops of smooth light, a bright window and seeded texture.
const std::vector<float> &scene()
{
    // Four floats a pixel come to 96 million floats, or 384 MB, so the picture is built once and
    // shared by reference.
    static const std::vector<float> pixels = [] {
        std::vector<float> p(std::size_t(kPixels) * 4);
        workers::forRows(kHeight, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                // Seeding from the row number gives a row the same noise whichever worker draws it
                // and however many there are.
                std::uint32_t state = std::uint32_t(y) * 2654435761u + 7u;
                for (int x = 0; x < kWidth; ++x) {
                    state = state * 1664525u + 1013904223u;
                    const float noise = float(state >> 8) / float(1u << 24);
                    const float u = float(x) / kWidth, v = float(y) / kHeight;
                    // Stops relative to 0.18: halfway along the top row, without noise, this is -9
                    // + 6 = -3, so l is 0.18 / 8 = 0.0225.
                    float stops = -9 + 12 * u + 1.5f * std::sin(7 * v) + 0.5f * noise;
                    // Two stops more is four times the light, with a hard edge on all four sides.
                    if (u > 0.6f && u < 0.8f && v > 0.2f && v < 0.5f)
                        stops += 2;
                    const float l = 0.18f * std::exp2(stops);
                    float *q = p.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
                    // Red climbs from 0.8 to 1.2 of green down the picture and blue falls from 1.2
                    // to 0.8 across it, so colour varies as well as light.
                    q[0] = l * (0.8f + 0.4f * v);
                    q[1] = l;
                    q[2] = l * (1.2f - 0.4f * u);
                    q[3] = 1;
                }
            }
        });
        return p;
    }();
    return pixels;
}

// Shared by localGains, mapFromSource and applyLocal; a change here moves the results of all
// three.
dynrange::Settings localSettings()
{
    dynrange::Settings s;
    s.mode = 1;
    s.highlights = -40;
    s.shadows = 30;
    s.digitalHighlights = -50;
    s.pure = true;
    return s;
}

dynrange::Settings globalSettings()
{
    dynrange::Settings s;
    s.amount = 60;
    s.highlights = -30;
    return s;
}

// Copies the whole scene into the image's own buffer, so callers make it before their loop.
tone::FloatImage sceneImage()
{
    return {kWidth, kHeight, 4, unset::Buffer<float>(scene().begin(), scene().end())};
}

void localGains(benchmark::State &state)
{
    // The source and the map have benchmarks of their own below, so here they stay outside the
    // loop.
    const auto src = dynrange::localSourceOf(scene().data(), kWidth, kHeight);
    const auto map = dynrange::mapFromSource(src, localSettings());
    std::vector<float> gains;
    dynrange::localGains(map, src, gains); // the engine keeps its gains between drags
    for (auto _ : state)
        dynrange::localGains(map, src, gains);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void globalGridPass(benchmark::State &state)
{
    scene(); // made before the clock starts
    for (auto _ : state)
        benchmark::DoNotOptimize(dynrange::mapOf(scene().data(), kWidth, kHeight, globalSettings()));
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void localGridPass(benchmark::State &state)
{
    scene(); // made before the clock starts
    for (auto _ : state)
        benchmark::DoNotOptimize(dynrange::localGridOf(scene().data(), kWidth, kHeight));
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Rows dealt to the pool's workers, every n-th row to a worker.
void removeHazeRows(benchmark::State &state)
{
    const tone::FloatImage image = sceneImage();
    // Only applying the estimate is timed here; making it is what the estimateHaze benchmark
    // measures.
    const tone::HazeEstimate e = tone::estimateHaze(image, 1024, 683);
    std::vector<float> p = scene();
    for (auto _ : state)
        workers::forRows(kHeight, [&](int first, int last) {
            // Row y starts y * 6000 * 4 floats in, so row 2 starts at 48000. A call is given the
            // rows first to last - 1 and writes through their pointers only, so workers need no
            // lock.
            for (int y = first; y < last; ++y)
                tone::removeHaze(e, 40, p.data() + std::size_t(y) * kWidth * 4, 4, 0, y, kWidth, kWidth,
                                 kHeight);
        });
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void localSource(benchmark::State &state)
{
    scene(); // made before the clock starts
    for (auto _ : state)
        benchmark::DoNotOptimize(dynrange::localSourceOf(scene().data(), kWidth, kHeight));
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void applyPath(benchmark::State &state, const dynrange::Settings &settings)
{
    // The map comes from the untouched scene, outside the loop, so applyLocal and applyGlobal time
    // apply alone. It works in place on the copy below because scene() is const and shared.
    const auto map = dynrange::mapOf(scene().data(), kWidth, kHeight, settings);
    std::vector<float> p = scene();
    for (auto _ : state)
        dynrange::apply(settings, map, p.data(), kWidth, kHeight);
    state.SetItemsProcessed(state.iterations() * kPixels);
}
void applyLocal(benchmark::State &state)
{
    applyPath(state, localSettings());
}
void applyGlobal(benchmark::State &state)
{
    applyPath(state, globalSettings());
}

void applyRange(benchmark::State &state)
{
    const auto range = dynrange::rangeOf(scene().data(), kWidth, kHeight);
    std::vector<float> p = scene();
    for (auto _ : state)
        dynrange::applyRange(30, range, p.data(), kWidth, kHeight, 0.0);
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void rangeMap(benchmark::State &state)
{
    const tone::FloatImage image = sceneImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(tone::defaultRangeMap(image, 1024, 682));
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void estimateHaze(benchmark::State &state)
{
    const tone::FloatImage image = sceneImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(tone::estimateHaze(image, 1024, 682));
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Sets no item count, so it reports time per call and no pixels a second.
void rangeOf(benchmark::State &state)
{
    scene(); // made before the clock starts
    for (auto _ : state)
        benchmark::DoNotOptimize(dynrange::rangeOf(scene().data(), kWidth, kHeight));
}

// A drag step: the map of an 800 x 533 source spanning 14 stops.
void mapFromSource(benchmark::State &state)
{
    // The full-size picture is reduced here, before the clock starts; the timed call sees only the
    // small source, so no pixel count is reported.
    const auto src = dynrange::localSourceOf(scene().data(), kWidth, kHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(dynrange::mapFromSource(src, localSettings()));
}

// A tenth of the picture clipped (a band on the left), reduced-copy path.
void filmicRebuild(benchmark::State &state)
{
    // Columns 0 to 599 get 1.0 in their three colours, the same value that is passed to rebuild
    // below; alpha is 1 already.
    std::vector<float> clipped = scene();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth / 10; ++x)
            for (int c = 0; c < 3; ++c)
                clipped[(std::size_t(y) * kWidth + std::size_t(x)) * 4 + std::size_t(c)] = 1.0f;
    for (auto _ : state) {
        // Every pass starts from the same clipped picture, and the pause keeps copying its 384 MB
        // off the clock.
        state.PauseTiming();
        std::vector<float> p = clipped;
        state.ResumeTiming();
        benchmark::DoNotOptimize(filmichl::rebuild(p, kWidth, kHeight, 1.0f, filmichl::Settings{}));
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

} // namespace

// Wall time is used because the main thread's CPU time would miss work done on pool threads.
// MinTime repeats a benchmark for at least that many seconds, which steadies calls slow enough to
// run only a few times.
BENCHMARK(localGains)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(globalGridPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(localGridPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(removeHazeRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(localSource)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(applyLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(applyGlobal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(applyRange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(rangeMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(estimateHaze)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(rangeOf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(mapFromSource)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(filmicRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Supplies main; the BENCHMARK lines above have registered themselves as static objects before it
// starts.
BENCHMARK_MAIN();
