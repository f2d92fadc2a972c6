// Each finishing kernel alone over a 12-megapixel picture (the largest that
// stays RGBA32F), recorded once and run repeatedly: the time of one run,
// frame and wait included, as the graph reports it.
#include "bench/film/GpuBenchRunner.h"
#include "film/gpu/GpuGraph.h"
#include "shaders/blocks/FinishBlocks.h"
#include "platform/ComputeDevice.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using gpubench::kHeight;
using gpubench::kWidth;
constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

// apply_basic's tone controls, a few of them on.
struct BasicBlock {
    float4 a{0.3f, 10, 0.2f, -0.2f}, b{0.2f, 0.5f, 0.3f, 0.5f}, c{0.05f, 0.5f, 0.5f, 0.5f},
        d{0.5f, 0.2f, 0.1f, 0};
};

PresenceBlock presenceBlock()
{
    PresenceBlock block; // identity matrices: the gamut search still runs in full
    block.amounts = {0.5f, 0.2f, 0, 0};
    block.rgbToLMS0 = block.lmsToRGB0 = {1, 0, 0, 0};
    block.rgbToLMS1 = block.lmsToRGB1 = {0, 1, 0, 0};
    block.rgbToLMS2 = block.lmsToRGB2 = {0, 0, 1, 0};
    return block;
}

class KernelBench : public GpuGraph {
public:
    explicit KernelBench(QRhi *device) : GpuGraph(device) {}

    // Records one dispatch of the kernel over the picture and returns the run time.
    void record(const char *kernel)
    {
        const QSize pictureSize(kWidth, kHeight);
        size = pictureSize;
        reset();
        std::vector<float> pixels(std::size_t(kWidth) * kHeight * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = float(i % 997) / 997.0f;
        QRhiTexture *picture = texture(QRhiTexture::RGBA32F, pictureSize, true);
        upload(picture, pixels.data(), quint32(pixels.size() * sizeof(float)));
        const QByteArray name(kernel);
        if (name == "apply_basic") {
            const BasicBlock basic;
            dispatch(kernel, {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, picture, 0),
                              QRhiShaderResourceBinding::uniformBuffer(1, kCompute, uniformsOf(basic))});
        } else if (name == "apply_presence") {
            const PresenceBlock presence = presenceBlock();
            dispatch(kernel, {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, picture, 0),
                              QRhiShaderResourceBinding::uniformBuffer(1, kCompute, uniformsOf(presence))});
        } else if (name == "apply_curves") {
            std::vector<float> table(4096 * 4);
            for (std::size_t i = 0; i < table.size(); ++i)
                table[i] = float(i % 4096) / 4095.0f;
            const int4 modes{1, 4096, 1, 0};
            dispatch(kernel, {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, picture, 0),
                              QRhiShaderResourceBinding::bufferLoad(1, kCompute,
                                                                    buffer(table.data(), table.size() * 4)),
                              QRhiShaderResourceBinding::uniformBuffer(2, kCompute, uniforms(&modes, 16))});
        } else if (name == "apply_geometry") {
            const float shape[12] = {0.98f, 0.05f, -0.05f, 0.98f, 30, 10, float(kWidth), float(kHeight)};
            QRhiTexture *out = texture(QRhiTexture::RGBA32F, pictureSize, true);
            dispatch(kernel, {sampled(0, picture), QRhiShaderResourceBinding::imageStore(1, kCompute, out, 0),
                              QRhiShaderResourceBinding::uniformBuffer(2, kCompute, uniforms(shape, 48))});
        } else if (name == "histogram_rgb") {
            const int encode[16] = {1, 0, 1, 0, 1, 0, 0, 1};
            dispatch(kernel, {sampled(0, picture),
                              QRhiShaderResourceBinding::bufferLoadStore(1, kCompute, buffer(nullptr, 3072)),
                              QRhiShaderResourceBinding::uniformBuffer(2, kCompute, uniforms(encode, 64))});
        } else if (name == "encode_display") {
            const int encode[16] = {1, 0, 1, 0, 1, 0, 0, 1};
            QRhiTexture *out = texture(QRhiTexture::RGBA8, pictureSize, true);
            dispatch(kernel, {sampled(0, picture), QRhiShaderResourceBinding::imageStore(1, kCompute, out, 0),
                              QRhiShaderResourceBinding::uniformBuffer(2, kCompute, uniforms(encode, 64))});
        } else if (name == "scene_drag_gain") {
            std::vector<float> cells(16 * 12 * 4);
            for (std::size_t i = 0; i < cells.size(); i += 4)
                cells[i] = 0.8f, cells[i + 1] = 0.1f, cells[i + 2] = -2, cells[i + 3] = 2;
            QRhiTexture *grid = texture(QRhiTexture::RGBA32F, QSize(16, 12), false);
            upload(grid, cells.data(), quint32(cells.size() * sizeof(float)));
            const DragBlock drag{{0.3f, 16, 12, 0}};
            QRhiTexture *out = texture(QRhiTexture::RGBA32F, pictureSize, true);
            dispatch(kernel, {sampled(0, picture), sampled(1, picture), sampled(2, grid),
                              QRhiShaderResourceBinding::imageStore(3, kCompute, out, 0),
                              QRhiShaderResourceBinding::uniformBuffer(4, kCompute, uniformsOf(drag))});
        }
        trim();
        run(); // uploads
    }

    double runOnce() { return run(); }
};

void kernel(benchmark::State &state, const char *name)
{
    gpubench::timeRecording<KernelBench>(state, name);
}

} // namespace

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
