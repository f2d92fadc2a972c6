// The print kernels' C++ bodies alone on a 6 MP RGBA32F picture (results in
// megapixels per second), through the worker pool at one worker and at all
// of them: the film road's print and scan with the default film and paper,
// the print under a brush stroke's dodge & burn map (stops only, with a
// grade, and read through a window as a print box reads it), and the
// digital road's print with the default and a busy RAW Edit recipe, with
// the camera-matched model, and with the default recipe and the
// camera-matched model as the RAW look takes it on a photograph's colours.
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "platform/WorkerPool.h"
#include "shaders/cpu/CpuKernel.h"

#include <QCoreApplication>
#include <QDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

FilmPack &pack()
{
    static FilmPack films(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs")));
    return films;
}

// A picture's bytes with its image record.
struct Picture {
    std::vector<float> floats;
    compute::CpuImage image;
    Picture(int width, int height, std::vector<float> values)
        : floats(std::move(values)), image{compute::PixelFormat::RGBA32F, width, height,
                                           reinterpret_cast<std::byte *>(floats.data())}
    {
        floats.resize(std::size_t(width) * std::size_t(height) * 4);
        image.data = reinterpret_cast<std::byte *>(floats.data());
    }
};

struct Buffer {
    std::vector<std::byte> bytes;
    compute::CpuBuffer buffer;
    Buffer(const void *data, std::size_t size) : bytes(size)
    {
        std::memcpy(bytes.data(), data, size);
        buffer = {bytes.data(), bytes.size()};
    }
};

// Values like the film road's negative densities (low .. high) or the
// digital road's scene exposures.
std::vector<float> field(float low, float high, bool exponential)
{
    std::vector<float> v(std::size_t(kWidth) * kHeight * 4, 1.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float *p = &v[(std::size_t(y) * kWidth + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const float t = float((x * (c + 3) + y * (5 - c)) % 997) / 996.0f;
                p[c] = exponential ? low * std::pow(high / low, t) : low + (high - low) * t;
            }
        }
    return v;
}

// Scene exposures as a photograph's mostly are: a brightness over the same
// range as the digital field's, each pixel's channels within a third of it
// (the field's channels go their own ways, into colours far more saturated).
std::vector<float> photoField()
{
    std::vector<float> v = field(0.002f, 8.0f, true);
    for (std::size_t i = 0; i < v.size(); i += 4) {
        const float level = v[i + 1];
        for (int c = 0; c < 3; c += 2) {
            const float tint = float((i / 4 * 37 + std::size_t(c) * 11) % 101) / 100.0f;
            v[i + std::size_t(c)] = level * (0.67f + 0.66f * tint);
        }
    }
    return v;
}

void bind(compute::CpuDispatch &d, int slot, compute::CpuImage &image, compute::CpuBinding::Kind kind,
          compute::Filter filter = compute::Filter::Nearest)
{
    d.bindings[std::size_t(slot)].kind = kind;
    d.bindings[std::size_t(slot)].image = &image;
    d.bindings[std::size_t(slot)].filter = filter;
}

void bind(compute::CpuDispatch &d, int slot, compute::CpuBuffer &buffer, compute::CpuBinding::Kind kind)
{
    d.bindings[std::size_t(slot)].kind = kind;
    d.bindings[std::size_t(slot)].buffer = &buffer;
}

void run(benchmark::State &state, const char *name, const compute::CpuDispatch &d)
{
    const compute::CpuKernel *kernel = compute::cpuKernel(name);
    workers::setPoolSize(int(state.range(0)));
    for (auto _ : state)
        workers::forRows(d.size.height(), [&](int first, int last) { kernel->body(d, first, last); });
    workers::setPoolSize(0);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
    state.counters["MP/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

// The dodge & burn map of a brush stroke from corner to corner, as a mask's
// map is (at most 1024 texels a side): its stops, and its grade when
// `graded`, inside the stroke; 0 elsewhere.
std::vector<float> strokeMap(int width, int height, bool graded)
{
    std::vector<float> v(std::size_t(width) * std::size_t(height) * 4, 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = (float(x) + 0.5f) / float(width), t = (float(y) + 0.5f) / float(height);
            const float away = std::fabs(u - t) / 0.2f; // from the diagonal, in stroke radii
            const float weight = std::clamp(1.5f - away, 0.0f, 1.0f);
            float *p = &v[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = weight;
            p[1] = graded ? 10.0f * weight : 0.0f;
        }
    return v;
}

enum class Mask { None, Stroke, GradedStroke, StrokeThroughAWindow };

void printAndScan(benchmark::State &state, bool scan, Mask mask = Mask::None)
{
    Recipe r;
    if (scan)
        r.scanFilm = true;
    FilmSetup s = buildFilmSetup(pack(), r, 0, kWidth, kHeight).setup;
    Picture film(kWidth, kHeight, field(0.1f, 2.4f, false));
    Picture out(kWidth, kHeight, {});
    Picture lut(int(s.toneLut.width), int(s.toneLut.height), s.toneLut.data);
    const int mapWidth = 1024, mapHeight = 1024 * kHeight / kWidth;
    Picture dodge = mask == Mask::None ? Picture(1, 1, {0, 0, 0, 0})
                                       : Picture(mapWidth, mapHeight,
                                                 strokeMap(mapWidth, mapHeight, mask == Mask::GradedStroke));
    if (mask != Mask::None)
        s.print.flags.y = 1;
    if (mask == Mask::StrokeThroughAWindow) { // as a print box of a mask's look reads its map
        s.shape.columns = {1, 0, 0, 1};
        s.shape.offsetSize = {0, 0, float(kWidth), float(kHeight)};
        s.shape.shaped = {0, 1, 0, 0};
    }
    std::vector<float> dustValue{1, 0, 0, 1};
    Picture dust(1, 1, dustValue);
    Buffer tables(s.spectra.data.data(), s.spectra.data.size() * sizeof(float));
    std::vector<float> shifts = s.toneShift.data;
    shifts.resize(std::max<std::size_t>(shifts.size(), 2), 0.0f);
    Buffer shift(shifts.data(), shifts.size() * sizeof(float));
    Buffer uniforms(&s.print, sizeof s.print);
    Buffer shape(&s.shape, sizeof s.shape);
    compute::CpuDispatch d;
    d.size = QSize(kWidth, kHeight);
    using K = compute::CpuBinding::Kind;
    bind(d, 0, film.image, K::Sampled);
    bind(d, 1, out.image, K::Image);
    bind(d, 2, lut.image, K::Sampled);
    bind(d, 3, dodge.image, K::Sampled, compute::Filter::Linear);
    bind(d, 4, tables.buffer, K::Storage);
    bind(d, 5, uniforms.buffer, K::Uniform);
    bind(d, 6, shift.buffer, K::Storage);
    bind(d, 7, shape.buffer, K::Uniform);
    bind(d, 8, dust.image, K::Sampled, compute::Filter::Linear);
    run(state, "print_and_scan", d);
}

// The camera-matched model: the matched curve's knots (here a plain power)
// and pure2's finish, with a kept gain of 0.7 or (as the default RAW look of
// the export's picture takes it) none.
void matchCamera(DigitalUniforms &u, bool kept)
{
    u.flags.z = 4;
    u.flags.w = 0;
    float *knots = &u.mapper.x; // mapper and the four spline vectors: 20 knots in a row
    for (int i = 0; i < 19; ++i)
        knots[i] = std::pow(float(i) / 18.0f, 0.85f);
    u.spline3.w = 1.2f;
    u.tone4.w = 1;                  // pure2
    u.tone4.z = kept ? 0.7f : 1.0f; // the kept gain
}

void digitalPrint(benchmark::State &state, bool busy, bool matched = false, bool photo = false,
                  bool kept = true)
{
    Recipe r;
    r.noFilm = true;
    if (busy) {
        r.toneMapper = "pure";
        r.digital = {.contrast = 35,
                     .highlights = 40,
                     .whites = 30,
                     .blacks = 25,
                     .lightness = 20,
                     .deepness = 30,
                     .wideExposure = 0.8,
                     .broadWhite = 30,
                     .deepenHighlights = 40};
    }
    FilmSetup s = buildFilmSetup(pack(), r, 0, kWidth, kHeight).setup;
    Picture exposed(kWidth, kHeight, photo ? photoField() : field(0.002f, 8.0f, true));
    Picture out(kWidth, kHeight, {});
    Picture dodge(1, 1, {0, 0, 0, 0});
    DigitalUniforms u = s.digitalUniforms;
    if (matched)
        matchCamera(u, kept);
    Buffer uniforms(&u, sizeof u);
    Buffer shape(&s.shape, sizeof s.shape);
    compute::CpuDispatch d;
    d.size = QSize(kWidth, kHeight);
    using K = compute::CpuBinding::Kind;
    bind(d, 0, exposed.image, K::Sampled);
    bind(d, 1, out.image, K::Image);
    bind(d, 2, dodge.image, K::Sampled, compute::Filter::Linear);
    bind(d, 3, uniforms.buffer, K::Uniform);
    bind(d, 4, shape.buffer, K::Uniform);
    run(state, "digital_print", d);
}

void allWorkers(benchmark::internal::Benchmark *b)
{
    b->Arg(1)->Arg(workers::poolSize())->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(printAndScan, print, false)->Apply(allWorkers);
BENCHMARK_CAPTURE(printAndScan, scan, true)->Apply(allWorkers);
BENCHMARK_CAPTURE(printAndScan, print_stroke_mask, false, Mask::Stroke)->Apply(allWorkers);
BENCHMARK_CAPTURE(printAndScan, print_graded_stroke_mask, false, Mask::GradedStroke)->Apply(allWorkers);
BENCHMARK_CAPTURE(printAndScan, print_stroke_mask_window, false, Mask::StrokeThroughAWindow)
    ->Apply(allWorkers);
BENCHMARK_CAPTURE(digitalPrint, default_recipe, false)->Apply(allWorkers);
BENCHMARK_CAPTURE(digitalPrint, busy_recipe, true)->Apply(allWorkers);
BENCHMARK_CAPTURE(digitalPrint, camera_matched, false, true)->Apply(allWorkers);
BENCHMARK_CAPTURE(digitalPrint, photo_colours, false, false, true)->Apply(allWorkers);
BENCHMARK_CAPTURE(digitalPrint, matched_photo_colours, false, true, true, false)->Apply(allWorkers);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
