// The finishing and effects kernels' C++ bodies, each alone over a 4000 x 3000
// RGBA32F picture, with one worker and with eight (the row bands the CPU
// executor hands out). Items are pixels: the rate is in pixels per second.
#include "film/FilmKernels.h"
#include "platform/WorkerPool.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times one kernel body per benchmark on made-up bindings, so that no GPU and no real picture is
// needed. The macros at the end register each kernel by name; perPixel and blur pass that name to
// runKernel, which builds a Setup once, looks the body up and times only the calls to it. The
// Setup owns the pictures and buffers that its dispatch points at, so it must outlive the loop.
// Its contents are not rebuilt between iterations. The worker pool's size is shared by the whole
// process, so runKernel sets it first and puts it back to 0 at the end.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using compute::CpuBinding;
using compute::PixelFormat;

// Pixels and the view that points into them. The bytes are declared first because members are
// initialised in that order and the image takes their address; a plain copy would still point at
// the first one's bytes.
struct Picture {
    std::vector<std::byte> bytes;
    compute::CpuImage image;

    // Fills the picture with repeatable noise from 0 up to, but not including, the scale, so that
    // runs with the same seed see the same input.
    Picture(PixelFormat format, int width, int height, float scale, unsigned seed)
        : bytes(std::size_t(width) * std::size_t(height) * std::size_t(compute::bytesPerPixel(format))),
          image{format, width, height, bytes.data()}
    {
        std::vector<float> row(std::size_t(width) * 4);
        unsigned state = seed;
        for (int y = 0; y < height; ++y) {
            for (float &v : row) {
                // Unsigned arithmetic wraps at 32 bits, which this generator relies on.
                state = state * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly, so the quotient stays below 1. From seed 1
                // the first state is 1015568748, which gives 3967065 / 16777216 = 0.236, or 0.355
                // at scale 1.5.
                v = scale * float(state >> 8) / float(1 << 24);
            }
            image.storeRow(y, 0, width, row.data());
        }
    }
};

// Holds its own copy of the data, so setupFor and runKernel can pass tables and blocks that are
// locals.
struct Buffer {
    std::vector<std::byte> bytes;
    compute::CpuBuffer buffer;

    Buffer(const void *data, std::size_t size) : bytes(size), buffer{bytes.data(), size}
    {
        std::memcpy(bytes.data(), data, size);
    }
};

// One dispatch's bindings and everything they point at.
struct Setup {
    compute::CpuDispatch dispatch;
    // Held by pointer because the bindings keep raw addresses: the vector may grow and move its
    // elements, but each Picture stays where it is.
    std::vector<std::unique_ptr<Picture>> pictures;
    std::vector<std::unique_ptr<Buffer>> buffers;

    Setup() { dispatch.size = QSize(kWidth, kHeight); }

    void picture(int slot, CpuBinding::Kind kind, float scale = 1.5f, unsigned seed = 1,
                 PixelFormat format = PixelFormat::RGBA32F, int width = kWidth, int height = kHeight)
    {
        pictures.push_back(std::make_unique<Picture>(format, width, height, scale, seed));
        CpuBinding &b = dispatch.bindings.at(std::size_t(slot));
        b.kind = kind;
        b.image = &pictures.back()->image;
    }
    void sampled(int slot, float scale = 1.5f, unsigned seed = 1)
    {
        picture(slot, CpuBinding::Kind::Sampled, scale, seed);
    }
    void image(int slot, PixelFormat format = PixelFormat::RGBA32F)
    {
        picture(slot, CpuBinding::Kind::Image, 1.5f, 2, format);
    }
    void buffer(int slot, CpuBinding::Kind kind, const void *data, std::size_t size)
    {
        buffers.push_back(std::make_unique<Buffer>(data, size));
        CpuBinding &b = dispatch.bindings.at(std::size_t(slot));
        b.kind = kind;
        b.buffer = &buffers.back()->buffer;
    }
    // The block is copied byte by byte, so it has to be a plain type with the layout the kernel
    // expects.
    template <class Block> void uniform(int slot, const Block &block)
    {
        buffer(slot, CpuBinding::Kind::Uniform, &block, sizeof block);
    }
};

