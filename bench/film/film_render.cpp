// The film renderer over a synthetic linear picture with the default recipe's
// film and paper: the first frame of a fresh renderer (textures, pipelines,
// upload, recording and run) and the steady frame of a slider move (recording
// and a full run on pooled resources), each with its display readback, on the
// device and on the CPU road.
#include "bench/common/GpuBenchMain.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "platform/MemoryStatus.h"
#include "shaders/graph/CpuExecutor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

compute::RhiPtr &device()
{
    static compute::RhiPtr rhi = compute::requireComputeRhi();
    return rhi;
}

FilmPack &pack()
{
    static FilmPack films(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs")));
    return films;
}

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;
    FilmSetup setup;
};

// A 3:2 picture of the given long side: a grey ramp with coloured bands.
Frame frameOf(int longSide)
{
    Frame f;
    f.width = longSide;
    f.height = longSide * 2 / 3;
    f.pixels.resize(std::size_t(f.width) * f.height * 4, 1.0f);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            float *p = &f.pixels[(std::size_t(y) * f.width + x) * 4];
            const float grey = 0.005f * std::pow(2.0f, 9.0f * float(x) / float(f.width));
            p[0] = grey * (1.0f + 0.5f * float((y / 64) % 3 == 0));
            p[1] = grey * (1.0f + 0.5f * float((y / 64) % 3 == 1));
            p[2] = grey * (1.0f + 0.5f * float((y / 64) % 3 == 2));
        }
    f.setup = buildFilmSetup(pack(), Recipe{}, 0, f.width, f.height).setup;
    f.setup.grainSeedBase = fnv1a32("bench.dng");
    f.setup.grainSeed = fnv1a32(f.setup.name.toUtf8()) ^ (f.setup.grainSeedBase * 0x9E3779B9u);
    return f;
}

// The second argument picks the road: 0 the device (lavapipe here), 1 the CPU
// executor, 2 the CPU executor on whole pictures (never in row bands).
std::unique_ptr<FilmRenderer> rendererOn(benchmark::State &state)
{
    const int road = int(state.range(1));
    state.SetLabel(road == 2 ? "cpu road, whole pictures" : road == 1 ? "cpu road" : "device");
    if (road == 0)
        return std::make_unique<FilmRenderer>(device().get(), 0);
    return std::make_unique<FilmRenderer>(compute::makeCpuExecutor(0, road == 2 ? -1 : 0));
}

void firstFrame(benchmark::State &state)
{
    const Frame f = frameOf(int(state.range(0)));
    std::vector<std::uint8_t> display;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::unique_ptr<FilmRenderer> made = rendererOn(state);
        FilmRenderer &renderer = *made;
        renderer.collectHistograms = true;
        renderer.setPicture(f.pixels.data(), f.width, f.height, 0);
        renderer.prepare(f.setup);
        FilmRenderer::Histograms histograms;
        renderer.run(&display, nullptr, &histograms);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void steadyFrame(benchmark::State &state)
{
    const Frame f = frameOf(int(state.range(0)));
    const std::unique_ptr<FilmRenderer> made = rendererOn(state);
    FilmRenderer &renderer = *made;
    renderer.collectHistograms = true;
    renderer.setPicture(f.pixels.data(), f.width, f.height, 0);
    std::vector<std::uint8_t> display;
    FilmRenderer::Histograms histograms;
    renderer.prepare(f.setup);
    renderer.run(&display, nullptr, &histograms);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        renderer.prepare(f.setup);
        renderer.run(&display, nullptr, &histograms);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["peak MB"] = double(memstatus::processMemory().peakResidentBytes) / 1e6;
    // The benchmark's own copy of the picture, part of that peak.
    state.counters["input MB"] = double(f.pixels.size() * sizeof(float)) / 1e6;
}

} // namespace

BENCHMARK(firstFrame)->ArgsProduct({{1024, 2560}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(steadyFrame)->ArgsProduct({{1024, 2560}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
// A whole 24 MP picture (6000 x 4000) on the CPU road: the export-size frame
// (in row bands) and the process's peak memory with it. Last, so the peak is
// its own; then the same on whole pictures, whose peak is higher still.
BENCHMARK(steadyFrame)->Args({6000, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(steadyFrame)->Args({6000, 2})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    return runGpuBenchmarks(argc, argv, [] { device().reset(); });
}
