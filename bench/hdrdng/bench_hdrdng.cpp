// Five 24 MP frames merged to the DNG: alignment, gains, the merge with
// deghosting and the clip map, the suggested tone and the write. The stand-in
// decode makes each frame from a seeded scene; its time is taken out.

#include "engine/render/HdrMergeDng.h"
#include "platform/MemoryStatus.h"
#include "platform/WorkerPool.h"
#include "raw/DecodedPicture.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kFrames = 5;

float scene(int x, int y)
{
    const std::uint32_t h = std::uint32_t(x / 7) * 73856093u ^ std::uint32_t(y / 5) * 19349663u;
    const float texture = float(h % 1000) / 1000.0f;
    const float light = 0.05f + 0.5f * float(x) / kWidth + 0.3f * float(y) / kHeight;
    return light * (0.6f + 0.4f * texture) * ((x / 400 + y / 300) % 5 == 0 ? 6.0f : 1.0f);
}

DecodedPicture frameOf(int index)
{
    const double ev = index - 2;
    const int dx = (index * 3) % 7 - 3, dy = (index * 5) % 9 - 4;
    DecodedPicture p;
    p.width = kWidth;
    p.height = kHeight;
    p.channels = 4;
    p.pixels.resize(std::size_t(kWidth) * kHeight * 4);
    const float scale = float(std::exp2(ev));
    workers::forRows(kHeight, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float v = std::min(
                    1.0f,
                    scene(std::clamp(x - dx, 0, kWidth - 1), std::clamp(y - dy, 0, kHeight - 1)) * scale);
                float *px = &p.pixels[(std::size_t(y) * kWidth + x) * 4];
                px[0] = v;
                px[1] = v * 0.95f;
                px[2] = v * 0.9f;
                px[3] = 1;
            }
    });
    p.mosaic.shutter = float(std::exp2(ev) / 100.0);
    p.mosaic.aperture = 1;
    p.mosaic.iso = 100;
    return p;
}

void BM_MergeFiveFramesToDng(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    QTemporaryDir dir;
    std::vector<DecodeKey> keys(kFrames);
    for (int i = 0; i < kFrames; ++i)
        keys[std::size_t(i)].path = QStringLiteral("frame%1.dng").arg(i);
    for (auto _ : state) {
        double decodeSeconds = 0;
        hdrdng::Services services;
        services.decode = [&](const DecodeKey &key) {
            const auto start = std::chrono::steady_clock::now();
            DecodedPicture p = frameOf(key.path.mid(5, 1).toInt());
            decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return p;
        };
        services.decodeOptions = [](const DecodeKey &) { return DecodeOptions{}; };
        hdrdng::Options options;
        options.deghost = 2;
        options.edges = 0.5;
        options.darkBlend = 0.3;
        const auto start = std::chrono::steady_clock::now();
        hdrdng::writeHdrDng(services, keys, options, dir.filePath("bench-HDR.dng"));
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(total - decodeSeconds);
    }
    state.counters["peak_MB"] = double(memstatus::processMemory().peakResidentBytes) / 1e6;
    workers::setPoolSize(0);
}
BENCHMARK(BM_MergeFiveFramesToDng)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
