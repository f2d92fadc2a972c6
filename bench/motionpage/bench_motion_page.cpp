// The motion page's viewer paint and panel refresh on the scripted Motion
// document, the collections tree's rebuild, the changelog window's layout,
// and the program's scripted playback of a 1080p clip made here by ffmpeg.

#include "tests/ProgramRun.h"
#include "tests/motion/MotionDocumentRig.h"

#include "library/collections/Store.h"
#include "ui/ChangelogWindow.h"
#include "ui/Theme.h"
#include "ui/library/FolderPanel.h"
#include "ui/motion/MotionCanvas.h"
#include "ui/motion/MotionInspector.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

namespace {

void paintFullHdFrame(benchmark::State &state)
{
    MotionRig rig;
    ClipInfo hd = MotionScript::defaultClip();
    hd.width = 1920;
    hd.height = 1080;
    rig.script->clips["/bench/hd.mov"] = hd;
    MotionCanvas canvas(*rig.doc);
    canvas.resize(1960, 1120);
    if (!rig.open("/bench/hd.mov") || !rig.showFrame(QSize(1920, 1080)) || rig.doc->picture().isNull()) {
        state.SkipWithError("no frame");
        return;
    }
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(paintFullHdFrame)->Unit(benchmark::kMillisecond);

void refreshGradingPanel(benchmark::State &state)
{
    MotionRig rig;
    MotionInspector panel(*rig.doc, 0);
    for (auto _ : state)
        panel.refresh();
}
BENCHMARK(refreshGradingPanel)->Unit(benchmark::kMicrosecond);

void rebuildCollectionsTree(benchmark::State &state)
{
    QTemporaryDir dir;
    qputenv("HALVEX_COLLECTIONS_FILE", dir.filePath("collections.json").toUtf8());
    collections::reload();
    QString set;
    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 0)
            set = collections::add(QString("Set %1").arg(i), 0, QString());
        else
            collections::add(QString("Collection %1").arg(i), 1, set);
    }
    FolderPanel panel;
    for (auto _ : state)
        panel.rebuildCollections();
}
BENCHMARK(rebuildCollectionsTree)->Unit(benchmark::kMillisecond);

void showOneMebibyteChangelog(benchmark::State &state)
{
    QString markdown;
    for (int release = 0; markdown.size() < 1024 * 1024; ++release) {
        markdown += QString("## 0.%1.0\n\n").arg(release);
        for (int line = 0; line < 40; ++line)
            markdown +=
                QString("- Change %1 of this release, told in a sentence of ordinary length.\n").arg(line);
        markdown += '\n';
    }
    for (auto _ : state) {
        QDialog *window = updater::makeChangelogWindow(nullptr, markdown);
        window->show();
        QCoreApplication::processEvents();
        delete window;
    }
}
BENCHMARK(showOneMebibyteChangelog)->Unit(benchmark::kMillisecond);

// The processor time of this program's finished children, in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A 10 s 1920 x 1080 clip at 24 fps in HEVC Main 10 with AAC sound, as a
// camera records it; made once.
QString tenSecondHdClip(const QTemporaryDir &folder)
{
    const QString path = folder.filePath("hd24.mov");
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-nostdin",  "-v",          "error",        "-y",
                  "-f",        "lavfi",       "-i",           "testsrc2=size=1920x1080:rate=24:duration=10",
                  "-f",        "lavfi",       "-i",           "sine=frequency=440:duration=10",
                  "-pix_fmt",  "yuv420p10le", "-c:v",         "libx265",
                  "-preset",   "ultrafast",   "-x265-params", "log-level=error",
                  "-tag:v",    "hvc1",        "-c:a",         "aac",
                  "-shortest", path});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// The program's scripted run with "--play 10" on that clip, in a real window
// under Xvfb (its compute device needs a display), with folders of its own;
// its "played" line gives the frames shown per second. Arg: 1 for one core
// (and one worker), else every core this benchmark may use.
void playTenSecondsOfHd(benchmark::State &state)
{
    static QTemporaryDir folder;
    const QString clip = tenSecondHdClip(folder);
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("halvex");
    const bool oneCore = state.range(0) == 1;
    const QRegularExpression played(
        "played (\\d+\\.\\d) s: (\\d+) frames shown, (\\d+\\.\\d) fps \\(the clip is ([\\d.]+) fps\\)");
    for (auto _ : state) {
        QTemporaryDir home;
        programrun::Options sandbox;
        sandbox.window = true;
        sandbox.env.insert("HALVEX_TEST_KEYS", ""); // no tours, no update check
        if (oneCore)
            sandbox.env.insert("HALVEX_WORKERS", "1");
        // Folders of its own, a single-instance lock of its own among them.
        const QProcessEnvironment env = programrun::environment(home.path(), sandbox);
        QStringList command{"xvfb-run", "-a", "-s",           "-screen 0 1920x1200x24",   program,
                            "--play",   "10", "--save-loupe", home.filePath("loupe.png"), clip};
        if (oneCore) {
            // The first core this benchmark may use.
            cpu_set_t allowed;
            sched_getaffinity(0, sizeof(allowed), &allowed);
            int core = 0;
            while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
                ++core;
            command = QStringList{"taskset", "-c", QString::number(core)} + command;
        }
        QProcess run;
        run.setProcessEnvironment(env);
        const double cpuBefore = childrenCpuSeconds();
        run.start(command.takeFirst(), command);
        if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            run.kill();
            state.SkipWithError(("the run failed: " + run.readAllStandardError().right(300)).constData());
            return;
        }
        const QRegularExpressionMatch line =
            played.match(QString::fromLocal8Bit(run.readAllStandardOutput()));
        if (!line.hasMatch()) {
            state.SkipWithError("no \"played\" line");
            return;
        }
        state.SetIterationTime(line.captured(1).toDouble());
        state.counters["frames_shown"] = line.captured(2).toDouble();
        state.counters["fps_shown"] = line.captured(3).toDouble();
        state.counters["run_cpu_s"] = childrenCpuSeconds() - cpuBefore; // start-up and Xvfb included
    }
}
BENCHMARK(playTenSecondsOfHd)->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVEX_TEST_KEYS", "1");
    QApplication app(argc, argv);
    theme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
