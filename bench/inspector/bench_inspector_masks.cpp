// The develop panel's refresh on every Document change, with the mask lists
// and the History list full: what a drag step costs beside the render.

#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"

#include "ui/ParamSlider.h"
#include "ui/Theme.h"
#include "ui/inspector/Inspector.h"

#include <QApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<DocumentRig> rig;

void withMasks(int count)
{
    rig->edit([count](Recipe &r) {
        r.masks.clear();
        for (int k = 0; k < count; ++k) {
            LocalMask m;
            m.id = "M" + std::to_string(k);
            m.name = "Mask " + std::to_string(k);
            m.shape = k % 2 ? LocalMask::Brush : LocalMask::Oval;
            r.masks.push_back(m);
        }
    });
    rig->doc->editHistory().commit();
}

// What the event loop does between two user acts: the old rows deleted and
// the layouts settled. Left waiting, the posted events would pile up and make
// every deletion search a list no running program has.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every refresh function of the panel, no list's signature changed.
void refreshThirtyMasks(benchmark::State &state)
{
    withMasks(30);
    Inspector panel(*rig->doc);
    rig->doc->selectMask("M1");
    for (auto _ : state)
        panel.refresh();
    settle();
}
BENCHMARK(refreshThirtyMasks)->Unit(benchmark::kMicrosecond);

// A new selection: the mask layer list (30 open rows) and Dodge & Burn made
// again, the selected row with all its controls.
void selectAnotherOfThirty(benchmark::State &state)
{
    withMasks(30);
    Inspector panel(*rig->doc);
    int k = 0;
    for (auto _ : state) {
        rig->doc->selectMask(++k % 2 ? "M1" : "M2");
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(selectAnotherOfThirty)->Unit(benchmark::kMicrosecond);

// One drag step of the selected mask's exposure: the mask edit step, the
// Document's change and every refresh function.
void dragStepOfOpenRow(benchmark::State &state)
{
    withMasks(30);
    Inspector panel(*rig->doc);
    rig->doc->selectMask("M1");
    ParamSlider *exposure = nullptr;
    for (ParamSlider *s : panel.findChildren<ParamSlider *>())
        if (s->name() == QLatin1String("Brightness") && s->isVisibleTo(&panel))
            exposure = s;
    *rig->buttonDown = true;
    int k = 0;
    for (auto _ : state)
        exposure->setValueAndEmit(++k % 2 ? 10 : 20);
    *rig->buttonDown = false;
    settle();
}
BENCHMARK(dragStepOfOpenRow)->Unit(benchmark::kMicrosecond);

// The History list made again for 200 steps after one undo or redo.
void historyOfTwoHundred(benchmark::State &state)
{
    withMasks(0);
    for (int k = 0; k < 200; ++k) {
        Recipe r = rig->doc->currentLook().recipe;
        r.vibrance = k + 1;
        rig->commitEdit(r);
    }
    Inspector panel(*rig->doc);
    int k = 0;
    for (auto _ : state) {
        if (++k % 2)
            rig->doc->editHistory().undo();
        else
            rig->doc->editHistory().redo();
    }
}
BENCHMARK(historyOfTwoHundred)->Unit(benchmark::kMicrosecond);

// The control link's "describe": every section and control of the panel.
void describeWholePanel(benchmark::State &state)
{
    withMasks(0);
    Inspector panel(*rig->doc);
    for (auto _ : state)
        benchmark::DoNotOptimize(panel.handleCommand(QJsonObject{{"cmd", "describe"}}));
}
BENCHMARK(describeWholePanel)->Unit(benchmark::kMicrosecond);

// The control link's "adjust" by a tick, answered: the edit, the Document's
// change and the panel's refresh (the scripted engine renders nothing).
void adjustOneTick(benchmark::State &state)
{
    withMasks(0);
    Inspector panel(*rig->doc);
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(panel.handleCommand(QJsonObject{
            {"cmd", "adjust"}, {"section", "basic"}, {"control", "EXPOSURE"}, {"ticks", ++k % 2 ? 1 : -1}}));
    settle();
}
BENCHMARK(adjustOneTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVEX_TEST_OPEN_MASKS", "1");
    QTemporaryDir root;
    isolateFolders(root.path());
    QApplication app(argc, argv);
    theme::install(app);
    DocumentRig::Options options;
    options.pictures = root.path();
    rig = std::make_unique<DocumentRig>(options);
    if (!rig->open(QStringLiteral("bench.dng")))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
    return 0;
}
