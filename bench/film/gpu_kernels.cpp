// Each finishing kernel alone over a 12-megapixel picture (the largest that
// stays RGBA32F), recorded once and run repeatedly: the time of one run,
// frame and wait included, as the graph reports it.
#include "bench/film/GpuBenchRunner.h"
#include "film/gpu/FilmGraph.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using gpubench::kHeight;
using gpubench::kWidth;

// apply_basic's tone controls, a few of them on.
struct BasicBlock {
    float4 a{0.3f, 10, 0.2f, -0.2f}, b{0.2f, 0.5f, 0.3f, 0.5f}, c{0.05f, 0.5f, 0.5f, 0.5f},
        d{0.5f, 0.2f, 0.1f, 0};
};

// Supplies the one parameter set used for apply_presence: two of the four amounts are on and two
// stay at zero.
PresenceBlock presenceBlock()
{
    PresenceBlock block; // identity matrices: the gamut search still runs in full
    block.amounts = {0.5f, 0.2f, 0, 0};
    // Each matrix is spread over three fields. The two directions have to undo each other, and the
    // identity is its own inverse, so this pair stays consistent. Changing one matrix means
    // changing the other to its inverse.
    block.rgbToLMS0 = block.lmsToRGB0 = {1, 0, 0, 0};
    block.rgbToLMS1 = block.lmsToRGB1 = {0, 1, 0, 0};
    block.rgbToLMS2 = block.lmsToRGB2 = {0, 0, 1, 0};
    return block;
}

// Splits the work in two: record() builds the inputs and the graph for one named kernel, and
// runOnce() then repeats that graph without preparing anything again.
class KernelBench : public FilmGraph {
public:
    explicit KernelBench(QRhi *device) : FilmGraph(device) {}

    // Records one dispatch of the kernel over the picture and returns the run time.
    void record(const char *kernel)
    {
        const QSize pictureSize(kWidth, kHeight);
        size = pictureSize;
        reset();
        std::vector<float> pixels(std::size_t(kWidth) * kHeight * 4);
        // The values run from 0 to 996/997, so they stay below 1. As 997 is odd, the four channels
        // fall out of step with the cycle: a channel takes each of the 997 values before the
        // pattern repeats, after 997 pixels. Alpha varies like the colours.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % 997) / 997.0f;
        compute::Image *picture = image(compute::PixelFormat::RGBA32F, pictureSize, true);
        upload(picture, pixels.data(), pixels.size() * sizeof(float));
        const QByteArray name(kernel);
        // The name picks the inputs and bindings a kernel needs. A name without a branch here
        // would record no dispatch, so a new kernel needs both a branch and a BENCHMARK_CAPTURE
        // line below.
        if (name == "apply_basic") {
            const BasicBlock basic;
            // This kernel works in place: the picture is bound for reading and writing, and no
            // output image is made.
            dispatch(kernel,
                     {compute::imageLoadStore(0, picture), compute::uniformBuffer(1, uniformsOf(basic))});
        } else if (name == "apply_presence") {
            const PresenceBlock presence = presenceBlock();
            dispatch(kernel,
                     {compute::imageLoadStore(0, picture), compute::uniformBuffer(1, uniformsOf(presence))});
        } else if (name == "apply_curves") {
            std::vector<float> table(4096 * 4);
            // Four identical ramps of 4096 entries, one after another, each from 0 to 1: entry
            // 4095 gives 1.0 and entry 4096 starts again at 0.
            for (std::size_t i = 0; i < table.size(); ++i)
                table[i] = float(i % 4096) / 4095.0f;
            const int4 modes{1, 4096, 1, 0};
            dispatch(kernel, {compute::imageLoadStore(0, picture),
                              compute::bufferLoad(1, buffer(table.data(), table.size() * 4)),
                              compute::uniformBuffer(2, uniforms(&modes, 16))});
        } else if (name == "apply_geometry") {
            // Eight of the twelve floats are given and the language sets the last four to zero.
            // The 48 passed below is the array's size in bytes, so it must follow the array's
            // length.
            const float shape[12] = {0.98f, 0.05f, -0.05f, 0.98f, 30, 10, float(kWidth), float(kHeight)};
            compute::Image *out = image(compute::PixelFormat::RGBA32F, pictureSize, true);
            dispatch(kernel, {sampled(0, picture), compute::imageStore(1, out),
                              compute::uniformBuffer(2, uniforms(shape, 48))});
        } else if (name == "histogram_rgb") {
            const int encode[16] = {1, 0, 1, 0, 1, 0, 0, 1};
            // No source data is given for the result buffer, only its size in bytes.
            dispatch(kernel, {sampled(0, picture), compute::bufferLoadStore(1, buffer(nullptr, 3072)),
                              compute::uniformBuffer(2, uniforms(encode, 64))});
        } else if (name == "encode_display") {
            const int encode[16] = {1, 0, 1, 0, 1, 0, 0, 1};
            // The one branch whose output has 8 bits per channel; the other output images are
            // RGBA32F.
            compute::Image *out = image(compute::PixelFormat::RGBA8, pictureSize, true);
            dispatch(kernel, {sampled(0, picture), compute::imageStore(1, out),
                              compute::uniformBuffer(2, uniforms(encode, 64))});
        } else if (name == "scene_drag_gain") {
            std::vector<float> cells(16 * 12 * 4);
            // Steps by four floats, so that all 192 cells hold the same four values.
            for (std::size_t i = 0; i < cells.size(); i += 4)
                cells[i] = 0.8f, cells[i + 1] = 0.1f, cells[i + 2] = -2, cells[i + 3] = 2;
            compute::Image *grid = image(compute::PixelFormat::RGBA32F, QSize(16, 12), false);
            upload(grid, cells.data(), quint32(cells.size() * sizeof(float)));
            // The 16 and 12 repeat the grid's size from above; change them together.
            const DragBlock drag{{0.3f, 16, 12, 0}};
            compute::Image *out = image(compute::PixelFormat::RGBA32F, pictureSize, true);
            // The picture fills both of the first two inputs, so a single upload serves them.
            dispatch(kernel, {sampled(0, picture), sampled(1, picture), sampled(2, grid),
                              compute::imageStore(3, out), compute::uniformBuffer(4, uniformsOf(drag))});
        }
        trim();
        // The time this run returns is dropped, which keeps the transfer of the picture out of the
        // runs measured later.
        run(); // uploads
    }

    double runOnce() { return run(); }
};

void kernel(benchmark::State &state, const char *name)
{
    gpubench::timeRecording<KernelBench>(state, name);
}

} // namespace

// The second argument only labels the benchmark in the results, while the string is what record()
// compares. Manual time makes the library report the times handed to it instead of its own clock
// around the loop.
BENCHMARK_CAPTURE(kernel, apply_basic, "apply_basic")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, apply_presence, "apply_presence")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, apply_curves, "apply_curves")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, apply_geometry, "apply_geometry")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, histogram_rgb, "histogram_rgb")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, encode_display, "encode_display")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(kernel, scene_drag_gain, "scene_drag_gain")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return gpubench::runBenchmarks(argc, argv);
}
