// The export of a 24-megapixel Bayer DNG to JPEG through the default film
// look, beside Debian's dcraw_emu decoding the same file to a 16-bit TIFF in
// the same run; and the interactive render of a 1024-pixel picture after a
// slider change, at full and at half resolution, on all workers and on one.
// Peak memory is the resident high-water mark of the export (or dcraw_emu).

#include "bench/common/BenchPictures.h"
#include "bench/common/GpuBenchMain.h"
#include "engine/RenderEngine.h"
#include "engine/RenderEngineProbe.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"
#include "platform/MemoryStatus.h"
#include "platform/WorkerPool.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A 6000 x 4000 Bayer DNG with a gentle scene, written once.
const QString &fixture()
{
    static const QString path = [] {
        const QString p = folder().filePath("bench-24mp.dng");
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    return path;
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void withWorkers(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
}

// Debian's LibRaw sample program on the same file: 16-bit TIFF to a null sink.
void BM_DcrawEmu(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dcraw_emu"));
    if (program.isEmpty()) {
        state.SkipWithError("dcraw_emu is not installed (Debian's libraw-bin)");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, {QStringLiteral("-4"), QStringLiteral("-T"), QStringLiteral("-Z"),
                                QStringLiteral("-"), fixture()});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("dcraw_emu failed");
            return;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
}

// The whole export: decode at full size, scene, film and print, JPEG with metadata.
void BM_ExportJpeg(benchmark::State &state)
{
    withWorkers(state);
    fixture();
    RenderEngine engine(makeAppData());
    engine.ensureGpu();
    DecodeKey key;
    key.path = fixture();
    ExportOptions options;
    options.format = 1;
    const QString target = folder().filePath("export.jpg");
    resetPeakMemory();
    for (auto _ : state)
        engine.exportTo(Recipe{}, key, target, options);
    state.counters["peakMB"] = double(memstatus::processMemory().peakResidentBytes) / 1048576.0;
    workers::setPoolSize(0);
}

// A 1024 x 683 picture rendered after its exposure moved: the render the
// editor waits for after a slider change. Arg 1: 1 for the half-resolution road
// (a 2048 x 1366 picture while dragging).
void BM_RenderAfterSlider(benchmark::State &state)
{
    withWorkers(state);
    const bool half = state.range(1) != 0;
    const int w = half ? 2048 : 1024, h = half ? 1366 : 683;
    DecodedPicture picture = benchpictures::rampPicture(w, h);
    RenderEngine engine(makeAppData());
    const int number = engine.load(picture, QStringLiteral("slider.png")).number;
    RenderEngineProbe::printer(engine).dragging = half;
    Recipe recipe;
    engine.render(recipe, number, false, std::nullopt, 0, QByteArray(), false);
    int step = 0;
    QString timing;
    for (auto _ : state) {
        recipe.exposureEV = (++step % 2) ? 0.3 : 0.0;
        const std::optional<RenderResult> shown =
            engine.render(recipe, number, false, std::nullopt, 0, QByteArray(), false);
        if (shown)
            timing = shown->timing;
    }
    state.SetLabel(timing.toStdString());
    workers::setPoolSize(0);
}

} // namespace

BENCHMARK(BM_DcrawEmu)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportJpeg)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RenderAfterSlider)
    ->Args({8, 0})
    ->Args({1, 0})
    ->Args({8, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return runGpuBenchmarks(argc, argv);
}
