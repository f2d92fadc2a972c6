// The main window's own costs, offscreen on the real Document with no
// picture open: construction, one Document::changed with every handler the
// window connects (titles, marks, keys, the develop panel's refresh), the
// window's own part of it, the titles alone, and one Picture on White paint of a 6000 x 4000 picture.
// With a 24 MP DNG open: the same Document::changed, and a 60-step exposure
// drag through the shown window on the CPU road, each step waiting for its
// render (renders per step, the step's edit with the window's handlers in wall and CPU time, the
// step to its shown render, and the window's handlers of the Document's
// signals per step). And the program's own start, from its start to
// "window shown" as HALVEX_STARTUP_TIMES prints it, on every core and on one.

#include "bench/common/BenchPictures.h"
#include "document/Document.h"
#include "engine/model/GpuEdits.h"
#include "motion/MotionDocument.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"
#include "ui/Theme.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/OnWhiteGeometry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

#include <sched.h>
#include <time.h>

namespace {

struct Documents {
    Documents() : document(makeAppData()), motion(makeAppData()) {}
    Document document;
    MotionDocument motion;
};

Documents &documents()
{
    static Documents d;
    return d;
}

void buildWindow(benchmark::State &state)
{
    for (auto _ : state) {
        MainWindow window(documents().document, documents().motion, nullptr, {});
        benchmark::DoNotOptimize(&window);
    }
}
BENCHMARK(buildWindow)->Unit(benchmark::kMillisecond);

void documentChanged(benchmark::State &state)
{
    MainWindow window(documents().document, documents().motion, nullptr, {});
    for (auto _ : state)
        emit documents().document.changed();
}
BENCHMARK(documentChanged)->Unit(benchmark::kMicrosecond);

// Leaves on the Document's signals only the window's own handlers and its
// control link.
void leaveWindowPartOnly(MainWindow &window)
{
    for (QObject *child : window.findChildren<QObject *>())
        if (!child->inherits("ControlLink"))
            QObject::disconnect(&documents().document, nullptr, child, nullptr);
}

// The window's own part of one Document change: its handler, titles and
// check marks, and the control link's notice; the panels, canvas, strip and
// Presets menu that listen too are left out (they have benchmarks of their own).
void windowPartOfChange(benchmark::State &state)
{
    MainWindow window(documents().document, documents().motion, nullptr, {});
    leaveWindowPartOnly(window);
    for (auto _ : state)
        emit documents().document.changed();
}
BENCHMARK(windowPartOfChange)->Unit(benchmark::kMicrosecond);

void titles(benchmark::State &state)
{
    MainWindow window(documents().document, documents().motion, nullptr, {});
    for (auto _ : state)
        window.updateTitles();
}
BENCHMARK(titles)->Unit(benchmark::kMicrosecond);

void onWhitePaint(benchmark::State &state)
{
    QImage picture(6000, 4000, QImage::Format_RGB32);
    picture.fill(qRgb(120, 130, 140));
    QImage screen(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&screen);
        onwhite::paint(p, screen.size(), picture);
    }
}
BENCHMARK(onWhitePaint)->Unit(benchmark::kMillisecond);

// One keystroke in the Export dialog's name field: its preview of the file
// name (and the folder and size lines) made again.
void exportDialogKeystroke(benchmark::State &state)
{
    ExportDialog dialog(QStringLiteral("/pictures/2024/IMG_0042.NEF"), QStringLiteral("Kodak Portra 400"),
                        {"sRGB", "Display P3"}, "sRGB", 1, nullptr);
    dialog.setPictureCount(12);
    dialog.show();
    QApplication::processEvents();
    dialog.text->setText(QStringLiteral("Trip"));
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            dialog.text->backspace();
        else
            dialog.text->insert(QStringLiteral("x"));
        typed = !typed;
        QApplication::processEvents();
    }
}
BENCHMARK(exportDialogKeystroke)->Unit(benchmark::kMicrosecond);

const QString &bigPicture()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("bench-24mp.dng");
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    return path;
}

