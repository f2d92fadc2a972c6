// Throughput of the export writers and the export's pixel steps on a
// 24-megapixel picture (6000 x 4000), in megapixels per second.
#include "io/ImageFileWriter.h"
#include "io/LinearDng.h"
#include "io/OutputResize.h"
#include "io/OutputSharpening.h"

#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QDir>
#include <QTemporaryDir>

#include <cmath>

namespace {
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<float> &rgba()
{
    static const std::vector<float> pixels = [] {
        std::vector<float> px(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float *p = px.data() + (size_t(y) * kWidth + x) * 4;
                p[0] = 0.5f + 0.5f * std::sin(x * 0.01f);
                p[1] = float(y) / kHeight;
                p[2] = (x / 40 + y / 40) % 2 ? 0.8f : 0.05f;
                p[3] = 1.0f;
            }
        return px;
    }();
    return pixels;
}

const std::vector<float> &rgb()
{
    static const std::vector<float> pixels = [] {
        const auto &src = rgba();
        std::vector<float> px(size_t(kWidth) * kHeight * 3);
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
            for (int c = 0; c < 3; ++c)
                px[i * 3 + c] = src[i * 4 + c];
        return px;
    }();
    return pixels;
}

QString target(const char *name)
{
    static QTemporaryDir dir;
    return dir.filePath(name);
}

void megapixels(benchmark::State &state)
{
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void WriteTiff16(benchmark::State &state)
{
    rgba(); // the fixture is made before timing
    ExifInfo info;
    info.make = "Bench";
    for (auto _ : state)
        writeImageFile(rgba(), kWidth, kHeight, target("bench.tif"), 0, "sRGB",
                       QColorSpace(QColorSpace::SRgb), info, 95, false);
    megapixels(state);
}

// Arg 1: dithered (the RAW road's files); 0: plain (the film look's).
void WriteJpeg(benchmark::State &state)
{
    rgba(); // the fixture is made before timing
    for (auto _ : state)
        writeImageFile(rgba(), kWidth, kHeight, target("bench.jpg"), 1, "sRGB",
                       QColorSpace(QColorSpace::SRgb), ExifInfo(), 95, state.range(0) != 0);
    megapixels(state);
}

void WriteLinearDng(benchmark::State &state)
{
    rgb(); // the fixture is made before timing
    DngInfo dng;
    dng.colorMatrix = {3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f,
                       0.041556f,  0.0556434f,  -0.2040259f, 1.0572252f};
    dng.cameraModel = "Bench";
    for (auto _ : state)
        writeLinearDng(rgb(), kWidth, kHeight, dng, ExifInfo(), target("bench.dng"));
    megapixels(state);
}

void ResizeToHalf(benchmark::State &state)
{
    rgba(); // the fixture is made before timing
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> px = rgba();
        QSize size(kWidth, kHeight);
        state.ResumeTiming();
        resizeToLongSide(px, size, 2048);
        benchmark::DoNotOptimize(px.data());
    }
    megapixels(state);
}

void SharpenHigh(benchmark::State &state)
{
    std::vector<float> px = rgba();
    for (auto _ : state) {
        sharpenForOutput(px, QSize(kWidth, kHeight), 3);
        benchmark::DoNotOptimize(px.data());
    }
    megapixels(state);
}
} // namespace

BENCHMARK(WriteTiff16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteJpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteLinearDng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ResizeToHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SharpenHigh)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
