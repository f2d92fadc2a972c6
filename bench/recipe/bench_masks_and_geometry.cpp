// The mask rasteriser and the geometry resampling on a 24-megapixel picture
// (6000 x 4000), the size of a full-resolution export.

#include "recipe/GeometryMap.h"
#include "recipe/MaskRasterizer.h"

#include <benchmark/benchmark.h>

#include <cmath>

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
// Full size for exports; 2048 for the interactive preview.
BENCHMARK(BM_ResampleStraightenedCrop)->Arg(6000)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleWholePixelCrop)->Arg(6000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
