// What a Document change costs the preset views with 300 presets and a
// History of 200 steps: the develop panel's Presets list and History list
// when nothing they show changed (goal: under 0.2 ms together), the Presets
// menu's share of a change while it is closed (goal: under 0.5 ms), and its
// opening after the libraries are read again (goal: 16 ms).

#include "document/DocumentRig.h"

#include "ui/inspector/Inspector.h"
#include "ui/library/PresetsMenu.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

// The panel's Presets and History sections built once more onto a panel, so
// their refresh functions run without those of the other sections.
class InspectorProbe {
public:
    struct Refreshers {
        std::vector<Inspector::Refresher> presets, history;
    };
    static Refreshers presetsAndHistory(Inspector &panel)
    {
        const auto since = [&panel](std::size_t first) {
            return std::vector<Inspector::Refresher>(panel.refreshers.begin() + std::ptrdiff_t(first),
                                                     panel.refreshers.end());
        };
        Refreshers out;
        std::size_t first = panel.refreshers.size();
        panel.buildPresets();
        out.presets = since(first);
        first = panel.refreshers.size();
        panel.buildHistory();
        out.history = since(first);
        return out;
    }
};

namespace {

constexpr int presetCount = 300, historySteps = 200;

DocumentRig &presetRig()
{
    static QTemporaryDir pictures;
    static std::unique_ptr<DocumentRig> rig;
    if (rig)
        return *rig;
    DocumentRig::Options options;
    options.pictures = pictures.path();
    rig = std::make_unique<DocumentRig>(options);
    rig->open(QStringLiteral("bench-presets.dng"));
    for (int k = int(rig->doc->presetList().size()); k < presetCount; ++k)
        rig->doc->savePreset(QStringLiteral("Look %1").arg(k), {}, QStringLiteral("Group %1").arg(k % 12));
    for (int k = 0; k < historySteps; ++k) {
        Recipe r = rig->recipe();
        r.vibrance = k % 2 ? 10 : 20;
        r.saturation = k;
        rig->commitEdit(r);
    }
    rig->idle();
    return *rig;
}

// What the event loop does after a change: the posted events sent and the
// old rows and menus deleted. Left waiting, posted events would pile up and
// make every deletion search a list no running program has.
void settleEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Arg 0: both lists; 1: the Presets list alone; 2: the History list alone.
void presetsAndHistoryRefresh(benchmark::State &state)
{
    DocumentRig &rig = presetRig();
    Inspector panel(*rig.doc);
    const InspectorProbe::Refreshers lists = InspectorProbe::presetsAndHistory(panel);
    std::vector<Inspector::Refresher> refresh;
    if (state.range(0) != 2)
        refresh.insert(refresh.end(), lists.presets.begin(), lists.presets.end());
    if (state.range(0) != 1)
        refresh.insert(refresh.end(), lists.history.begin(), lists.history.end());
    for (const auto &f : refresh)
        f();
    settleEvents();
    for (auto _ : state)
        for (const auto &f : refresh)
            f();
    state.counters["presets"] = double(rig.doc->presetList().size());
    state.counters["steps"] = double(rig.steps());
}
BENCHMARK(presetsAndHistoryRefresh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Arg 0: a change while the menu is closed that leaves what it shows as it
// was; 1: the menu opening, which reads the preset libraries again (from
// unchanged files); 2: a rebuild of the whole menu, as after a change of what
// it shows.
void presetsMenuRebuild(benchmark::State &state)
{
    DocumentRig &rig = presetRig();
    QWidget window;
    auto *menu = new QMenu(QStringLiteral("&Presets"), &window);
    PresetsMenu presets(*rig.doc, menu, &window);
    settleEvents();
    for (auto _ : state) {
        if (state.range(0) == 0)
            emit rig.doc->changed();
        else if (state.range(0) == 1)
            rig.doc->reloadPresets();
        else
            presets.rebuildPresets();
        settleEvents();
    }
    state.counters["presets"] = double(rig.doc->presetList().size());
}
BENCHMARK(presetsMenuRebuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