// Slots, formats and blocks have to agree with what the named kernel reads. An unlisted name gets
// a Setup with no bindings.
std::unique_ptr<Setup> setupFor(const std::string &name)
{
    auto s = std::make_unique<Setup>();
    if (name == "apply_basic") {
        s->image(0);
        Basic b;
        b.a = {0.3f, 25, 0.4f, -0.3f};
        b.b = {-0.4f, 0.2f, 0.5f, 0.7f};
        b.c = {0.05f, 0.3f, 0.4f, 0.6f};
        b.d = {-0.6f, -0.3f, 0.2f, 0};
        s->uniform(1, b);
    } else if (name == "apply_presence") {
        s->image(0);
        PresenceBlock p;
        p.amounts = {0.7f, -0.4f, 0, 0};
        // Each of these holds a matrix column, not a row: the first entries of the three add up to
        // 1 (0.4122 + 0.5363 + 0.0514), so white gives equal LMS values.
        p.rgbToLMS0 = {0.4122214708f, 0.2119034982f, 0.0883024619f, 0};
        p.rgbToLMS1 = {0.5363325363f, 0.6806995451f, 0.2817188376f, 0};
        p.rgbToLMS2 = {0.0514459929f, 0.1073969566f, 0.6299787005f, 0};
        p.lmsToRGB0 = {4.0767416621f, -1.2684380046f, -0.0041960863f, 0};
        p.lmsToRGB1 = {-3.3077115913f, 2.6097574011f, -0.7034186147f, 0};
        p.lmsToRGB2 = {0.2309699292f, -0.3413193965f, 1.7076147010f, 0};
        s->uniform(1, p);
    } else if (name == "apply_curves") {
        s->image(0);
        // Four curves of 4096 entries, one after the other; the remainder below restarts x at 0
        // for each. The wave keeps the ends at 0 and 1 and the curve rising, with about 0.35 at x
        // = 0.25.
        std::vector<float> table(4 * 4096);
        for (std::size_t i = 0; i < table.size(); ++i) {
            const float x = float(i % 4096) / 4095.0f;
            table[i] = x + 0.1f * std::sin(6.2831853f * x);
        }
        s->buffer(1, CpuBinding::Kind::Storage, table.data(), table.size() * sizeof(float));
        s->uniform(2, CurvesBlock{{1, 4096, 1, 0}});
    } else if (name == "apply_geometry") {
        s->sampled(0);
        s->image(1);
        Shape shape;
        shape.columns = {0.98f, 0.17f, -0.17f, 0.98f}; // turned 10 degrees
        shape.offsetSize = {300.3f, -500.7f, float(kWidth), float(kHeight)};
        s->uniform(2, shape);
    } else if (name == "histogram_rgb") {
        s->sampled(0);
        std::vector<std::uint32_t> bins(768, 0);
        s->buffer(1, CpuBinding::Kind::Storage, bins.data(), bins.size() * 4);
        Encode e;
        e.modes = {1, 0, 0, 0};
        s->uniform(2, e);
    } else if (name == "encode_display") {
        s->sampled(0);
        s->image(1, PixelFormat::RGBA8);
        Encode e;
        e.modes = {1, 0, 1, 0};
        s->uniform(2, e);
    } else if (name == "scene_drag_gain") {
        s->sampled(0);
        s->sampled(1, 1.0f, 3);
        // The small picture's 64 x 48 is repeated in the DragBlock below; change both together.
        s->picture(2, CpuBinding::Kind::Sampled, 1.0f, 4, PixelFormat::RGBA32F, 64, 48);
        s->image(3);
        s->uniform(4, DragBlock{{0.4f, 64, 48, 0}});
    } else if (name == "effects_bloom_select" || name == "effects_glow_select" ||
               name == "effects_halation_select") {
        s->sampled(0);
        s->image(1);
        s->uniform(2, EffectBlock{{0.3f, 0.8f, 0, 0}, {1, 0.3f, 0.05f, 0}, {}});
    } else if (name == "effects_bloom_composite") {
        s->sampled(0);
        s->sampled(1, 1.0f, 3);
        s->image(2);
        s->uniform(3, EffectBlock{{0.5f, 0, 0, 0}, {}, {1, 0, 0, 0}});
    } else if (name == "effects_light_combine") {
        for (int i = 0; i < 4; ++i)
            s->sampled(i, 1.0f, unsigned(i + 3));
        s->image(4);
        s->uniform(5, EffectBlock{{0.5f, 0.6f, 0.2f, 0.8f}, {}, {1, 1, 1, 0}});
    }
    return s;
}