// Waits, as the program's event loop does, until the Document shows a render
// of the open picture made for its current edits; false on an error.
bool waitForShownRender(Document &doc)
{
    QTimer tick; // wakes the wait below now and then
    tick.start(50);
    while (!(doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy() &&
             !doc.renderRepeatAsked() && !doc.renderPending())) {
        if (!doc.error().isEmpty())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// This thread's CPU time, in seconds.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The GUI thread's CPU time in the window's handlers of the Document's
// signals (CPU time, so other programs' load does not count): a clock
// started by a handler connected before the window's and stopped by one
// connected after them (a signal sent from inside a handler counts once).
class HandlerClock {
public:
    explicit HandlerClock(Document &doc) : doc(doc)
    {
        connectEach([this] { start(); });
        QObject::connect(&doc, &Document::changed, &context, [this] { ++changes; });
    }
    void connectStops()
    {
        connectEach([this] { stop(); });
    }
    double seconds = 0;
    int changes = 0;

private:
    template <class F> void connectEach(F f)
    {
        for (auto signal : {&Document::changed, &Document::lookChanged, &Document::historyChanged,
                            &Document::pictureChanged, &Document::viewChanged, &Document::jobsChanged,
                            &Document::imageChanged, &Document::loupeChanged})
            QObject::connect(&doc, signal, &context, f);
    }
    void start()
    {
        if (depth++ == 0)
            started = threadSeconds();
    }
    void stop()
    {
        if (--depth == 0)
            seconds += threadSeconds() - started;
    }
    Document &doc;
    QObject context;
    double started = 0;
    int depth = 0;
};

struct OpenWindow {
    OpenWindow() : clock(documents().document), window(documents().document, documents().motion, nullptr, {})
    {
        clock.connectStops();
        window.show();
        documents().document.open(bigPicture());
        opened = waitForShownRender(documents().document);
    }
    HandlerClock clock;
    MainWindow window;
    bool opened = false;
};

void documentChangedOn24Mp(benchmark::State &state)
{
    OpenWindow open;
    if (!open.opened) {
        state.SkipWithError("the picture did not open");
        return;
    }
    for (auto _ : state)
        emit documents().document.changed();
}
BENCHMARK(documentChangedOn24Mp)->Unit(benchmark::kMicrosecond);

void windowPartOfChangeOn24Mp(benchmark::State &state)
{
    OpenWindow open;
    if (!open.opened) {
        state.SkipWithError("the picture did not open");
        return;
    }
    leaveWindowPartOnly(open.window);
    for (auto _ : state)
        emit documents().document.changed();
}
BENCHMARK(windowPartOfChangeOn24Mp)->Unit(benchmark::kMicrosecond);

void exposureDragOn24Mp(benchmark::State &state)
{
    OpenWindow open;
    if (!open.opened) {
        state.SkipWithError("the picture did not open");
        return;
    }
    Document &doc = documents().document;
    int renders = 0;
    QObject::connect(&doc, &Document::imageChanged, &open.window, [&] { ++renders; });
    constexpr int steps = 60;
    double editSeconds = 0;
    double editCpuSeconds = 0;
    double stepsSeconds = 0;
    QElapsedTimer clock;
    QElapsedTimer drag;
    for (auto _ : state) {
        renders = 0;
        editSeconds = 0;
        editCpuSeconds = 0;
        open.clock.seconds = 0;
        open.clock.changes = 0;
        drag.start();
        Recipe recipe = doc.currentLook().recipe;
        for (int i = 1; i <= steps; ++i) {
            recipe.exposureEV = 0.02 * i;
            clock.start();
            const double cpu = threadSeconds();
            doc.setRecipe(recipe); // the edit, with every handler of Document::changed
            editCpuSeconds += threadSeconds() - cpu;
            editSeconds += double(clock.nsecsElapsed()) * 1e-9;
            if (!waitForShownRender(doc)) {
                state.SkipWithError(qPrintable(doc.error()));
                return;
            }
        }
        stepsSeconds = double(drag.nsecsElapsed()) * 1e-9;
    }
    // The last drag's figures.
    state.counters["renders_per_step"] = double(renders) / steps;
    state.counters["edit_ms"] = editSeconds * 1000.0 / steps;
    state.counters["edit_cpu_ms"] = editCpuSeconds * 1000.0 / steps;
    state.counters["step_ms"] = stepsSeconds * 1000.0 / steps;
    state.counters["handlers_cpu_ms"] = open.clock.seconds * 1000.0 / steps;
    state.counters["changes_per_step"] = double(open.clock.changes) / steps;
}
BENCHMARK(exposureDragOn24Mp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The program started as a person starts it, offscreen, with folders of its
// own; the time is its "window shown" line. Arg: 1 for one core.
void startToWindowShown(benchmark::State &state)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath("halvex");
    const bool oneCore = state.range(0) == 1;
    for (auto _ : state) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HALVEX_STARTUP_TIMES", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        if (oneCore)
            env.insert("HALVEX_WORKERS", "1");
        QProcess run;
        run.setProcessEnvironment(env);
        if (oneCore) {
            // The first core this benchmark may use.
            cpu_set_t allowed;
            sched_getaffinity(0, sizeof(allowed), &allowed);
            int core = 0;
            while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
                ++core;
            run.start("taskset", {"-c", QString::number(core), program});
        } else {
            run.start(program);
        }
        if (!run.waitForFinished(60000) || run.exitCode() != 0) {
            state.SkipWithError("the program did not start and stop");
            return;
        }
        const QString err = QString::fromLocal8Bit(run.readAllStandardError());
        const QRegularExpressionMatch shown =
            QRegularExpression(QStringLiteral("(\\d+) ms  window shown")).match(err);
        if (!shown.hasMatch()) {
            state.SkipWithError("no \"window shown\" line");
            return;
        }
        state.SetIterationTime(shown.captured(1).toDouble() / 1000.0);
    }
}
BENCHMARK(startToWindowShown)->Arg(8)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVEX_TEST_KEYS", "1");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    // Edits on the CPU road, as the Document's benchmarks run them.
    qputenv("HALVEX_CPU_EDITS", "1");
    setGpuEdits(false);
    QApplication app(argc, argv);
    theme::install(app);
    compute::prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
