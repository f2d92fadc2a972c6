// The develop panel on the scripted engine: its 36 build steps (the slowest
// step as a counter), one drag step of a bound slider (the edit, setRecipe
// and the full refresh of every panel) on a heavy recipe with and without a
// mask edited, one keystroke of the panel search, and the header's luma
// histogram of a 2048-px preview.
//
// The first widget of a process pays once for what every widget shares: the
// application style sheet parsed, the style and fonts set up. In the program
// the splash is that widget, long before the panel is built; here a label
// stands in for it before anything is timed, and its cost is reported apart
// as first_widget_ms so it stays in sight.

#include "tests/document/DocumentRig.h"
#include "tests/document/IsolatedFolders.h"

#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/inspector/Inspector.h"
#include "ui/inspector/PhotoFacts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;
double firstWidgetMs = 0;

// The process's first widget, shown and drawn as the splash is.
void putUpFirstWidget()
{
    QElapsedTimer clock;
    clock.start();
    QLabel label(QStringLiteral("Loading the film library…"));
    label.setFont(theme::bodyFont());
    label.setWordWrap(true);
    label.show();
    label.grab();
    firstWidgetMs = clock.nsecsElapsed() / 1e6;
}

std::unique_ptr<DocumentRig> heavyPicture()
{
    DocumentRig::Options options;
    options.pictures = folder->path();
    auto rig = std::make_unique<DocumentRig>(options);
    rig->open(QStringLiteral("bench.dng"));
    rig->edit([](Recipe &r) {
        r.masks.clear();
        for (int m = 0; m < 8; ++m) {
            LocalMask mask;
            mask.id = "M" + std::to_string(m);
            mask.name = mask.id;
            mask.shape = LocalMask::Brush;
            for (int s = 0; s < 50; ++s) {
                BrushStroke stroke;
                for (int p = 0; p < 20; ++p)
                    stroke.points.push_back({0.01 * p, 0.02 * s});
                mask.strokes.push_back(stroke);
            }
            r.masks.push_back(mask);
        }
        r.spots.clear();
        for (int s = 0; s < 300; ++s) {
            Spot spot;
            spot.x = (s % 20) / 20.0;
            spot.y = (s / 20) / 15.0;
            r.spots.push_back(spot);
        }
    });
    return rig;
}

ParamSlider *sliderIn(Inspector &inspector, const QString &key, const QString &name)
{
    for (ParamSlider *s : inspector.sectionNamed(key)->findChildren<ParamSlider *>())
        if (s->name() == name)
            return s;
    return nullptr;
}

// This thread's processor time: what a step costs apart from waiting for a
// core on a busy machine.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

void buildSteps(benchmark::State &state)
{
    auto rig = heavyPicture();
    double slowest = 0;
    double slowestCpu = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        double lastCpu = threadCpuMs();
        {
            Inspector inspector(*rig->doc, nullptr, [&](double, const char *) {
                const qint64 now = clock.nsecsElapsed();
                const double cpu = threadCpuMs();
                slowest = std::max(slowest, (now - last) / 1e6);
                slowestCpu = std::max(slowestCpu, cpu - lastCpu);
                last = now;
                lastCpu = cpu;
            });
            benchmark::DoNotOptimize(&inspector);
        }
        // The panel's deferred work and deletions, as the event loop would
        // run them, so they do not pile up over the iterations.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowest_step_ms"] = slowest;
    state.counters["slowest_step_cpu_ms"] = slowestCpu;
    state.counters["first_widget_ms"] = firstWidgetMs;
}
BENCHMARK(buildSteps)->Unit(benchmark::kMillisecond);

void dragStep(benchmark::State &state)
{
    auto rig = heavyPicture();
    Inspector inspector(*rig->doc);
    if (state.range(0) == 1)
        inspector.setEditedMask("M3");
    ParamSlider *vibrance = sliderIn(inspector, QStringLiteral("Color Mixer"), QStringLiteral("Orange"));
    int i = 0;
    for (auto _ : state)
        vibrance->setValueAndEmit(++i % 2 ? 10 : -10);
    state.SetLabel(state.range(0) == 1 ? "mask edited" : "picture");
}
BENCHMARK(dragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void searchKeystroke(benchmark::State &state)
{
    auto rig = heavyPicture();
    Inspector inspector(*rig->doc);
    auto *search = inspector.collectionsWidget->findChild<QLineEdit *>();
    int i = 0;
    for (auto _ : state)
        search->setText(++i % 2 ? QStringLiteral("grai") : QStringLiteral("gra"));
}
BENCHMARK(searchKeystroke)->Unit(benchmark::kMicrosecond);

// Each new preview's histogram is counted on the GUI thread.
void lumaHistogram(benchmark::State &state)
{
    QImage preview(2048, 1365, QImage::Format_RGB32);
    for (int y = 0; y < preview.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(preview.scanLine(y));
        for (int x = 0; x < preview.width(); ++x)
            row[x] = qRgb(x & 255, y & 255, (x + y) & 255);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lumaCounts(preview));
}
BENCHMARK(lumaHistogram)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    folder = std::make_unique<QTemporaryDir>();
    isolateFolders(folder->path());
    QApplication app(argc, argv);
    theme::install(app);
    putUpFirstWidget();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder.reset();
    return 0;
}
