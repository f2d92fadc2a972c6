// The negative's and the grain's kernel bodies on the CPU, each alone over a
// 6-megapixel RGBA32F picture (larger than any cache, so rows stream from
// memory as they would at 24 MP), through the worker pool at 1 worker and at
// all workers, in megapixels per second. Blocks and tables come from the
// shipped pack's default film at 24 MP, so the grain and blur widths are the
// ones a full-size export uses.
#include "film/BuildFilmSetup.h"
#include "film/FilmKernels.h"
#include "film/FilmPack.h"
#include "platform/WorkerPool.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/blocks/GrainBlocks.h"
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <QCoreApplication>
#include <QDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times kernel bodies by name over pictures built in memory. registerAll makes a benchmark for a
// kernel name and a pixel format; runKernel then finds the body by the part of the name before the
// first slash, bind reads the whole name to fill the slots of a Dispatch, and the timed loop hands
// the rows to the body. The film setup and pictures sit in one Inputs object, built on first use
// and shared by later runs. The QCoreApplication must exist before the first bind, since the pack
// is found beside the executable.
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

using compute::CpuBinding;
using compute::CpuBuffer;
using compute::CpuDispatch;
using compute::CpuImage;
using compute::PixelFormat;

// A picture in memory, filled with values in [low, high).
struct Picture {
    // Owns the pixels that image points into. A copied Picture's image would still point at the
    // first one's bytes, so pictures are handed around by unique_ptr.
    std::vector<std::byte> bytes;
    CpuImage image;

    Picture(PixelFormat format, float low, float high, unsigned seed, int width = kWidth,
            int height = kHeight)
    {
        image = {format, width, height, nullptr};
        bytes.resize(image.rowBytes() * std::size_t(height));
        image.data = bytes.data();
        std::vector<float> row(std::size_t(width) * 4);
        // The seed alone fixes the noise, so the same seed, size and range give the same values in
        // every run. The unsigned arithmetic wraps at 32 bits, as the generator needs.
        unsigned state = seed * 2654435761u + 1u;
        for (int y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                // The top 24 bits become a fraction from 0 to just under 1, which a float holds
                // exactly: a state of 0x80000000 gives 0.5, or 1.25 in the range 0 to 2.5. Every
                // fourth value is alpha and stays 1.
                row[i] = i % 4 == 3 ? 1.0f : low + (high - low) * float(state >> 8) / 16777216.0f;
            }
            image.storeRow(y, 0, width, row.data());
        }
    }
};

// A landscape for the polariser's halo: blue sky over the upper half with
// dark trees and roofs rising into it, textured ground below. The halo's
// work gathers along the skyline, where noise would spread it everywhere.
std::unique_ptr<Picture> landscape(PixelFormat format)
{
    auto p = std::make_unique<Picture>(format, 0.0f, 1.0f, 7u);
    std::vector<float> row(std::size_t(kWidth) * 4);
    unsigned state = 12345u;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const float grain = 0.9f + 0.2f * float(state >> 8) / 16777216.0f;
            // The skyline: trees of 40 to 200 pixels across, 150 to 600 high.
            const int tree = x / 120;
            // One tree stands in each 120-pixel cell, shaped by the cell's number so that it
            // repeats on every run. For tree 1, 7919 % 450 is 269 and top is 1000 - 150 - 269 =
            // 581; 31 % 40 is 31, so it fills columns 52 to 119 of its cell.
            const int top = kHeight / 2 - 150 - (tree * 7919 % 450);
            const bool inTree = (x % 120) > 20 + (tree * 31 % 40) && y >= top;
            float *q = &row[std::size_t(x) * 4];
            const float t = float(y) / float(kHeight);
            // Row 1000 is the horizon. inTree holds below it too, so the second branch tests y
            // again and leaves the lower half to the ground.
            if (y < kHeight / 2 && !inTree) {
                q[0] = (0.10f + 0.15f * t) * grain, q[1] = (0.22f + 0.12f * t) * grain, q[2] = 0.55f * grain;
            } else if (inTree && y < kHeight / 2) {
                q[0] = 0.03f * grain, q[1] = 0.05f * grain, q[2] = 0.02f * grain;
            } else {
                q[0] = 0.20f * grain, q[1] = 0.16f * grain, q[2] = 0.10f * grain;
            }
            q[3] = 1.0f;
        }
        p->image.storeRow(y, 0, kWidth, row.data());
    }
    return p;
}

// Moving a Buffer keeps the vector's allocation, so the pointer in buffer stays valid; a copy
// would still point at the source's bytes.
struct Buffer {
    std::vector<std::byte> bytes;
    CpuBuffer buffer;

