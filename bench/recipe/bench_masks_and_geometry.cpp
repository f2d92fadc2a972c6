// The mask rasteriser and the geometry resampling on a 24-megapixel picture
// (6000 x 4000), the size of a full-resolution export; the worst shapes,
// strokes and curves an edits file may hold, on the 1024 x 683 plane the
// render draws masks on for such a picture, over all workers and on one.

#include "platform/WorkerPool.h"
#include "recipe/CurveMath.h"
#include "recipe/GeometryMap.h"
#include "recipe/MaskRasterizer.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

LocalMask polygonMask()
{
    LocalMask m;
    m.shape = LocalMask::Polygon;
    for (int i = 0; i < 24; ++i) {
        const double t = i * 2 * 3.14159265358979 / 24;
        const double r = 0.3 + 0.08 * std::sin(5 * t);
        m.points.push_back({0.5 + r * std::cos(t), 0.5 + r * std::sin(t)});
    }
    m.feather = 0.04;
    return m;
}

LocalMask refinedOval()
{
    LocalMask m;
    m.shape = LocalMask::Oval;
    m.points = {{0.5, 0.5}, {0.8, 0.5}, {0.5, 0.7}};
    m.feather = 0.04;
    m.refineSmooth = 50;
    m.refineContrast = 40;
    m.refineShift = 30;
    return m;
}

LocalMask brushMask()
{
    LocalMask m;
    m.shape = LocalMask::Brush;
    for (int s = 0; s < 20; ++s) {
        BrushStroke stroke;
        stroke.radius = 0.04;
        stroke.flow = s % 2 ? 0.6 : 1;
        for (int i = 0; i <= 200; ++i) {
            const double t = i / 200.0;
            stroke.points.push_back({0.1 + 0.8 * t, 0.1 + 0.04 * s + 0.03 * std::sin(t * 12)});
        }
        m.strokes.push_back(std::move(stroke));
    }
    m.feather = 0.02;
    return m;
}

void rasterize(benchmark::State &state, const LocalMask &mask)
{
    for (auto _ : state) {
        std::vector<float> plane = rasterizeMask(mask, width, height, nullptr);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

void BM_MaskPolygonFeathered(benchmark::State &state)
{
    rasterize(state, polygonMask());
}

void BM_MaskOvalRefined(benchmark::State &state)
{
    rasterize(state, refinedOval());
}

void BM_MaskBrushStrokes(benchmark::State &state)
{
    rasterize(state, brushMask());
}

// The plane a 24 MP picture's masks are drawn on.
constexpr int planeWidth = 1024;
constexpr int planeHeight = 683;

// A polygon zigzagging between the top and the bottom edge: every edge of
// its outline crosses nearly every row.
LocalMask zigzag(size_t points)
{
    LocalMask m;
    m.shape = LocalMask::Polygon;
    for (size_t i = 0; i < points; ++i)
        m.points.push_back({0.02 + 0.96 * double(i) / double(points), i % 2 ? 0.99 : 0.01});
    m.feather = 0.04;
    return m;
}

// One stroke at the largest brush, cut back to the budget as the reader
// does: scattered over the picture (0), a scribble of short steps (1), one
// point over and over (2), or a zigzag from the top to the bottom edge (3).
LocalMask widestStroke(int pattern)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    BrushStroke stroke;
    stroke.radius = recipelimits::maxBrushRadius;
    constexpr int count = 100'000;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / count;
        switch (pattern) {
        case 0:
            stroke.points.push_back({unit(random), unit(random)});
            break;
        case 1:
            stroke.points.push_back({0.5 + 0.45 * std::sin(t * 400), 0.5 + 0.45 * std::cos(t * 170)});
            break;
        case 2:
            stroke.points.push_back({0.5, 0.5});
            break;
        default:
            stroke.points.push_back({unit(random), i % 2 ? 1.0 : 0.0});
            break;
        }
    }
    Recipe recipe;
    recipe.masks.resize(1);
    recipe.masks[0].shape = LocalMask::Brush;
    recipe.masks[0].strokes.push_back(std::move(stroke));
    recipelimits::trimToBudgets(recipe);
    return recipe.masks[0];
}

// Range 1: all workers (0) or one.
void rasterizeOnPlane(benchmark::State &state, const LocalMask &mask)
{
    workers::setPoolSize(int(state.range(0)));
    for (auto _ : state) {
        std::vector<float> plane = rasterizeMask(mask, planeWidth, planeHeight, nullptr);
        benchmark::DoNotOptimize(plane.data());
    }
    workers::setPoolSize(0);
}

void BM_PolygonAtTheBudget(benchmark::State &state)
{
    rasterizeOnPlane(state, zigzag(recipelimits::maxPolygonPointsInAll));
}

void BM_StrokeAtTheBudget(benchmark::State &state)
{
    rasterizeOnPlane(state, widestStroke(int(state.range(1))));
}

// The curve tables of four curves of as many points as the reader keeps,
// and of the 500,000 points files held before there was a limit.
void BM_CurveTables(benchmark::State &state)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    PrintCurves curves;
    for (PointCurve *curve : {&curves.rgb, &curves.red, &curves.green, &curves.blue}) {
        curve->clear();
        for (int64_t i = 0; i < state.range(0); ++i)
            curve->push_back({double(i) / double(state.range(0)), unit(random)});
    }
    for (auto _ : state) {
        std::vector<float> tables = curveTables(curves, nullptr);
        benchmark::DoNotOptimize(tables.data());
    }
}

void resample(benchmark::State &state, const FrameGeometry &geometry)
{
    std::vector<float> source(size_t(width) * height * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = float(i % 1021) / 1021;
    const GeometryMap map(geometry, width, height, false);
    const int maxLongSide = int(state.range(0));
    for (auto _ : state) {
        int w = 0, h = 0;
        unset::Buffer<float> out = resampleThroughGeometry(map, source, maxLongSide, w, h);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

void BM_ResampleStraightenedCrop(benchmark::State &state)
{
    FrameGeometry g;
    g.quarterTurns = 1;
    g.straighten = 3.5;
    g.aspect = CropAspect::Ratio3x2;
    resample(state, g);
}

void BM_ResampleWholePixelCrop(benchmark::State &state)
{
    FrameGeometry g;
    g.aspect = CropAspect::Free;
    g.crop = NormalizedRect{0.125, 0.125, 0.75, 0.75};
    resample(state, g);
}

} // namespace

BENCHMARK(BM_MaskPolygonFeathered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskOvalRefined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskBrushStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonAtTheBudget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StrokeAtTheBudget)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CurveTables)->Arg(recipelimits::maxCurvePoints)->Arg(500'000)->Unit(benchmark::kMillisecond);
// Full size for exports; 2048 for the interactive preview.
BENCHMARK(BM_ResampleStraightenedCrop)->Arg(6000)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleWholePixelCrop)->Arg(6000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
