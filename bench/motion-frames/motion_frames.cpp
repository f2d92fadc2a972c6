// The video frame pipeline: kernels alone, a viewer frame and an export frame
// at UHD, and the bake of the print look's lattice, on the CPU road with 8
// workers and with one (the second argument).
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "motion/FramePipeline.h"
#include "motion/LutExport.h"
#include "motion/MotionLook.h"
#include "motion/VideoFrame.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"
#include "shaders/blocks/MotionBlocks.h"
#include "shaders/graph/CpuExecutor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times single shader kernels, the FramePipeline's two outputs, the lattice bake and a film
// render, all through CPU executors. Each benchmark sets the worker pool from its second argument,
// builds its input and renderer, and does one untimed run so that first-use work stays out of the
// figures. The loop then measures the repeated work with its own timer and reports it as manual
// time. The UHD frame and the film pack are built on first use and shared by the benchmarks that
// need them.
FilmPack &pack()
{
    // Built on the first call, not at program start, because applicationDirPath needs the
    // QCoreApplication that main creates. The packs folder is looked for beside the executable.
    static FilmPack films(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs")));
    return films;
}

// Gives every node its own position as its colour, with red running fastest, then green, then
// blue. For n = 65 that is 274,625 nodes of three floats, in steps of 1/64, so node 32 holds 0.5.
// n must be at least 2, or the division by n - 1 fails.
LutLattice identityLattice(int n)
{
    LutLattice l;
    l.size = n;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                for (int v : {r, g, b})
                    l.colours.push_back(float(v) / float(n - 1));
    return l;
}

// A 10-bit video-range 4:2:0 UHD frame: ramps with some texture.
const VideoFrame &uhdFrame()
{
    static const VideoFrame frame = [] {
        VideoFrame f;
        f.width = 3840;
        f.height = 2160;
        f.chromaWidth = 1920;
        f.chromaHeight = 1080;
        f.matrix = "BT.2020";
        f.y.resize(std::size_t(f.width) * f.height);
        f.cb.resize(std::size_t(f.chromaWidth) * f.chromaHeight);
        f.cr.resize(f.cb.size());
        // The remainder keeps luma within 64 to 940, whatever the row texture adds. At x = 3839
        // and y = 6 the ramp gives 875 and the texture 18; 893 wraps to 16, and the sample is 80.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                f.y[std::size_t(y) * f.width + x] =
                    std::uint16_t(64 + (x * 876 / f.width + (y % 7) * 3) % 877);
        for (int y = 0; y < f.chromaHeight; ++y)
            for (int x = 0; x < f.chromaWidth; ++x) {
                // Cb rises from left to right and Cr from top to bottom, both from 300 to 699, so
                // the frame covers many pairings of the two.
                f.cb[std::size_t(y) * f.chromaWidth + x] = std::uint16_t(300 + (x * 400 / f.chromaWidth));
                f.cr[std::size_t(y) * f.chromaWidth + x] = std::uint16_t(300 + (y * 400 / f.chromaHeight));
            }
        return f;
    }();
    return frame;
}

void useWorkers(benchmark::State &state)
{
    // Reads the second argument, so a benchmark that calls this must be registered with two, even
    // if its first is an unused 0.
    workers::setPoolSize(int(state.range(1)));
    state.SetLabel(std::to_string(state.range(1)) + " workers");
}

// One kernel over UHD (or its chroma size), recorded once and run repeatedly.
class KernelRig : public compute::Graph {
public:
    KernelRig() : compute::Graph(compute::makeCpuExecutor(0, 0)) {}
};

// Binds the inputs and outputs the named kernel expects, records one dispatch and times repeated
// runs of it. The binding numbers and block fields have to match the kernel's own layout.
void kernel(benchmark::State &state, const char *name)
{
    useWorkers(state);
    const VideoFrame &f = uhdFrame();
    KernelRig rig;
    rig.reset();
    const QSize luma(f.width, f.height), chroma(f.chromaWidth, f.chromaHeight);
    std::vector<compute::Binding> bindings;
    // The size the kernel is dispatched over: luma size, except for motion_chroma, which changes
    // it below.
    QSize over = luma;
    const std::string kernelName = name;
    if (kernelName == "motion_grade") {
        compute::Image *planes[3] = {rig.image(compute::PixelFormat::R16, luma, false),
                                     rig.image(compute::PixelFormat::R16, chroma, false),
                                     rig.image(compute::PixelFormat::R16, chroma, false)};
        // Upload sizes are in bytes: two for each 16-bit sample here, four for each float further
        // down.
        rig.upload(planes[0], f.y.data(), f.y.size() * 2);
        rig.upload(planes[1], f.cb.data(), f.cb.size() * 2);
        rig.upload(planes[2], f.cr.data(), f.cr.size() * 2);
        const int n = 65;
        compute::Image *look = rig.ownedVolume(compute::PixelFormat::RGBA32F, QSize(n, n), n);
        const std::vector<float> rgba = video::latticeRgba(identityLattice(n));
        rig.uploadNow(look, rgba.data(), rgba.size() * 4);
        MotionGradeBlock u;
        // These constants repeat the shape of uhdFrame: its luma and chroma sizes, and the 64 and
        // 940 that bound its luma. 0.2627 and 0.0593 are the BT.2020 weights of red and blue, in
        // line with the frame's matrix. A change to the frame needs the same change here.
        u.sizes = {3840, 2160, 1920, 1080};
        u.chroma = {0.5f, 0.5f, 0, 0.5f};
        u.levels = {64, 940, 512, 896};
        u.coding = {1, 0.2627f, 0.0593f, 0};
        u.flags = {0, n, 0, 1};
        bindings = {rig.sampled(0, planes[0]),
                    rig.sampled(1, planes[1]),
                    rig.sampled(2, planes[2]),
                    rig.sampled(3, look),
                    compute::imageStore(4, rig.image(compute::PixelFormat::RGBA32F, luma, true)),
                    compute::uniformBuffer(5, rig.uniformsOf(u))};
    } else {
        compute::Image *light = rig.image(compute::PixelFormat::RGBA32F, luma, false);
        std::vector<float> pixels(std::size_t(f.width) * f.height * 4, 0.25f);
        // A repeating ramp from 0 to just under 1. As 4099 is not a multiple of 4, each repeat
        // starts on a different channel, so the channels do not hold constant values.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % 4099) / 4099.0f;
        rig.upload(light, pixels.data(), pixels.size() * 4);
        MotionEncodeBlock u;
        u.coding = {1 / 2.2f, 1.0f, 0, 0};
        u.chroma = {1, 1, 0, 0};
        if (kernelName == "motion_luma") {
            bindings = {rig.sampled(0, light),
                        compute::imageStore(1, rig.image(compute::PixelFormat::R16, luma, true)),
                        compute::uniformBuffer(2, rig.uniformsOf(u))};
        } else {
            // Chroma has half the width and height of the light picture it reads, so the dispatch
            // covers 1920 x 1080 and fills two planes. Any name other than the two tested above
            // ends up in this branch.
            over = chroma;
            bindings = {rig.sampled(0, light),
                        compute::imageStore(1, rig.image(compute::PixelFormat::R16, chroma, true)),
                        compute::imageStore(2, rig.image(compute::PixelFormat::R16, chroma, true)),
                        compute::uniformBuffer(3, rig.uniformsOf(u))};
        }
    }
    rig.dispatch(QByteArray(name), bindings, over);
    rig.trim();
    // An untimed run of the recorded work; the loop repeats it without recording again.
    rig.run();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        rig.run();
        // Google Benchmark takes seconds here, hence the division of nanoseconds by 1e9.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // Megapixels of the luma frame per second, whatever size the kernel runs over.
    state.counters["MP/s"] = benchmark::Counter(double(f.width) * f.height / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void toScreen(benchmark::State &state)
{
    useWorkers(state);
    const VideoFrame &f = uhdFrame();
    FramePipeline pipeline(compute::makeCpuExecutor(0, 0));
    pipeline.setLattice(identityLattice(65));
    const FrameCoding coding = ycbcrCoefficients(f, 0, 0, 0);
    // Keeps the frame's 16:9 shape: a width of 1920 gives a view of 1920 x 1080.
    const QSize view(int(state.range(0)), int(state.range(0)) * 9 / 16);
    pipeline.toScreen(f, coding, view, 0, EffectsParams{});
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(pipeline.toScreen(f, coding, view, 0, EffectsParams{}));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void toYCbCr(benchmark::State &state)
{
    useWorkers(state);
    const VideoFrame &f = uhdFrame();
    FramePipeline pipeline(compute::makeCpuExecutor(0, 0));
    pipeline.setLattice(identityLattice(65));
    const FrameCoding coding = ycbcrCoefficients(f, 0, 0, 0);
    // Same arguments as in the loop, so the timed calls repeat work the pipeline has already done
    // once.
    pipeline.toYCbCr(f, coding, EffectsParams{}, 0, 0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(pipeline.toYCbCr(f, coding, EffectsParams{}, 0, 0));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// The 65-point bake of the default video look, steady (the lattice picture
// already on the renderer, as for every bake after the first).
void bake(benchmark::State &state)
{
    useWorkers(state);
    LookRenderer renderer(compute::makeCpuExecutor(0, 0), pack());
    const Recipe look = MotionLook{}.recipe;
    LutLattice lattice;
    // The first argument is the number of lattice points along a side. The renderer and the
    // lattice are both kept for the timed bakes.
    renderLutLattice(renderer, lattice, look, unsigned(state.range(0)), 0, 0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        renderLutLattice(renderer, lattice, look, unsigned(state.range(0)), 0, 0);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// The yardstick of the bake: a steady film render of a 1024-pixel picture
// with the same look, its float picture read back.
void filmRender(benchmark::State &state)
{
    useWorkers(state);
    const int width = int(state.range(0)), height = width * 2 / 3;
    std::vector<float> pixels(std::size_t(width) * height * 4, 1.0f);
    // Light climbs nine stops from left to right, from 0.005 to nearly 2.56. Bands of 64 rows
    // raise one channel by 30 percent in turn: red in rows 0 to 63, blue in the next 64, then
    // green. Alpha keeps the 1.0 it was filled with.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                pixels[(std::size_t(y) * width + x) * 4 + std::size_t(k)] =
                    0.005f * std::pow(2.0f, 9.0f * float(x) / float(width)) *
                    (1.0f + 0.3f * float((y / 64 + k) % 3 == 0));
    FilmRenderer renderer(compute::makeCpuExecutor(0, 0));
    renderer.allowResume = true;
    renderer.setPicture(pixels.data(), width, height, 0);
    const Recipe look = lutRecipe(MotionLook{}.recipe);
    // The setup is built once, outside the timing, for this picture's exact size: 1024 x 682 for a
    // width of 1024.
    const PreparedLook prepared = buildFilmSetup(pack(), look, float(look.exposureEV), width, height);
    unset::Buffer<float> floats;
    renderer.prepare(prepared.setup);
    renderer.run(nullptr, &floats, nullptr);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // prepare is inside the timed part, so the figure covers handing over the setup as well as
        // rendering and reading back the floats.
        renderer.prepare(prepared.setup);
        renderer.run(nullptr, &floats, nullptr);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

// The captured string picks the branch in kernel and names the shader to dispatch. UseManualTime
// is required, because the measured time is passed through SetIterationTime.
BENCHMARK_CAPTURE(kernel, grade, "motion_grade")
    ->Args({0, 8})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, luma, "motion_luma")
    ->Args({0, 8})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, chroma, "motion_chroma")
    ->Args({0, 8})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Here the first argument is the view's width in pixels; the second is the worker count, as
// everywhere in these registrations.
BENCHMARK(toScreen)->Args({1920, 8})->Args({1920, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(toYCbCr)->Args({0, 8})->Args({0, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bake)->Args({65, 8})->Args({65, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(filmRender)->Args({1024, 8})->Args({1024, 1})->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since pack asks it for the program's folder.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
