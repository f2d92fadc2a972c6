// The canvas painting a real picture, under the offscreen platform: the
// Document opens a 6000 x 4000 DNG on the CPU road, and a 1600 x 1000 canvas
// paints it. Goals: a paint at fit within 4 ms, with 10 mask outlines and 50
// spots within 8 ms (half a 60 Hz frame beside the engine's re-render), the
// application-wide event filter under 0.1 us per event. The full-quality
// zoom times the wait from a zoom to its detail render, with HALVEX_TIMING's
// "renderDetail" line on stderr. The program runs once at device pixel
// ratio 1, then again by itself at QT_SCALE_FACTOR 2.

#include "bench/common/BenchPictures.h"
#include "document/Document.h"
#include "engine/model/GpuEdits.h"
#include "platform/AppData.h"
#include "ui/canvas/Canvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Sleeps until the Document posts something, as the program's event loop does.
template <typename Done> bool waitFor(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Scene {
    Document doc{makeAppData()};
    QWidget host;
    Canvas *canvas = nullptr;
    bool ready = false;

    Scene()
    {
        const QString picture = folder().filePath(QStringLiteral("bench-24mp.dng"));
        benchpictures::writeBayer24Mp(picture);
        canvas = new Canvas(doc, &host);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(canvas);
        host.resize(1600, 1000);
        host.show();
        doc.open(picture);
        ready =
            waitFor([&] { return rendered() || !doc.error().isEmpty(); }, 120000) && doc.error().isEmpty();
        canvas->repaint();
    }
    bool rendered() const
    {
        return doc.shown() && doc.renderedNumber() == doc.shown()->loaded.number && !doc.renderBusy();
    }
    void label(benchmark::State &state) const
    {
        state.SetLabel(QStringLiteral("dpr %1, preview %2 x %3")
                           .arg(canvas->devicePixelRatioF())
                           .arg(doc.image().width())
                           .arg(doc.image().height())
                           .toStdString());
    }
};

std::unique_ptr<Scene> &sceneSlot()
{
    static std::unique_ptr<Scene> scene;
    return scene;
}

Scene *scene(benchmark::State &state)
{
    if (!sceneSlot())
        sceneSlot() = std::make_unique<Scene>();
    if (!sceneSlot()->ready) {
        state.SkipWithError("the picture did not open");
        return nullptr;
    }
    return sceneSlot().get();
}

void paintAtFit(benchmark::State &state)
{
    Scene *s = scene(state);
    if (!s)
        return;
    s->canvas->fitToWindow();
    s->canvas->repaint(); // the fit pixmap is made once per size, not per paint
    for (auto _ : state)
        s->canvas->repaint();
    s->label(state);
}
BENCHMARK(paintAtFit)->Unit(benchmark::kMillisecond);

void paintWithOutlinesAndSpots(benchmark::State &state)
{
    Scene *s = scene(state);
    if (!s)
        return;
    Recipe r = s->doc.currentLook().recipe;
    r.masks.clear();
    for (int i = 0; i < 10; ++i) {
        LocalMask m;
        m.id = "POLY" + std::to_string(i);
        const double x = 0.05 + 0.09 * i, y = 0.1 + 0.07 * i;
        m.points = {PointD{x, y}, PointD{x + 0.08, y + 0.02}, PointD{x + 0.06, y + 0.15},
                    PointD{x, y + 0.12}};
        r.masks.push_back(m);
    }
    r.spots.clear();
    for (int i = 0; i < 50; ++i) {
        Spot spot;
        spot.x = 0.05 + 0.018 * i;
        spot.y = 0.5 + 0.3 * std::sin(i * 0.7);
        spot.sx = spot.x;
        spot.sy = spot.y > 0.5 ? spot.y - 0.1 : spot.y + 0.1;
        spot.radius = 0.01;
        r.spots.push_back(spot);
    }
    s->doc.setRecipe(r);
    s->doc.setSpotToolActive(true);
    if (!waitFor([&] { return s->rendered(); }, 120000)) {
        state.SkipWithError("the render with the overlays did not arrive");
        return;
    }
    s->canvas->fitToWindow();
    s->canvas->repaint();
    for (auto _ : state)
        s->canvas->repaint();
    s->label(state);
    s->doc.setSpotToolActive(false);
}
BENCHMARK(paintWithOutlinesAndSpots)->Unit(benchmark::kMillisecond);

// What the filter on the application adds to every event of the program: a
// pointer move over another widget and a key other than Space.
void applicationFilter(benchmark::State &state)
{
    Scene *s = scene(state);
    if (!s)
        return;
    QObject *filter = s->canvas;
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter->eventFilter(&s->host, &move));
        benchmark::DoNotOptimize(filter->eventFilter(&s->host, &key));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["per event"] = benchmark::Counter(
        double(state.iterations() * 2), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(applicationFilter)->Unit(benchmark::kNanosecond);

// From a zoom to the full-quality detail on the canvas: the Document waits
// 300 ms for the view to settle, then renders the visible region.
void fullQualityZoom(benchmark::State &state)
{
    Scene *s = scene(state);
    if (!s)
        return;
    qputenv("HALVEX_TIMING", "1");
    const QPointF middle(800, 500);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s->canvas->fitToWindow();
        s->canvas->repaint();
        state.ResumeTiming();
        s->canvas->setZoom(2.5 + 0.25 * (round++ % 2), middle);
        s->canvas->repaint();
        if (!waitFor([&] { return !s->doc.detailPicture().isNull() && !s->doc.detailRenderPending(); },
                     60000)) {
            state.SkipWithError("no full-quality detail arrived");
            break;
        }
    }
    qunsetenv("HALVEX_TIMING");
    s->canvas->fitToWindow();
    s->label(state);
}
BENCHMARK(fullQualityZoom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    const std::vector<char *> arguments(argv, argv + argc + 1); // kept for the second run
    qputenv("HALVEX_TEST_KEYS", "1");
    qputenv("HALVEX_CPU_EDITS", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool second = qEnvironmentVariableIsSet("QT_SCALE_FACTOR");
    {
        QApplication app(argc, argv);
        qputenv("HALVEX_DATA_FOLDER", folder().filePath(QStringLiteral("data")).toUtf8());
        setGpuEdits(false);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        sceneSlot().reset();
        benchmark::Shutdown();
    }
    if (second)
        return 0;
    folder().remove(); // exec runs no destructors
    std::fflush(stdout);
    std::fflush(stderr);
    qputenv("QT_SCALE_FACTOR", "2");
    execv("/proc/self/exe", arguments.data());
    std::perror("the run at device pixel ratio 2 did not start");
    return 1;
}
