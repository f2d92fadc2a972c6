// Lens corrections on 24-megapixel pictures (6000 x 4000), on one worker and
// on all: distortion (poly3, sampled, DNG warp), lateral chromatic
// aberration, vignetting; loading Debian's lens files, a lens lookup, and the
// GPU's radial lens pass on the machine's Vulkan device (lavapipe here).

#include "bench/common/GpuBenchMain.h"
#include "ops/lens/Distortion.h"
#include "ops/lens/LateralCa.h"
#include "ops/lens/LensDatabase.h"
#include "ops/lens/Vignetting.h"
#include "platform/ComputeDevice.h"
#include "platform/WorkerPool.h"
#include "raw/gpu/GpuDecoder.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kW = 6000, kH = 4000;

std::vector<float> picture(int channels)
{
    std::vector<float> p(size_t(kW) * kH * channels);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = float((i * 2654435761u) % 1000) / 1000.0f;
    return p;
}

lens::Distortion distortionOfModel(int model)
{
    lens::Distortion d;
    d.radius = float(std::hypot(kW, kH) / 2);
    if (model == 2) {
        d.model = 2;
        d.k1 = -0.02f;
    } else if (model == 5) {
        lens::tabulate(d, [](double u) { return 1.0 - 0.02 * u * u; });
    } else {
        d.model = 6;
        d.planes = {{1.0, -0.03, 0.004, 0, 0.0005, -0.0004},
                    {1.0, -0.031, 0.004, 0, 0.0005, -0.0004},
                    {1.0, -0.032, 0.004, 0, 0.0005, -0.0004}};
        d.centreX = kW / 2.0 - 0.5;
        d.centreY = kH / 2.0 - 0.5;
    }
    d.scale = model == 6 ? 1.0f : lens::autoScale(d, kW, kH);
    return d;
}

void setThreads(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(1)));
}

void megapixels(benchmark::State &state)
{
    state.counters["MP/s"] =
        benchmark::Counter(double(kW) * kH / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_correctDistortion(benchmark::State &state)
{
    setThreads(state);
    const lens::Distortion d = distortionOfModel(int(state.range(0)));
    const std::vector<float> made = picture(3);
    unset::Buffer<float> p(made.begin(), made.end());
    for (auto _ : state) {
        lens::correctDistortion(p, kW, kH, d);
        benchmark::DoNotOptimize(p.data());
    }
    megapixels(state);
    workers::setPoolSize(0);
}

// A Bayer mosaic of soft rings, red and blue scaled apart: edges everywhere.
std::vector<float> mosaic()
{
    std::vector<float> m(size_t(kW) * kH);
    const double cx = (kW - 1) / 2.0, cy = (kH - 1) / 2.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int c = (y % 2) + (x % 2);
            const double k = c == 0 ? 1.0004 : c == 2 ? 0.9997 : 1.0;
            const double d = std::hypot(x - cx, y - cy) / k;
            m[size_t(y) * kW + x] = float(0.1 + 0.5 * (0.5 + 0.5 * std::tanh(3 * std::sin(d / 5.0))));
        }
    return m;
}

const int kRggb[2][2] = {{0, 1}, {1, 2}};

void BM_measureLateralCa(benchmark::State &state)
{
    setThreads(state);
    const std::vector<float> m = mosaic();
    const float clip[3] = {1, 1, 1};
    lens::LateralCa ca;
    for (auto _ : state)
        benchmark::DoNotOptimize(ca = lens::measureLateralCa(m, kW, kH, kRggb, clip));
    state.counters["red_px"] = ca.redCornerShift(kW, kH);
    state.counters["red_edges"] = ca.redEdges;
    megapixels(state);
    workers::setPoolSize(0);
}

void BM_correctLateralCa(benchmark::State &state)
{
    setThreads(state);
    std::vector<float> m = mosaic();
    lens::LateralCa ca;
    ca.red = {0.0002, 0.0001};
    ca.blue = {-0.0002, -0.0001};
    for (auto _ : state) {
        lens::correctLateralCa(m, kW, kH, kRggb, ca);
        benchmark::DoNotOptimize(m.data());
    }
    megapixels(state);
    workers::setPoolSize(0);
}

lens::Vignetting vignetting()
{
    lens::Vignetting v;
    v.found = true;
    v.k1 = -0.6f;
    v.k2 = 0.2f;
    v.k3 = -0.05f;
    return v;
}

void BM_correctVignettingOneThread(benchmark::State &state)
{
    std::vector<float> p = picture(4);
    const lens::Vignetting v = vignetting();
    for (auto _ : state) {
        lens::correctVignetting(p.data(), kW, kH, v, 1.0);
        benchmark::DoNotOptimize(p.data());
    }
    megapixels(state);
}

// As the full-size row source calls it: one span per row, rows over the pool.
void BM_correctVignettingSpans(benchmark::State &state)
{
    std::vector<float> p = picture(4);
    const lens::Vignetting v = vignetting();
    for (auto _ : state) {
        workers::forRows(kH, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                lens::correctVignetting(p.data() + size_t(y) * kW * 4, kW, 1, v, 1.0, 0, y, kW, kH);
        });
        benchmark::DoNotOptimize(p.data());
    }
    megapixels(state);
}

