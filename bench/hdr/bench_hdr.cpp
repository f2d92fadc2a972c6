// The bracket merge and the retouch tools at 6000 x 4000. Pictures are made
// once, before any timing: a seeded textured scene taken at 2^ev, clipped at
// 1 and moved by a few pixels, with noise; the retouch picture holds specks.
// The argument of the merge benchmarks is the worker count (8 or 1).
#include "ops/hdr/AutoTone.h"
#include "ops/hdr/BracketAlign.h"
#include "ops/hdr/BracketMerge.h"
#include "ops/hdr/PlaneHelpers.h"
#include "ops/hdr/ShadowNoise.h"
#include "ops/hdr/ToneMapDramatic.h"
#include "ops/hdr/ToneMapNatural.h"
#include "ops/retouch/Dust.h"
#include "ops/retouch/Retouch.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

float scene(int x, int y)
{
    const float fx = float(x), fy = float(y);
    float v = 0.08f + 0.05f * std::sin(fx * 0.005f) * std::cos(fy * 0.0043f);
    v += 0.1f * (std::sin(fx * 0.031f + fy * 0.017f) > 0.3f ? 1.0f : 0.0f);
    // Blocks lit at random (a hash of the block), so no shift repeats them.
    v += 0.12f * ((unsigned(x / 9) * 73856093u ^ unsigned(y / 7) * 19349663u) % 3u == 0 ? 1.0f : 0.0f);
    v += 0.5f * (std::sin(fx * 0.0007f) > 0.8f ? 1.0f : 0.0f); // bright sky
    return std::max(0.002f, v);
}

hdr::HdrFrame makeFrame(double ev, int dx, int dy, std::uint32_t seed)
{
    hdr::HdrFrame f;
    f.width = kWidth;
    f.height = kHeight;
    f.ev = ev;
    f.gain = std::exp2(ev);
    f.rgb.resize(std::size_t(kWidth) * kHeight * 3);
    const float scale = float(std::exp2(ev));
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t s = seed + std::uint32_t(y) * 7919u;
        for (int x = 0; x < kWidth; ++x) {
            const float v =
                scene(std::clamp(x - dx, 0, kWidth - 1), std::clamp(y - dy, 0, kHeight - 1)) * scale;
            for (int c = 0; c < 3; ++c) {
                s = s * 1664525u + 1013904223u;
                const float n = (float(s >> 8) / 16777216.0f - 0.5f) * 0.004f;
                f.rgb[(std::size_t(y) * kWidth + std::size_t(x)) * 3 + std::size_t(c)] =
                    std::clamp(v * (c == 0   ? 1.1f
                                    : c == 2 ? 0.85f
                                             : 1.0f) +
                                   n,
                               0.0f, 1.0f);
            }
        }
    }
    return f;
}

const hdr::HdrFrame &reference()
{
    static const hdr::HdrFrame f = [] {
        hdr::HdrFrame r = makeFrame(0, 0, 0, 1);
        r.gain = 1;
        return r;
    }();
    return f;
}

const hdr::HdrFrame &brightFrame()
{
    static const hdr::HdrFrame f = makeFrame(1, 5, -3, 2);
    return f;
}

const std::vector<float> &merged()
{
    static const std::vector<float> m = [] {
        hdr::HdrMerge merge(reference(), 2, 0.5, 0.3);
        merge.add(brightFrame(), 5, -3);
        return merge.result();
    }();
    return m;
}

void setWorkers(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
}

