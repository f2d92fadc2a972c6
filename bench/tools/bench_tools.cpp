// The crop and brush tools of the Document on the shared 6000 x 4000 Bayer
// DNG, opened once at the default preview size, on the CPU road:
// - auto level: from Document::autoStraighten to its completion on the GUI
//   thread (the analysis runs on the render thread on the loaded picture);
// - auto crop: the same for Document::autoCrop;
// - brush stroke: a start and 19 extensions on a brush mask, then the
//   history commit that makes them one undo step (renders queued meanwhile
//   are not waited for: they run on the render thread).
// Each round starts with no render in flight. Arg: worker count (0 = all).

#include "bench/common/BenchPictures.h"
#include "bench/common/DocumentBenchMain.h"
#include "document/Document.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"
#include "platform/WorkerPool.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

void waitFor(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// One Document for every benchmark, with the picture on screen; main ends it
// before the application goes.
std::unique_ptr<Document> shared;

Document &document()
{
    if (!shared) {
        const QString path = folder().filePath("bench-24mp.dng");
        benchpictures::writeBayer24Mp(path);
        qputenv("HALVEX_DATA_FOLDER", folder().filePath("data").toUtf8());
        shared = std::make_unique<Document>(makeAppData());
        Document &d = *shared;
        d.open(path);
        waitFor([&] {
            return !d.error().isEmpty() || (d.shown() && d.renderedNumber() == d.shown()->loaded.number);
        });
    }
    return *shared;
}

// No render in flight. A render that asks to be made again (a settling
// mask) keeps its timer going, so that is not waited for.
void settle(Document &doc)
{
    waitFor([&] { return !doc.renderBusy(); });
}

void BM_AutoLevel(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    Document &doc = document();
    for (auto _ : state) {
        state.PauseTiming();
        settle(doc);
        state.ResumeTiming();
        doc.autoStraighten();
        waitFor([&] { return doc.status() != QStringLiteral("Looking for straight lines…"); });
    }
    state.SetLabel(doc.status().toStdString());
    workers::setPoolSize(0);
}
BENCHMARK(BM_AutoLevel)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoCrop(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    Document &doc = document();
    for (auto _ : state) {
        state.PauseTiming();
        settle(doc);
        // Puts the idle status back, so the completion's text shows it landed.
        doc.discardDustCandidates();
        const QString idle = doc.status();
        state.ResumeTiming();
        doc.autoCrop();
        waitFor([&] { return doc.status() != idle; });
    }
    state.SetLabel(doc.status().toStdString());
    workers::setPoolSize(0);
}
BENCHMARK(BM_AutoCrop)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrushStroke20(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    Document &doc = document();
    doc.addMask(LocalMask::Brush, false, false);
    doc.editHistory().commit();
    for (auto _ : state) {
        doc.startBrushStroke({0.2, 0.5}, false);
        for (int i = 1; i < 20; ++i)
            doc.extendBrushStroke({0.2 + 0.03 * i, 0.5 + 0.01 * (i % 3)});
        doc.editHistory().commit();
        state.PauseTiming();
        doc.editHistory().undo();
        state.ResumeTiming();
    }
    workers::setPoolSize(0);
}
BENCHMARK(BM_BrushStroke20)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runDocumentBenchmarks(argc, argv, [] { shared.reset(); });
}