std::string debianFolder()
{
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/lensfun")).toStdString();
}

// Each iteration names the folder anew, so that it is read again.
void BM_loadDebianLensFiles(benchmark::State &state)
{
    std::string folder = debianFolder();
    for (auto _ : state) {
        folder += "/.";
        benchmark::DoNotOptimize(&lens::LensDatabase::load(folder));
    }
}

void BM_findLens(benchmark::State &state)
{
    const lens::LensDatabase &db = lens::LensDatabase::load(debianFolder());
    std::string matched;
    for (auto _ : state)
        benchmark::DoNotOptimize(db.findLens("Canon EF-S", 1.613f, "Canon EF 50mm f/1.8 II", matched, true));
}

// The radial raw_lens pass alone on the Vulkan device: GPU time per picture.
void BM_rawLensRadial(benchmark::State &state)
{
    compute::RhiPtr rhi = compute::requireComputeRhi();
    if (!rhi) {
        state.SkipWithError("no compute device");
        return;
    }
    GpuDecoder gpu(rhi.get());
    const std::vector<float> p = picture(4);
    const lens::Distortion d = distortionOfModel(2);
    double seconds = 0;
    for (auto _ : state) {
        gpu.startDecode();
        compute::Image *src = gpu.texture(GpuDecoder::Format::Rgba32f, QSize(kW, kH), false);
        compute::Image *dst = gpu.texture(GpuDecoder::Format::Rgba32f, QSize(kW, kH), true);
        gpu.upload(src, p.data(), int64_t(p.size() * sizeof(float)));
        const double before = gpu.run();
        struct {
            float k[4];
            float shape[4];
            float centre[4];
            float planes[6][4];
            int32_t model[4];
        } block{};
        block.k[0] = d.k1;
        block.shape[0] = d.radius;
        block.shape[1] = d.scale;
        block.shape[2] = d.sampleStep;
        block.model[0] = d.model;
        const float one = 1.0f;
        gpu.dispatch("raw_lens",
                     {GpuDecoder::sampled(0, src), GpuDecoder::written(1, dst),
                      GpuDecoder::readBuffer(2, gpu.buffer(&one, sizeof one)),
                      GpuDecoder::uniformBlock(3, gpu.uniforms(&block, sizeof block))},
                     (kW + 15) / 16, (kH + 15) / 16);
        seconds += gpu.run() - before;
        gpu.endDecode();
    }
    state.counters["gpu_MP/s"] = double(kW) * kH / 1e6 * double(state.iterations()) / seconds;
}

} // namespace

BENCHMARK(BM_correctDistortion)
    ->ArgsProduct({{2, 5, 6}, {1, 0}})
    ->ArgNames({"model", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_measureLateralCa)
    ->ArgsProduct({{0}, {1, 0}})
    ->ArgNames({"", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_correctLateralCa)
    ->ArgsProduct({{0}, {1, 0}})
    ->ArgNames({"", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_correctVignettingOneThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_correctVignettingSpans)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_loadDebianLensFiles)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_findLens)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_rawLensRadial)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    return runGpuBenchmarks(argc, argv);
}