void BM_BoxBlur(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(1)));
    std::vector<float> plane(std::size_t(kWidth) * kHeight);
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = float(i % 251) / 251.0f;
    for (auto _ : state) {
        hdr::boxBlur(plane, kWidth, kHeight, int(state.range(0)));
        benchmark::DoNotOptimize(plane.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    workers::setPoolSize(0);
}

// One frame of the bracket: its alignment preview, the coarse search, the
// refinement, its gain preview and the gain (the reference's two previews are
// made once per merge and not counted).
void BM_AlignAndGain(benchmark::State &state)
{
    setWorkers(state);
    const hdr::HdrFrame &ref = reference();
    const hdr::HdrFrame &frame = brightFrame();
    int aw = 0, ah = 0, gw = 0, gh = 0;
    const std::vector<float> refAlign = hdr::hdrPreview(ref, 6600, aw, ah);
    const std::vector<float> refGain = hdr::hdrPreview(ref, 1200, gw, gh);
    for (auto _ : state) {
        int w = 0, h = 0, dx = 0, dy = 0;
        const std::vector<float> align = hdr::hdrPreview(frame, 6600, w, h);
        hdr::findFrameShift(refAlign, align, aw, ah, dx, dy);
        hdr::refineFrameShift(ref, frame, dx, dy, 2);
        const std::vector<float> gain = hdr::hdrPreview(frame, 1200, w, h);
        const int factor = std::max(1, kWidth / gw);
        benchmark::DoNotOptimize(hdr::estimateFrameGain(refGain, gain, gw, gh, dx / factor, dy / factor));
        if (dx != 5 || dy != -3) {
            static std::string error;
            error = "the shift was not found: " + std::to_string(dx) + " " + std::to_string(dy);
            state.SkipWithError(error.c_str());
        }
    }
    workers::setPoolSize(0);
}

// One add with deghosting (medium) and the clip map; the merge's own setup
// (the reference's add) is not counted.
void BM_MergeAdd(benchmark::State &state)
{
    setWorkers(state);
    const hdr::HdrFrame &frame = brightFrame();
    for (auto _ : state) {
        state.PauseTiming();
        hdr::HdrMerge merge(reference(), 2, 0.5, 0.3);
        state.ResumeTiming();
        merge.add(frame, 5, -3);
        benchmark::DoNotOptimize(&merge);
        state.PauseTiming();
        // The merge is freed outside the timing.
        {
            hdr::HdrMerge gone = std::move(merge);
        }
        state.ResumeTiming();
    }
    workers::setPoolSize(0);
}

void BM_ShadowNoise(benchmark::State &state)
{
    setWorkers(state);
    std::vector<float> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = merged();
        state.ResumeTiming();
        hdr::reduceHdrShadowNoise(work, kWidth, kHeight, 0.65);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
    workers::setPoolSize(0);
}

// The process's minor page faults so far (every thread's).
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The merged picture is made before the loops below, so that a run of one of
// them alone does not time the merge. Page faults per call show how much
// fresh memory a call touches.
void BM_AutoTone(benchmark::State &state)
{
    const std::vector<float> &rgb = merged();
    for (auto _ : state)
        benchmark::DoNotOptimize(hdr::hdrAutoTone(rgb, kWidth, kHeight));
}

void BM_ToneMapDramatic(benchmark::State &state)
{
    setWorkers(state);
    const std::vector<float> &rgb = merged();
    const long faults = minorFaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(hdr::toneMapDramatic(rgb, kWidth, kHeight, 0.7, {}).data());
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
    workers::setPoolSize(0);
}

void BM_ToneMapNatural(benchmark::State &state)
{
    setWorkers(state);
    const std::vector<float> &rgb = merged();
    const long faults = minorFaults();
    for (auto _ : state)
        benchmark::DoNotOptimize(hdr::toneMapNatural(rgb, kWidth, kHeight, {}).data());
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - faults), benchmark::Counter::kAvgIterations);
    workers::setPoolSize(0);
}

// RGBA scene with specks for the retouch benchmarks.
const std::vector<float> &speckled()
{
    static const std::vector<float> p = [] {
        std::vector<float> v(std::size_t(kWidth) * kHeight * 4);
        std::uint32_t s = 9;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float *px = &v[(std::size_t(y) * kWidth + std::size_t(x)) * 4];
                s = s * 1664525u + 1013904223u;
                const float base =
                    0.3f + 0.1f * float(x) / kWidth + 0.004f * (float(s >> 8) / 16777216.0f - 0.5f);
                const bool speck = (x % 397 < 4) && (y % 313 < 4);
                px[0] = px[1] = px[2] = speck ? base * 0.4f : base;
                px[3] = 1;
            }
        return v;
    }();
    return p;
}

// 100 heal spots of radius 1 % of the longer side over the whole picture.
void BM_HealSpots(benchmark::State &state)
{
    workers::setPoolSize(1);
    std::vector<Spot> spots;
    for (int i = 0; i < 100; ++i) {
        Spot s;
        s.x = 0.05 + 0.09 * (i % 10);
        s.y = 0.05 + 0.09 * (i / 10);
        s.radius = 0.01;
        s.sx = s.x + 0.03;
        s.sy = s.y;
        spots.push_back(s);
    }
    std::vector<float> work = speckled();
    for (auto _ : state) {
        retouch::applyRetouch(spots, kWidth, kHeight, retouch::arrayFetcher(work.data(), kWidth), work.data(),
                              0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(work.data());
    }
    workers::setPoolSize(0);
}

void BM_FindDust(benchmark::State &state)
{
    workers::setPoolSize(1);
    const std::vector<float> &p = speckled();
    for (auto _ : state)
        benchmark::DoNotOptimize(heal::findDust(p.data(), kWidth, kHeight, 50, 300, true));
    workers::setPoolSize(0);
}

} // namespace

BENCHMARK(BM_BoxBlur)
    ->Args({2, 8})
    ->Args({200, 8})
    ->Args({2, 1})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AlignAndGain)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeAdd)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadowNoise)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoTone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapDramatic)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToneMapNatural)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HealSpots)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindDust)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
