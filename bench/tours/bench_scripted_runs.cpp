// The program's own scripted runs on a 24-megapixel Bayer DNG, each in a real
// window under Xvfb with folders of its own, as a user would start them:
// - the full-resolution JPEG export (the engine's "export: written" time, the
//   program's start to exit, its CPU time and peak memory), beside Debian's
//   dcraw_emu writing a 16-bit TIFF of the same file in the same run;
// - the drag benchmark ("--bench 40" with HALVEX_BENCH_DRAG) on the exposure,
//   clarity and temperature sliders: the median and slowest render of the
//   1024-pixel preview, exposure and temperature also on the film road;
// - "--zoom 2.25" with five detail edits: the full-quality render after the
//   zoom and after each edit;
// - "open-time=" of a second copy of the DNG;
// - the command line's "--export-batch" (1200 pixels, JPEG quality 95) of the
//   DNG on the digital road (the new-picture defaults) and on the film road
//   (an edits file beside a third copy), offscreen as a batch job runs, from
//   start to exit beside dcraw_emu;
// - the "window shown" time of a start with HALVEX_STARTUP_TIMES.
// Arg: 1 runs the program on one core with one worker, else on every core
// this benchmark may use. The program and dcraw_emu run under /usr/bin/time,
// whose report gives the peak memory and CPU time of that process alone.

#include "ProgramRun.h"
#include "bench/common/BenchPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sched.h>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

constexpr int kFilmCopy = 2;

// The edits file that puts the third copy on the film road: the recipe's
// film and print stocks, grain off as in the issue's figures.
void writeFilmEdits(const QString &picture)
{
    QFile edits(picture + ".halvex");
    if (edits.open(QIODevice::WriteOnly | QIODevice::Truncate))
        edits.write(R"({"recipe": {"noFilm": false, "filmStock": "kodak_portra_400",)"
                    R"( "printStock": "kodak_portra_endura", "grainEnabled": false}})");
}

// The 24 MP DNG and two copies of it, written once; the third copy keeps
// the film road's edits file.
const QString &fixture(int copy = 0)
{
    static const QStringList paths = [] {
        const QString first = folder().filePath("pictures/bench-24mp.dng");
        const QString second = folder().filePath("pictures/bench-24mp-copy.dng");
        const QString film = folder().filePath("pictures/bench-24mp-film.dng");
        QDir().mkpath(folder().filePath("pictures"));
        benchpictures::writeBayer24Mp(first);
        QFile::copy(first, second);
        QFile::copy(first, film);
        writeFilmEdits(film);
        return QStringList{first, second, film};
    }();
    return paths[copy];
}

// The first core this benchmark may use.
int firstAllowedCore()
{
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    return core;
}

struct Measured {
    bool ok = false;
    QString out;
    QString err;     // the program's own lines, without the time report
    double wall = 0; // seconds, as /usr/bin/time saw them
    double cpu = 0;  // user plus system seconds
    double peakMB = 0;
};

// Reads the report of "/usr/bin/time -v" out of a process's standard error.
void readTimeReport(Measured &m)
{
    const qsizetype at = m.err.lastIndexOf(QLatin1String("\tCommand being timed:"));
    if (at < 0)
        return;
    const QString report = m.err.mid(at);
    m.err.truncate(at);
    const auto number = [&report](const char *pattern) {
        const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern)).match(report);
        return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    };
    m.cpu = number("User time \\(seconds\\): ([\\d.]+)") + number("System time \\(seconds\\): ([\\d.]+)");
    m.peakMB = number("Maximum resident set size \\(kbytes\\): (\\d+)") / 1024.0;
    const QRegularExpressionMatch wall =
        QRegularExpression(QStringLiteral("Elapsed \\(wall clock\\) time \\(h:mm:ss or m:ss\\): "
                                          "(?:(\\d+):)?(\\d+):([\\d.]+)"))
            .match(report);
    if (wall.hasMatch())
        m.wall = wall.captured(1).toDouble() * 3600 + wall.captured(2).toDouble() * 60 +
                 wall.captured(3).toDouble();
}

