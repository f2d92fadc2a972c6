// A folder of 20,000 small pictures (2,000 of its own, the rest in 18
// subfolders) set again once their facts and thumbnails are cached. Goal:
// the strip first painted within 300 ms of the folder being set, and no GUI
// stall over 16 ms while the subfolders arrive. Reported per set: the time to
// the first paint (the benchmark's time), the HALVEX_FOLDER_TIMING phases,
// the time until the subfolders' pictures are shown, and the longest gap
// between the ticks of a 1 ms timer from the first paint until the pictures
// are shown and the background work has come back: in wall time, and as the
// GUI thread's own CPU time within one gap (on a loaded machine the wall
// gaps also hold the time the thread waited for a core).

#include "library/ThumbnailModel.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/StripView.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr int ownPictures = 2000, subfolderCount = 18, picturesPerSubfolder = 1000;
constexpr int folderPictures = ownPictures + subfolderCount * picturesPerSubfolder;

QByteArray smallJpeg()
{
    QImage image(96, 64, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 96, 64);
    gradient.setColorAt(0, QColor(40, 90, 160));
    gradient.setColorAt(1, QColor(220, 180, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

bool writeFolder(const QString &root)
{
    const QByteArray bytes = smallJpeg();
    auto write = [&bytes](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    for (int i = 0; i < ownPictures; ++i)
        if (!write(QStringLiteral("%1/p%2.jpg").arg(root).arg(i, 5, 10, QChar('0'))))
            return false;
    for (int s = 0; s < subfolderCount; ++s) {
        const QString sub = QStringLiteral("%1/s%2").arg(root).arg(s, 2, 10, QChar('0'));
        if (!QDir().mkpath(sub))
            return false;
        for (int i = 0; i < picturesPerSubfolder; ++i)
            if (!write(QStringLiteral("%1/q%2.jpg").arg(sub).arg(i, 4, 10, QChar('0'))))
                return false;
    }
    return true;
}

// The first paint of the strip's tiles after a point in time, and the longest
// wait of the event loop, as the gaps between the ticks of a 1 ms timer.
class GuiWatch : public QObject {
public:
    explicit GuiWatch(QWidget *viewport) : viewport(viewport)
    {
        viewport->installEventFilter(this);
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed(), cpu = threadCpuNs();
            longestGap = std::max(longestGap, now - lastTick);
            longestBusy = std::max(longestBusy, cpu - lastCpu);
            lastTick = now;
            lastCpu = cpu;
        });
    }
    void start()
    {
        clock.start();
        firstPaint = -1;
    }
    void startTicks()
    {
        longestGap = longestBusy = 0;
        lastTick = clock.nsecsElapsed();
        lastCpu = threadCpuNs();
        ticks.start();
    }
    void stopTicks() { ticks.stop(); }
    double sinceStartMs() const { return double(clock.nsecsElapsed()) / 1e6; }

    qint64 firstPaint = -1; // ns after start
    qint64 longestGap = 0;  // ns
    qint64 longestBusy = 0; // ns of the GUI thread's CPU time between two ticks

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == viewport && event->type() == QEvent::Paint && firstPaint < 0 && clock.isValid())
            firstPaint = clock.nsecsElapsed();
        return false;
    }

private:
    QWidget *viewport;
    QTimer ticks;
    QElapsedTimer clock;
    qint64 lastTick = 0, lastCpu = 0;
};

// Standard error into a file while a call runs; its text afterwards.
QString capturedStderr(const std::function<void()> &call)
{
    QTemporaryFile log;
    if (!log.open())
        return {};
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(log.handle(), 2);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    log.seek(0);
    return QString::fromLocal8Bit(log.readAll());
}

// "  setFolder listed         3 ms" lines as counters named after the phase.
void addPhases(benchmark::State &state, const QString &lines)
{
    for (const QString &line : lines.split('\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.simplified().split(' ');
        if (words.size() == 4 && words[0] == "setFolder" && words[3] == "ms")
            state.counters[("phase_" + words[1]).toStdString()] += words[2].toDouble();
    }
}

// The event loop run until the condition holds or the time runs out. It
// waits for events as the program's own loop does: a loop of processEvents
// calls keeps the GUI thread busy, and on one core takes the core from the
// background work the strip waits for.
bool runUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QElapsedTimer clock;
    clock.start();
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || clock.elapsed() > ms)
            loop.quit();
    });
    check.start();
    loop.exec();
    return met;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void folderOfTwentyThousand(benchmark::State &state)
{
    QTemporaryDir root, empty;
    if (!writeFolder(root.path())) {
        state.SkipWithError("the pictures could not be written");
        return;
    }
    QWidget window;
    auto *strip = new Filmstrip;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(strip);
    window.resize(1920, 1080);
    window.show();
    strip->setSubfolders(true);
    auto settled = [strip] {
        return !strip->subfoldersPending() && strip->shownPaths().size() == folderPictures &&
               strip->model()->loadsInFlight() == 0;
    };
    // The first visit: facts read and thumbnails made and cached.
    strip->setFolder(root.path());
    if (!runUntil(settled, 120000)) {
        state.SkipWithError("the first visit did not settle");
        return;
    }
    runFor(2000);
    GuiWatch watch(strip->stripView()->viewport());
    double subfoldersMs = 0, stallMs = 0, busyMs = 0;
    for (auto _ : state) {
        strip->setFolder(empty.path());
        runFor(300);
        watch.start();
        qputenv("HALVEX_FOLDER_TIMING", "1");
        const QString lines = capturedStderr([&] { strip->setFolder(root.path()); });
        qunsetenv("HALVEX_FOLDER_TIMING");
        addPhases(state, lines);
        const bool painted = runUntil([&watch] { return watch.firstPaint >= 0; }, 10000);
        watch.startTicks();
        const bool arrived = runUntil(settled, 30000);
        subfoldersMs += watch.sinceStartMs();
        runFor(300); // what the background work sends back after the pictures
        watch.stopTicks();
        stallMs = std::max(stallMs, double(watch.longestGap) / 1e6);
        busyMs = std::max(busyMs, double(watch.longestBusy) / 1e6);
        if (!painted || !arrived) {
            state.SkipWithError(painted ? "the subfolders did not arrive" : "the strip was not painted");
            return;
        }
        state.SetIterationTime(double(watch.firstPaint) / 1e9);
    }
    const double runs = double(state.iterations());
    for (auto &[name, counter] : state.counters)
        counter.value /= runs;
    state.counters["subfoldersShown_ms"] = subfoldersMs / runs;
    state.counters["longestStall_ms"] = stallMs;
    state.counters["longestStallCpu_ms"] = busyMs;
}
BENCHMARK(folderOfTwentyThousand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
