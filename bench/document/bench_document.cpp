// Opening a 6000 x 4000 Bayer DNG with the Document until its first render
// is on screen: the debounce, the decode at preview size, the load and the
// first interactive render, on the CPU road (GPU edits off). A fresh Document
// per iteration and a fresh cache folder, so no kept decode or quick
// preview helps. Arg: worker count (0 = all).

#include "bench/common/BenchPictures.h"
#include "bench/common/DocumentBenchMain.h"
#include "document/Document.h"
#include "platform/AppData.h"
#include "platform/ComputeDevice.h"
#include "platform/WorkerPool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString &fixture()
{
    static const QString path = [] {
        const QString p = folder().filePath("bench-24mp.dng");
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    return path;
}

void BM_OpenToFirstRender(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    setGpuEdits(false);
    fixture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh cache each time: no quick preview of an earlier open helps.
        qputenv("HALVEX_DATA_FOLDER",
                folder().filePath(QStringLiteral("data-%1-%2").arg(state.range(0)).arg(round++)).toUtf8());
        auto doc = std::make_unique<Document>(makeAppData());
        // A slow tick, so that the wait below always wakes in the end.
        QTimer tick;
        tick.start(50);
        state.ResumeTiming();
        doc->open(fixture());
        while (!(doc->shown() && doc->renderedNumber() == doc->shown()->loaded.number)) {
            if (!doc->error().isEmpty()) {
                state.SkipWithError(doc->error().toUtf8().constData());
                break;
            }
            // Sleeps until the Document posts something, as the program's
            // event loop does: the overload with a time limit returns at once
            // when nothing is pending, so this thread would spin on a core
            // the render thread and the workers need.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    workers::setPoolSize(0);
}
BENCHMARK(BM_OpenToFirstRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runDocumentBenchmarks(argc, argv);
}
