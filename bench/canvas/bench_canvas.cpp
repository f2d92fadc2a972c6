// Canvas image maths: the goals are a fit image within 15 ms, the dust map
// within 20 ms on one core, a brush overlay rebuild within 2 ms and a crop
// move at a border within 1 ms. The CPU column of the image maths counts
// every thread of the process (Qt's smooth scaling and the mask's blur run
// on pools), so it reads as the time on one core.

#include "recipe/FrameGeometryMath.h"
#include "recipe/GeometryMap.h"
#include "tests/ui/canvas/CanvasPictures.h"
#include "ui/canvas/BrushOverlay.h"
#include "ui/canvas/CropDrag.h"
#include "ui/canvas/DustView.h"
#include "ui/canvas/ViewGeometry.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A 2048 x 1365 preview fitted into a 1600 x 1000 canvas (less its margins).
void fitImage(benchmark::State &state)
{
    const QImage image = canvaspictures::texturedPicture(QSize(2048, 1365));
    const double dpr = double(state.range(0));
    const QRectF fitted = canvasview::fittedRect(QSizeF(1600, 1000), image.size(), Insets{});
    const QSize device = (fitted.size() * dpr).toSize();
    for (auto _ : state)
        benchmark::DoNotOptimize(canvasview::fitImage(image, device).constBits());
}
BENCHMARK(fitImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void dustMap(benchmark::State &state)
{
    const QImage image = canvaspictures::texturedPicture(QSize(2048, 1365));
    for (auto _ : state)
        benchmark::DoNotOptimize(dustview::dustMap(image, 50).constBits());
}
BENCHMARK(dustMap)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void brushOverlay(benchmark::State &state)
{
    // A long stroke across the picture.
    const LocalMask mask = canvaspictures::wavyBrushMask(
        {.points = 200, .start = {0.2, 0.5}, .step = 0.003, .swing = 0.1, .turn = 0.1, .radius = 0.05});
    const std::optional<GeometryMap> map = GeometryMap(FrameGeometry{}, 6000, 4000, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(brushoverlay::build(mask, 2048, 1365, 6000, 4000, map).constBits());
}
BENCHMARK(brushOverlay)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A 3:2 corner drag pushed far past the border of a picture straightened by 10 degrees.
void cropMoveAtBorder(benchmark::State &state)
{
    FrameGeometry g;
    g.straighten = 10;
    g.aspect = CropAspect::Ratio3x2;
    const PointD size{6000, 4000};
    cropdrag::Limits limits;
    limits.imageSize = QPointF(6000, 4000);
    limits.minSide = 24;
    limits.aspect = geometry::aspectRatio(g, size);
    limits.inside = [&](const QRectF &r) { return geometry::cropInside(g, r, size); };
    const QRectF start(2000, 1500, 1500, 1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cropdrag::dragCropRect({cropdrag::Kind::Edge, 1, 0}, start, QPointF(9000, 0), limits));
        benchmark::DoNotOptimize(
            cropdrag::dragCropRect({cropdrag::Kind::Corner, 1, 1}, start, QPointF(9000, 9000), limits));
    }
}
BENCHMARK(cropMoveAtBorder)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