// grain: rows per band as the executor hands them out (16, its default), or
// 0 for one band per worker.
void runKernel(benchmark::State &state, const std::string &name, int direction = 0, float sigma = 0,
               int grain = 16)
{
    const int threads = int(state.range(0));
    workers::setPoolSize(threads);
    std::unique_ptr<Setup> s;
    // The blur is set up here because its weights depend on sigma, which setupFor does not
    // receive.
    if (name == "effects_blur") {
        s = std::make_unique<Setup>();
        s->sampled(0);
        s->image(1);
        const std::vector<float> weights = gaussianKernel(sigma);
        s->buffer(2, CpuBinding::Kind::Storage, weights.data(), weights.size() * sizeof(float));
        // Halving an odd count of weights rounds down to the reach on either side: 181 weights
        // give 90.
        s->uniform(3, BlurBlock{{int(weights.size() / 2), direction, 0, 0}});
    } else {
        s = setupFor(name);
    }
    const compute::CpuKernel *kernel = compute::cpuKernel(name.c_str());
    if (!kernel) {
        state.SkipWithError("no C++ body");
        return;
    }
    const compute::CpuDispatch &d = s->dispatch;
    for (auto _ : state) {
        // A serial body gets all the rows in one call, whatever the thread count. Others run on
        // several bands at once; with grain 0 the division rounds up, so 8 threads get bands of
        // 375 rows and one thread gets all 3000.
        if (kernel->serial)
            kernel->body(d, 0, kHeight);
        else
            workers::forRows(
                kHeight, [&](int first, int last) { kernel->body(d, first, last); }, threads,
                grain > 0 ? grain : (kHeight + threads - 1) / threads);
    }
    // Widened before multiplying: at 12 million pixels a pass, a 32-bit product would overflow
    // from 179 iterations on.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kWidth * kHeight);
    workers::setPoolSize(0);
}

void perPixel(benchmark::State &state, const char *name)
{
    runKernel(state, name);
}

void blur(benchmark::State &state, int direction, float sigma, int grain)
{
    runKernel(state, "effects_blur", direction, sigma, grain);
}

} // namespace

// The name serves both as the benchmark's label and, as a string, as the key for the kernel
// lookup, so a misspelt one compiles and only reports an error when run. Real time is measured
// because the work is spread over other threads.
#define HALVEX_PER_PIXEL(name)                                                                               \
    BENCHMARK_CAPTURE(perPixel, name, #name)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
HALVEX_PER_PIXEL(apply_basic)
HALVEX_PER_PIXEL(apply_presence)
HALVEX_PER_PIXEL(apply_curves)
HALVEX_PER_PIXEL(apply_geometry)
HALVEX_PER_PIXEL(histogram_rgb)
HALVEX_PER_PIXEL(encode_display)
HALVEX_PER_PIXEL(scene_drag_gain)
HALVEX_PER_PIXEL(effects_bloom_select)
HALVEX_PER_PIXEL(effects_glow_select)
HALVEX_PER_PIXEL(effects_halation_select)
HALVEX_PER_PIXEL(effects_bloom_composite)
HALVEX_PER_PIXEL(effects_light_combine)
// The blurs split their own rows (bands down a few times the reach tall).
#define HALVEX_BLUR(name, direction, sigma, grain)                                                           \
    BENCHMARK_CAPTURE(blur, name, direction, sigma, grain)                                                   \
        ->Arg(1)                                                                                             \
        ->Arg(8)                                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->UseRealTime();
HALVEX_BLUR(across_sigma_30, 0, 30.0f, 16)
HALVEX_BLUR(down_sigma_30, 1, 30.0f, 16)
HALVEX_BLUR(across_sigma_150, 0, 150.0f, 16)
HALVEX_BLUR(down_sigma_150, 1, 150.0f, 16)

BENCHMARK_MAIN();