    template <class T> explicit Buffer(const std::vector<T> &values)
    {
        bytes.resize(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        buffer = {bytes.data(), bytes.size()};
    }
    template <class Block> static Buffer block(const Block &b) { return Buffer(std::vector<Block>{b}); }
};

// Everything the benchmarks read: the pack's default film and the pictures.
struct Inputs {
    FilmSetup film;
    float pitch = 0;
    // Keyed by name and format and filled on first request. Entries are not removed, so the
    // references handed out stay good for later runs.
    std::map<std::string, std::unique_ptr<Picture>> pictures;

    Inputs()
    {
        FilmPack pack(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs")));
        film = buildFilmSetup(pack, Recipe{}, 0, 6000, 4000).setup;
        // The pitch is taken for the same 6000 x 4000 as the setup; with the benchmark picture's
        // own size the grain block would mix two scales.
        pitch = pixelPitchUm(6000, 4000, film.frameLongMm, film.frameShortMm);
    }

    CpuImage &landscape(PixelFormat format)
    {
        auto &p = pictures[format == PixelFormat::RGBA16F ? "landscape/16" : "landscape/32"];
        if (!p)
            p = ::landscape(format);
        return p->image;
    }

    CpuImage &picture(const std::string &name, PixelFormat format, float low, float high)
    {
        // The lookup adds an empty entry before size() is read, so the first picture made gets
        // seed 2 and later ones seeds of their own. The range counts only when a picture is made:
        // a later call gets the existing one, so a name must keep one range throughout bind.
        auto &p = pictures[name + (format == PixelFormat::RGBA16F ? "/16" : "/32")];
        if (!p)
            p = std::make_unique<Picture>(format, low, high, unsigned(pictures.size()) + 1u);
        return p->image;
    }
};

Inputs &inputs()
{
    static Inputs all;
    return all;
}

// One dispatch's bindings, and the buffers they point to.
struct Dispatch {
    // Holds bare pointers, so the images and buffers bound here must outlive the runs; the two
    // vectors below keep those that belong to this dispatch.
    CpuDispatch d;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::vector<std::unique_ptr<CpuImage>> tables;

