// The CPU decode of a 24-megapixel Bayer DNG: opening (both roads), planning
// with and without the mosaic cache, decoding at full and preview size, and
// the whole open, plan and decode beside Debian's dcraw_emu on the same file.
// Peak memory is the process's (or dcraw_emu's) resident high-water mark.

#include "bench/common/BenchPictures.h"
#include "platform/Matrix3.h"
#include "raw/Decode.h"
#include "raw/DngWriter.h"
#include "raw/MosaicCache.h"
#include "raw/RawRoads.h"

#include "platform/MemoryStatus.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

const std::string &fixture()
{
    static QTemporaryDir dir;
    static const std::string path = [] {
        DngFixture f = DngFixture::bayer(6000, 4000, "RGGB");
        for (size_t i = 0; i < f.samples.size(); ++i)
            f.samples[i] = uint16_t(600 + (i * 2654435761u >> 20) % 9000);
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.0907, -0.0882, -0.43, 1.2184, 0.2378, -0.0819, 0.1944, 0.5931};
        f.asShotNeutral = std::array<double, 3>{0.4, 1.0, 0.6};
        const QString p = dir.filePath("bench-24mp.dng");
        f.write(p);
        return p.toStdString();
    }();
    return path;
}

// Starts the resident high-water mark afresh, so that a benchmark's peak is
// its own (Linux keeps one mark per process).
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void reportPeakMemory(benchmark::State &state)
{
    state.counters["peakMB"] = double(memstatus::processMemory().peakResidentBytes) / 1048576.0;
}

// A new modification time makes the next open miss the mosaic cache, as the
// first open of a file does.
void touchFixture()
{
    static int step = 0;
    std::filesystem::last_write_time(fixture(), std::filesystem::file_time_type::clock::now() +
                                                    std::chrono::seconds(++step));
}

void BM_ReadWithLibRaw(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readWithLibRaw(fixture()).samples.data());
}

void BM_PlanCached(benchmark::State &state)
{
    DecodeOptions options;
    options.decoder = "libraw";
    options.whiteBalance = "as-shot";
    openMosaic(fixture(), options);
    for (auto _ : state)
        benchmark::DoNotOptimize(planDecode(fixture(), options).mosaic.data());
}

void BM_DecodeFull(benchmark::State &state)
{
    DecodeOptions options;
    options.decoder = "libraw";
    options.whiteBalance = "as-shot";
    options.previewSize = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        DecodePlan plan = planDecode(fixture(), options);
        state.ResumeTiming();
        benchmark::DoNotOptimize(decodePlan(std::move(plan)).pixels.data());
    }
}

// Open (first time, past the cache), plan and decode at full size: what a
// user waits for when a RAW file is opened. Argument 1 leaves out the detail
// steps (false colour, colour noise, capture sharpening), which dcraw_emu
// below does not do either.
void BM_DecodeWhole(benchmark::State &state)
{
    DecodeOptions options;
    options.decoder = "libraw";
    options.whiteBalance = "as-shot";
    if (state.range(0) == 1) {
        options.removeFalseColour = false;
        options.reduceColourNoise = false;
        options.sharpenCapture = false;
    }
    fixture();
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        touchFixture();
        state.ResumeTiming();
        benchmark::DoNotOptimize(decodePlan(planDecode(fixture(), options)).pixels.data());
    }
    reportPeakMemory(state);
}

// The plan and decode the window runs when it opens a new picture of the
// scripted runs' DNG (opposed highlights with the pure tone mapper, RCD, the
// default colour noise, a preview with the full size kept): the passes
// behind "open-time=". HALVEX_TIMING prints each pass.
void BM_DecodeAsOpened(benchmark::State &state)
{
    static QTemporaryDir dir;
    static const std::string path = [] {
        const QString p = dir.filePath("bench-24mp.dng");
        benchpictures::writeBayer24Mp(p);
        return p.toStdString();
    }();
    DecodeOptions options;
    options.decoder = "libraw";
    options.whiteBalance = "as-shot";
    options.highlights = "opposed";
    options.plainToneMapper = true;
    options.demosaic = "rcd";
    options.previewSize = 2048;
    openMosaic(path, options);
    for (auto _ : state) {
        FullSizeRows fullSize;
        benchmark::DoNotOptimize(decodePlan(planDecode(path, options), &fullSize).pixels.data());
    }
}

// Debian's LibRaw sample program on the same file, for scale: 16-bit linear
// TIFF to a null sink (-Z -), the full decode a user compares us with.
void BM_DcrawEmu(benchmark::State &state)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dcraw_emu"));
    if (program.isEmpty()) {
        state.SkipWithError("dcraw_emu is not installed (Debian's libraw-bin)");
        return;
    }
    const QStringList arguments = {QStringLiteral("-4"), QStringLiteral("-T"), QStringLiteral("-Z"),
                                   QStringLiteral("-"), QString::fromStdString(fixture())};
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("dcraw_emu failed");
            return;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_DecodeAsOpened)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DcrawEmu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ReadWithLibRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanCached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeFull)->Arg(0)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
