// The geometry operations on a 24-megapixel picture (6000 x 4000), each with
// the whole worker pool (workers 0) and with one worker.

#include "ops/geometry/AutoCrop.h"
#include "ops/geometry/AutoLevel.h"
#include "ops/geometry/LineSegments.h"
#include "ops/geometry/Perspective.h"
#include "ops/geometry/PerspectiveWarp.h"
#include "ops/geometry/Upright.h"
#include "platform/WorkerPool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace geometry;

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

// Stripes turned 3 degrees with a dark band at the top: something for every
// analysis to find.
const std::vector<float> &picture()
{
    // Built on the first call and shared by later ones. The benchmarks call picture() inside their
    // timed loops, where it then costs no more than returning a reference.
    static const std::vector<float> pixels = [] {
        // 96 million floats, about 384 MB.
        std::vector<float> p(std::size_t(width) * height * 4);
        const double a = 3 * std::numbers::pi / 180;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                float *px = p.data() + (std::size_t(y) * width + x) * 4;
                // Distance measured across the stripes, so a stripe follows the line where it
                // stays constant. Over the full width it changes by about 314 pixels, which is
                // what tilts the stripes.
                const double along = -std::sin(a) * x + std::cos(a) * y;
                // Outside the black band the values lie between 0.1 and 0.5, and a stripe repeats
                // about every 251 pixels (40 times 2 pi). At x = 0, y = 200, along is 199.7 and
                // the value about 0.11.
                const float v = y < 200 ? 0.0f : float(0.3 + 0.2 * std::sin(along / 40));
                px[0] = px[1] = px[2] = v;
                px[3] = 1;
            }
        return p;
    }();
    return pixels;
}

// The pool size outlives the benchmark that sets it, so each benchmark calls this before its loop.
void usePool(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
}

void BM_warpPerspective(benchmark::State &state)
{
    usePool(state);
    FrameGeometry g;
    g.perspectiveVertical = 20;
    g.perspectiveHorizontal = -10;
    // Worked out before the loop, so that only the warp of the pixels is timed.
    const Homography h = perspectiveTransform(g, width, height, 35);
    for (auto _ : state)
        benchmark::DoNotOptimize(warpPerspective(h, picture().data(), width, height));
    // Makes the library report pixels per second. The count needs 64 bits: 90 iterations already
    // pass the range of a 32-bit int.
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
}

void BM_findLevelAngle(benchmark::State &state)
{
    usePool(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(findLevelAngle(picture().data(), width, height));
}

void BM_findAutoCrop(benchmark::State &state)
{
    usePool(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(findAutoCrop(picture().data(), width, height));
}

void BM_findLineSegments(benchmark::State &state)
{
    usePool(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(findLineSegments(picture().data(), width, height));
}

// "Full" on 400 segments: uprights and level lines leaning a little differently.
void BM_uprightFull400(benchmark::State &state)
{
    usePool(state);
    std::vector<LineSegment> segments;
    for (int i = 0; i < 400; ++i) {
        // The starts stay within 300 to 5699 across and 300 to 3699 down, so a segment 300 long
        // still ends inside the picture.
        const double x = 300 + (i * 131) % 5400, y = 300 + (i * 71) % 3400;
        // Seven slopes from -0.06 to 0.06, at most 18 pixels over a segment's length.
        const double lean = 0.02 * ((i % 7) - 3);
        // Odd indices give uprights and even ones level lines, 200 of each. For i = 1 the segment
        // runs from (431, 371) to (419, 671), with 11 as its last value.
        if (i % 2)
            segments.push_back({x, y, x + 300 * lean, y + 300, 10.0 + i % 13});
        else
            segments.push_back({x, y, x + 300, y + 300 * lean, 10.0 + i % 11});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(uprightFromSegments(segments, width, height, {}, 35, UprightMode::Full));
}

} // namespace

// Real time is reported because the CPU time of the calling thread alone would miss what the
// pool's other threads do.
BENCHMARK(BM_warpPerspective)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_findLevelAngle)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_findAutoCrop)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_findLineSegments)
    ->ArgName("workers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_uprightFull400)->ArgName("workers")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out in place of BENCHMARK_MAIN so that the picture can exist before the first benchmark
// starts.
int main(int argc, char **argv)
{
    picture(); // made once, before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
