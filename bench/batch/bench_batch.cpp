// The command line's batch export of ten 24-megapixel Bayer DNGs, run as the
// program itself (offscreen, as tools/run.sh runs it without a display): the
// time per picture, pictures per second and the peak resident memory and CPU
// time of the process (as /usr/bin/time reports them for it alone), beside
// Debian's dcraw_emu writing a 16-bit TIFF of the first picture in the same
// run. Arg: the worker count of the program's pool (HALVEX_WORKERS; 0 for the
// hardware thread count).

#include "bench/common/TimedRun.h"
#include "platform/Matrix3.h"
#include "raw/DngWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kPictures = 10;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Ten 6000 x 4000 Bayer DNGs, each a little different, written once.
const QStringList &fixtures()
{
    static const QStringList paths = [] {
        QStringList list;
        DngFixture f = DngFixture::bayer(6000, 4000, "RGGB");
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.1164, -0.0857, -0.3825, 1.1597, 0.2534, -0.0416, 0.1540, 0.6039};
        f.asShotNeutral = std::array<double, 3>{0.38, 1.0, 0.72};
        for (int n = 0; n < kPictures; ++n) {
            for (std::size_t i = 0; i < f.samples.size(); ++i) {
                const std::size_t x = i % 6000, y = i / 6000;
                f.samples[i] =
                    std::uint16_t(700 + (x * (5 + n) + y * 3) % 9000 + (i * 2654435761u >> 22) % 200);
            }
            const QString p = folder().filePath(QStringLiteral("bench-24mp-%1.dng").arg(n));
            f.write(p);
            list << p;
        }
        return list;
    }();
    return paths;
}

using benchtime::Timed;

// Runs a command under /usr/bin/time, whose report goes to a file of its own.
Timed timed(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    return benchtime::run(program, arguments, env, folder().filePath(QStringLiteral("time-report")));
}

void BM_ExportBatchCommand(benchmark::State &state)
{
    const QStringList files = fixtures();
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/halvex");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder().filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder().filePath(QStringLiteral("cache")));
    if (state.range(0) > 0)
        env.insert(QStringLiteral("HALVEX_WORKERS"), QString::number(state.range(0)));
    if (QStandardPaths::findExecutable(QStringLiteral("dcraw_emu")).isEmpty()) {
        state.SkipWithError("dcraw_emu is not installed (Debian's libraw-bin)");
        return;
    }
    double seconds = 0, cpu = 0, peakMB = 0, dcrawSeconds = 0, dcrawCpu = 0, dcrawPeakMB = 0;
    for (auto _ : state) {
        const Timed dcraw = timed(QStringLiteral("dcraw_emu"), {"-4", "-T", "-Z", "-", files.first()},
                                  QProcessEnvironment::systemEnvironment());
        QDir(folder().filePath(QStringLiteral("out"))).removeRecursively();
        const Timed run = timed(
            program,
            QStringList{QStringLiteral("--export-batch"), folder().filePath(QStringLiteral("out"))} + files,
            env);
        if (!dcraw.ok || !run.ok) {
            state.SkipWithError(dcraw.ok ? "the batch export failed" : "dcraw_emu failed");
            return;
        }
        seconds += run.wall;
        cpu += run.cpu;
        peakMB = std::max(peakMB, run.peakMB);
        dcrawSeconds += dcraw.wall;
        dcrawCpu += dcraw.cpu;
        dcrawPeakMB = std::max(dcrawPeakMB, dcraw.peakMB);
        state.SetIterationTime(run.wall);
    }
    const double runs = double(state.iterations());
    state.counters["secondsPerPicture"] = seconds / runs / kPictures;
    state.counters["picturesPerSecond"] = kPictures * runs / seconds;
    state.counters["cpuSecondsPerPicture"] = cpu / runs / kPictures;
    state.counters["peakMB"] = peakMB;
    state.counters["dcrawEmuSeconds"] = dcrawSeconds / runs;
    state.counters["dcrawEmuCpuSeconds"] = dcrawCpu / runs;
    state.counters["dcrawEmuPeakMB"] = dcrawPeakMB;
    state.counters["perPicturePerDcrawEmu"] = dcrawSeconds > 0 ? seconds / kPictures / dcrawSeconds : 0;
}

} // namespace

BENCHMARK(BM_ExportBatchCommand)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
