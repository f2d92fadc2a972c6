// The command line's batch export of ten 24-megapixel Bayer DNGs, run as the
// program itself (offscreen, as tools/run.sh runs it without a display): the
// time per picture, pictures per second and the peak resident memory of the
// process. Arg: the worker count of the program's pool (HALVEX_WORKERS; 0 for
// the hardware thread count).

#include "platform/Matrix3.h"
#include "raw/DngWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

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
    double seconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        QDir(folder().filePath(QStringLiteral("out"))).removeRecursively();
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        process.start(
            program,
            QStringList{QStringLiteral("--export-batch"), folder().filePath(QStringLiteral("out"))} + files);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError("the batch export failed");
            return;
        }
        seconds += double(clock.nsecsElapsed()) / 1e9;
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        peakKb = std::max(peakKb, long(usage.ru_maxrss));
    }
    const double runs = double(state.iterations());
    state.counters["secondsPerPicture"] = seconds / runs / kPictures;
    state.counters["picturesPerSecond"] = kPictures * runs / seconds;
    state.counters["peakMB"] = double(peakKb) / 1024.0;
}

} // namespace

// One worker first: the peak is the largest of all runs so far.
BENCHMARK(BM_ExportBatchCommand)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