    Dispatch() { d.size = QSize(kWidth, kHeight); }
    void image(int slot, CpuImage &image, bool storage)
    {
        d.bindings[std::size_t(slot)].kind = storage ? CpuBinding::Kind::Image : CpuBinding::Kind::Sampled;
        d.bindings[std::size_t(slot)].image = &image;
    }
    void buffer(int slot, Buffer b, bool uniform)
    {
        // The Buffer is on the heap before its address is taken, so a push_back that reallocates
        // the vector leaves earlier bindings good.
        buffers.push_back(std::make_unique<Buffer>(std::move(b)));
        d.bindings[std::size_t(slot)].kind = uniform ? CpuBinding::Kind::Uniform : CpuBinding::Kind::Storage;
        d.bindings[std::size_t(slot)].buffer = &buffers.back()->buffer;
    }
};

std::vector<float4> blurTaps(float sigma)
{
    const std::vector<float> kernel = gaussianKernel(sigma);
    std::vector<float4> taps(kernel.size());
    for (std::size_t i = 0; i < kernel.size(); ++i)
        taps[i] = {kernel[i], kernel[i], kernel[i], 0};
    return taps;
}

// The bindings of each kernel, named as the benchmarks list them.
void bind(const std::string &kernel, Dispatch &x, PixelFormat f)
{
    // A name that matches no branch leaves the slots at their defaults. Names with variants are
    // matched by prefix and the others whole, so film_develop doesn't catch film_develop_couplers.
    Inputs &in = inputs();
    const FilmSetup &s = in.film;
    CpuImage &out = in.picture("out", f, 0, 1);
    if (kernel.rfind("film_expose", 0) == 0 || kernel == "digital_expose") {
        // A copy, so the polariser's two values don't reach the shared setup that plain
        // film_expose reads. The prefix test covers the landscape variant as well.
        FilmUniforms block = s.film;
        if (kernel.rfind("film_expose/polariser", 0) == 0)
            block.scale.y = 0.6f, block.scale.z = 0.5f;
        // The film road has a lookup table in slot 2, which pushes its two buffers on to 3 and 4;
        // digital_expose has them in 2 and 3.
        const bool filmRoad = kernel != "digital_expose";
        if (kernel == "film_expose/polariser/landscape")
            x.image(0, in.landscape(f), false);
        else
            x.image(0, in.picture("scene", f, 0.01f, 1.0f), false);
        x.image(1, out, true);
        x.buffer(filmRoad ? 3 : 2, Buffer::block(block), true);
        x.buffer(filmRoad ? 4 : 3, Buffer(std::vector<float4>(3)), false);
        if (filmRoad) {
            const int L = int(s.tcLut.width);
            // Widens the square table from three floats an entry to RGBA32F: entry 5 is read from
            // float 15 and written at byte 80. Only 12 of its 16 bytes are copied, so the fourth
            // channel keeps the 1 that Picture filled in.
            auto lut = std::make_unique<Picture>(PixelFormat::RGBA32F, 0, 1, 1, L, L);
            for (int i = 0; i < L * L; ++i)
                std::memcpy(lut->bytes.data() + std::size_t(i) * 16, s.tcLut.data.data() + std::size_t(i) * 3,
                            12);
            // This copies the image record but not the pixels, so kept holds the Picture that owns
            // them for the rest of the process.
            x.tables.push_back(std::make_unique<CpuImage>(lut->image));
            static std::vector<std::unique_ptr<Picture>> kept;
            kept.push_back(std::move(lut));
            x.image(2, *x.tables.back(), false);
        }
    } else if (kernel == "film_log") {
        x.image(0, in.picture("exposure", f, 0.0f, 8.0f), false);
        x.image(1, out, true);
    } else if (kernel == "film_develop") {
        x.image(0, in.picture("logE", f, -3.0f, 1.0f), false);
        x.image(1, out, true);
        x.buffer(2, Buffer(s.densityCurves.data), false);
        x.buffer(3, Buffer::block(s.develop), true);
    } else if (kernel == "couplers_amount") {
        x.image(0, in.picture("density", f, 0.0f, 2.5f), false);
        x.image(1, out, true);
        x.buffer(2, Buffer::block(s.couplers), true);
        x.buffer(3, Buffer::block(s.develop), true);
    } else if (kernel == "film_develop_couplers") {
        DevelopUniforms develop = s.develop;
        develop.axis.w = 0.6f; // the local amounts are read too
        x.image(0, in.picture("logE", f, -3.0f, 1.0f), false);
        x.image(1, in.picture("correction", f, -0.2f, 0.4f), false);
        x.image(2, out, true);
        x.image(3, in.picture("local", f, -0.2f, 0.4f), false);
        x.buffer(4, Buffer(s.developedCurves.data), false);
        x.buffer(5, Buffer::block(develop), true);
        x.buffer(6, Buffer(s.edgeScale.data), false);
    } else if (kernel == "scatter_mix") {
        x.image(0, in.picture("exposure", f, 0.0f, 8.0f), false);
        x.image(1, in.picture("core", f, 0.0f, 8.0f), false);
        x.image(2, in.picture("tail", f, 0.0f, 8.0f), false);
        x.image(3, out, true);
        x.buffer(4, Buffer::block(ScatterBlock{{0.2f, 0.3f, 0.4f, 0}, {0.8f, 0, 0, 0}}), true);
    } else if (kernel == "accumulate_scaled") {
        x.image(0, in.picture("tail", f, 0.0f, 8.0f), false);
        x.image(1, out, true);
        x.buffer(2, Buffer::block(AccumulateBlock{{0.3f, 0, 0, 0}, {0, 0, 0, 0}}), true);
    } else if (kernel == "halation_add") {
        x.image(0, in.picture("exposure", f, 0.0f, 8.0f), false);
        x.image(1, in.picture("tail", f, 0.0f, 8.0f), false);
        x.image(2, out, true);
        x.buffer(3, Buffer::block(HalationBlock{{0.3f, 0.1f, 0.02f, 0}, {1, 0, 0, 0}}), true);
    } else if (kernel == "film_grain_layer") {
        GrainLayerBlock block;
        block.tableTop = {s.grainTableTop[0], s.grainTableTop[1], s.grainTableTop[2], 0};
        block.scale = {in.pitch * in.pitch, float(s.grainScale * s.grainScale), float(s.grainAmount), 0};
        block.ids = {0x1234567u, 0, 1, std::uint32_t(s.grainSamples)};
        x.image(0, in.picture("density", f, 0.0f, 2.5f), false);
        x.image(1, out, true);
        x.buffer(2, Buffer::block(block), true);
        x.buffer(3, Buffer(s.selwyn.data), false);
    } else if (kernel.rfind("grain_convolve", 0) == 0) {
        // grain_convolve[_add]/<across|down>/<sigma in pixels>
        const bool add = kernel.rfind("grain_convolve_add", 0) == 0;
        const bool down = kernel.find("/down") != std::string::npos;
        // The width is what follows the last slash, so grain_convolve/down/10 gives 10; std::stof
        // throws if a new name doesn't end in a number.
        const float sigma = std::stof(kernel.substr(kernel.rfind('/') + 1));
        const std::vector<float4> taps = blurTaps(sigma);
        ConvolveBlock block;
        // The first value is the number of taps on either side of the middle one, so 13 taps give
        // 6; the second is the direction, 1 for down.
        block.params = {int(taps.size() / 2), down ? 1 : 0, 0, 0};
        x.image(0, in.picture("grain", f, -0.05f, 0.05f), false);
        // The adding form reads the density as well, which moves its output, taps and block one
        // slot on.
        if (add) {
            x.image(1, in.picture("density", f, 0.0f, 2.5f), false);
            x.image(2, out, true);
        } else {
            x.image(1, out, true);
        }
        x.buffer(add ? 3 : 2, Buffer(taps), false);
        x.buffer(add ? 4 : 3, Buffer::block(block), true);
    } else if (kernel == "grain_mirror" || kernel == "grain_even_mean") {
        x.image(0, in.picture("density", f, 0.0f, 2.5f), false);
        x.image(1, in.picture("grainy", f, 0.0f, 2.5f), false);
        x.image(2, out, true);
    } else if (kernel == "grain_restore_mean") {
        x.image(0, out, true);
        x.image(1, in.picture("density", f, 0.0f, 2.5f), false);
        x.image(2, in.picture("grainy", f, 0.0f, 2.5f), false);
    }
}

// Runs one kernel with the worker count in range(0). Filling pictures and copying tables happen in
// bind, before the loop starts the clock.
void runKernel(benchmark::State &state, const std::string &kernel, PixelFormat format)
{
    const int threads = int(state.range(0));
    // Variants share a body: film_expose/polariser/landscape looks up film_expose. Without a
    // slash, find gives npos and substr keeps the whole name.
    const std::string name = kernel.substr(0, kernel.find('/'));
    const compute::CpuKernel *body = compute::cpuKernel(name.c_str());
    if (!body) {
        state.SkipWithError("no C++ body");
        return;
    }
    Dispatch x;
    bind(kernel, x, format);
    workers::setPoolSize(threads);
    for (auto _ : state) {
        if (body->serial) // splits its own rows, as the executor leaves it to
            body->body(x.d, 0, kHeight);
        else
            workers::forRows(kHeight, [&](int first, int last) { body->body(x.d, first, last); });
    }
    workers::setPoolSize(0);
    // An iteration is 6 megapixels and kIsRate divides the total by the elapsed time: 10
    // iterations in half a second read as 120 MP/s.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void registerAll()
{
    // A new entry needs a body registered under the part before the first slash, and a branch in
    // bind that matches the full name.
    const std::vector<std::string> kernels = {"film_expose",
                                              "film_expose/polariser",
                                              "film_expose/polariser/landscape",
                                              "digital_expose",
                                              "film_log",
                                              "film_develop",
                                              "couplers_amount",
                                              "film_develop_couplers",
                                              "scatter_mix",
                                              "accumulate_scaled",
                                              "halation_add",
                                              "film_grain_layer",
                                              "grain_convolve/across/2",
                                              "grain_convolve/down/2",
                                              "grain_convolve/across/10",
                                              "grain_convolve/down/10",
                                              "grain_convolve_add/down/2",
                                              "grain_mirror",
                                              "grain_even_mean",
                                              "grain_restore_mean"};
    // Read before any run calls setPoolSize, so it is the pool's own size and not one a benchmark
    // chose.
    const int all = workers::poolSize();
    for (const PixelFormat format : {PixelFormat::RGBA32F, PixelFormat::RGBA16F}) {
        for (const std::string &kernel : kernels) {
            if (format == PixelFormat::RGBA16F && kernel == "grain_restore_mean")
                continue; // RGBA32F only
            const std::string name =
                "cpu/" + kernel + (format == PixelFormat::RGBA16F ? "/RGBA16F" : "/RGBA32F");
            // The captures are copies because the benchmark runs after this function has returned
            // and its list of names is gone.
            auto *b = benchmark::RegisterBenchmark(name.c_str(), [kernel, format](benchmark::State &state) {
                runKernel(state, kernel, format);
            });
            // Real time, since the calling thread's CPU time would miss the rows done on pool
            // threads.
            b->ArgName("workers")->Arg(1)->Arg(all)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
