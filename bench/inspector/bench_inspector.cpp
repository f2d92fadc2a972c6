// The develop panel on the scripted engine: its 36 build steps (the slowest
// step as a counter), one drag step of a bound slider (the edit, setRecipe
// and the full refresh of every panel) on a heavy recipe with and without a
// mask edited, and one keystroke of the panel search.

#include "tests/document/DocumentRig.h"
#include "tests/document/IsolatedFolders.h"

#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/inspector/Inspector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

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

void buildSteps(benchmark::State &state)
{
    auto rig = heavyPicture();
    double slowest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        Inspector inspector(*rig->doc, nullptr, [&](double, const char *) {
            const qint64 now = clock.nsecsElapsed();
            slowest = std::max(slowest, (now - last) / 1e6);
            last = now;
        });
        benchmark::DoNotOptimize(&inspector);
    }
    state.counters["slowest_step_ms"] = slowest;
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    folder = std::make_unique<QTemporaryDir>();
    isolateFolders(folder->path());
    QApplication app(argc, argv);
    theme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder.reset();
    return 0;
}