// One run of the program in a window of its own (offscreen, as a batch job
// runs without a display, when not window), the script and switches in env;
// on one core with one worker when oneCore.
Measured runProgram(const QStringList &arguments, const QMap<QString, QString> &switches, bool oneCore,
                    bool window = true)
{
    // Every run starts from the picture as written: no edits file beside it
    // from an earlier run, and the film copy with only its own edits.
    for (int copy : {0, 1})
        QFile::remove(fixture(copy) + ".halvex");
    writeFilmEdits(fixture(kFilmCopy));
    QTemporaryDir home;
    programrun::Options sandbox;
    sandbox.window = window;
    sandbox.env = switches;
    if (!sandbox.env.contains("HALVEX_TEST_KEYS"))
        sandbox.env.insert("HALVEX_TEST_KEYS", ""); // no tours, no update check
    if (oneCore)
        sandbox.env.insert("HALVEX_WORKERS", "1");
    QProcessEnvironment env = programrun::environment(home.path(), sandbox);
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("halvex");
    QStringList command{"/usr/bin/time", "-v", program};
    if (window)
        command = QStringList{"xvfb-run", "-a", "-s", "-screen 0 1600x1000x24"} + command;
    command += arguments;
    if (oneCore)
        command = QStringList{"taskset", "-c", QString::number(firstAllowedCore())} + command;
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(home.path());
    run.start(command.takeFirst(), command);
    Measured m;
    if (!run.waitForFinished(300'000)) {
        run.kill();
        run.waitForFinished();
        m.err = QStringLiteral("the run did not end within 300 s");
        return m;
    }
    m.out = QString::fromLocal8Bit(run.readAllStandardOutput());
    m.err = QString::fromLocal8Bit(run.readAllStandardError());
    readTimeReport(m);
    m.ok = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    return m;
}

double captured(const QString &text, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

bool failed(benchmark::State &state, const Measured &m)
{
    if (m.ok)
        return false;
    state.SkipWithError(("the run failed: " + m.err.right(300)).toStdString().c_str());
    return true;
}

// Debian's LibRaw sample program on the same file: a 16-bit TIFF, timed the same way.
Measured dcrawEmu(bool oneCore)
{
    Measured m;
    if (QStandardPaths::findExecutable(QStringLiteral("dcraw_emu")).isEmpty()) {
        m.err = QStringLiteral("dcraw_emu is not installed (Debian's libraw-bin)");
        return m;
    }
    QStringList command{"/usr/bin/time", "-v", "dcraw_emu", "-4", "-T", "-Z", "-", fixture()};
    if (oneCore)
        command = QStringList{"taskset", "-c", QString::number(firstAllowedCore())} + command;
    QProcess run;
    run.setStandardOutputFile(QProcess::nullDevice());
    run.start(command.takeFirst(), command);
    run.waitForFinished(-1);
    m.err = QString::fromLocal8Bit(run.readAllStandardError());
    readTimeReport(m);
    m.ok = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    return m;
}

void exportFullJpeg(benchmark::State &state)
{
    const bool oneCore = state.range(0) == 1;
    fixture();
    for (auto _ : state) {
        const Measured dcraw = dcrawEmu(oneCore);
        if (failed(state, dcraw))
            return;
        const QString target = folder().filePath(QStringLiteral("export-%1.jpg").arg(state.range(0)));
        const Measured m = runProgram({"--export", target, fixture()}, {{"HALVEX_TIMING", "1"}}, oneCore);
        if (failed(state, m))
            return;
        const double exportMs = captured(m.err, QStringLiteral("export: written at (\\d+) ms"));
        state.SetIterationTime(m.wall);
        state.counters["export_s"] = exportMs / 1000;
        state.counters["start_to_exit_s"] = m.wall;
        state.counters["cpu_s"] = m.cpu;
        state.counters["peak_MB"] = m.peakMB;
        state.counters["dcraw_emu_s"] = dcraw.wall;
        state.counters["dcraw_emu_cpu_s"] = dcraw.cpu;
        state.counters["dcraw_emu_peak_MB"] = dcraw.peakMB;
        state.counters["export_per_dcraw"] = dcraw.wall > 0 ? exportMs / 1000 / dcraw.wall : 0;
    }
}
BENCHMARK(exportFullJpeg)->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Arg 1: 0 for the exposure slider, 1 for clarity, 2 for the temperature
// (a custom white balance, shown through the engine's white-balance bridge
// until the drag stops); arg 2: 0 for the digital road, 1 for the film road.
void dragBenchmark(benchmark::State &state)
{
    const bool oneCore = state.range(0) == 1;
    const QString slider = state.range(1) == 0   ? QStringLiteral("exposure")
                           : state.range(1) == 1 ? QStringLiteral("clarity")
                                                 : QStringLiteral("temperature");
    const bool film = state.range(2) == 1;
    state.SetLabel((slider + (film ? ", film road" : ", digital road")).toStdString());
    for (auto _ : state) {
        const Measured m = runProgram(
            {"--bench", "40", "--screenshot", folder().filePath("drag.png"), fixture(film ? kFilmCopy : 0)},
            {{"HALVEX_BENCH_DRAG", "1"}, {"HALVEX_BENCH_SLIDER", slider}}, oneCore);
        if (failed(state, m))
            return;
        const QRegularExpressionMatch line =
            QRegularExpression(
                QStringLiteral("renders after the first: median ([\\d.]+) ms, fastest ([\\d.]+), "
                               "slowest ([\\d.]+) \\((\\d+)\\)"))
                .match(m.out);
        if (!line.hasMatch()) {
            state.SkipWithError("no \"renders after the first\" line");
            return;
        }
        state.SetIterationTime(line.captured(1).toDouble() / 1000);
        state.counters["median_ms"] = line.captured(1).toDouble();
        state.counters["fastest_ms"] = line.captured(2).toDouble();
        state.counters["slowest_ms"] = line.captured(3).toDouble();
        state.counters["renders"] = line.captured(4).toDouble();
        state.counters["run_cpu_s"] = m.cpu;
    }
}
BENCHMARK(dragBenchmark)
    ->Args({8, 0, 0})
    ->Args({8, 1, 0})
    ->Args({8, 2, 0})
    ->Args({8, 0, 1})
    ->Args({8, 2, 1})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({1, 2, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void zoomWithDetailEdits(benchmark::State &state)
{
    const bool oneCore = state.range(0) == 1;
    for (auto _ : state) {
        const Measured m =
            runProgram({"--zoom", "2.25", "--screenshot", folder().filePath("zoom.png"), fixture()},
                       {{"HALVEX_DETAIL_EDITS", "5"}}, oneCore);
        if (failed(state, m))
            return;
        const double zoomMs =
            captured(m.out, QStringLiteral("full quality: \\d+x\\d+ shown, (\\d+) ms after the zoom"));
        double worstEdit = -1;
        int edits = 0;
        auto it = QRegularExpression(QStringLiteral("edit \\d+: full quality again (\\d+) ms after it"))
                      .globalMatch(m.out);
        while (it.hasNext()) {
            worstEdit = std::max(worstEdit, it.next().captured(1).toDouble());
            ++edits;
        }
        if (zoomMs < 0) {
            state.SkipWithError("no \"full quality\" line");
            return;
        }
        state.SetIterationTime(zoomMs / 1000);
        state.counters["zoom_ms"] = zoomMs;
        state.counters["worst_edit_ms"] = worstEdit;
        state.counters["edits_reported"] = edits;
    }
}
BENCHMARK(zoomWithDetailEdits)->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void openTime(benchmark::State &state)
{
    const bool oneCore = state.range(0) == 1;
    for (auto _ : state) {
        const Measured m = runProgram({"--screenshot", folder().filePath("open.png"), fixture()},
                                      {{"HALVEX_TEST_KEYS", "open-time=" + fixture(1) + "|0"}}, oneCore);
        if (failed(state, m))
            return;
        const QRegularExpressionMatch line =
            QRegularExpression(
                QStringLiteral(
                    "open-time [^:]+: first picture (-?\\d+) ms( \\(kept\\))?, its own (-?\\d+) ms"))
                .match(m.out);
        if (!line.hasMatch()) {
            state.SkipWithError("no \"open-time\" line");
            return;
        }
        // The step gives up after 15 s and then gives -1 as the picture's own time.
        const double own = line.captured(3).toDouble();
        if (own < 0)
            state.SetLabel("not ready within 15 s");
        state.SetIterationTime(own < 0 ? 15 : own / 1000);
        state.counters["first_picture_ms"] = line.captured(1).toDouble();
        state.counters["its_own_ms"] = line.captured(3).toDouble();
    }
}
BENCHMARK(openTime)->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Arg 0: cores; arg 1: 0 for the digital road, 1 for the film road.
void exportBatch1200(benchmark::State &state)
{
    const bool oneCore = state.range(0) == 1;
    const bool film = state.range(1) == 1;
    state.SetLabel(film ? "film road" : "digital road");
    const QString picture = fixture(film ? kFilmCopy : 0);
    for (auto _ : state) {
        const Measured dcraw = dcrawEmu(oneCore);
        if (failed(state, dcraw))
            return;
        QTemporaryDir out;
        const Measured m = runProgram({"--export-batch", out.path(), picture}, {}, oneCore, false);
        if (failed(state, m))
            return;
        if (!QFileInfo(QDir(out.path()).filePath(QFileInfo(picture).completeBaseName() + ".jpg")).size()) {
            state.SkipWithError("the batch wrote no JPEG");
            return;
        }
        state.SetIterationTime(m.wall);
        state.counters["start_to_exit_s"] = m.wall;
        state.counters["cpu_s"] = m.cpu;
        state.counters["peak_MB"] = m.peakMB;
        state.counters["dcraw_emu_s"] = dcraw.wall;
        state.counters["dcraw_emu_cpu_s"] = dcraw.cpu;
        state.counters["dcraw_emu_peak_MB"] = dcraw.peakMB;
        state.counters["wall_per_dcraw"] = dcraw.wall > 0 ? m.wall / dcraw.wall : 0;
        state.counters["cpu_per_dcraw"] = dcraw.cpu > 0 ? m.cpu / dcraw.cpu : 0;
    }
}
BENCHMARK(exportBatch1200)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The program started with no picture in a window of its own; the time is
// its "window shown" line, after which a timed start ends by itself.
void windowShown(benchmark::State &state)
{
    const bool oneCore = state.range(0) == 1;
    for (auto _ : state) {
        const Measured m = runProgram({}, {{"HALVEX_STARTUP_TIMES", "1"}}, oneCore);
        if (failed(state, m))
            return;
        const double shown = captured(m.err, QStringLiteral("(\\d+) ms  window shown"));
        if (shown < 0) {
            state.SkipWithError("no \"window shown\" line");
            return;
        }
        state.SetIterationTime(shown / 1000);
        state.counters["window_shown_ms"] = shown;
        state.counters["run_peak_MB"] = m.peakMB;
    }
}
BENCHMARK(windowShown)->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
