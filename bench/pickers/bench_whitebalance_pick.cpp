// White-balance picks on a 6000 x 4000 Bayer DNG opened by the Document
// with the real engine (GPU edits off): from the click to the applied
// history step and its status text, for the picker and for automatic white
// balance. Arg: worker count (0 = all).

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

const QString &fixture()
{
    static const QString path = [] {
        const QString p = folder().filePath("bench-24mp.dng");
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    return path;
}

bool waitFor(Document &doc, const std::function<bool()> &done, benchmark::State &state)
{
    while (!done()) {
        if (!doc.error().isEmpty()) {
            state.SkipWithError(doc.error().toUtf8().constData());
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// A Document with the fixture open and rendered.
std::unique_ptr<Document> openedDocument(benchmark::State &state)
{
    qputenv("HALVEX_DATA_FOLDER", folder().filePath(QStringLiteral("data-%1").arg(state.range(0))).toUtf8());
    setGpuEdits(false);
    Document::Timing timing;
    timing.whiteBalanceDebounce = 0; // the refinements between rounds settle sooner
    timing.save = 3600000;
    auto doc = std::make_unique<Document>(makeAppData(), makeRenderEngine, Document::Platform{}, timing);
    doc->open(fixture());
    if (!waitFor(
            *doc, [&] { return doc->shown() && doc->renderedNumber() == doc->shown()->loaded.number; },
            state))
        return nullptr;
    return doc;
}

// Runs a pick and waits for its completion: the answer is known when the
// completion's status text arrives (a later signal than the pick's own).
bool answered(Document &doc, const std::function<void()> &pick, const QString &prefix,
              benchmark::State &state)
{
    pick();
    bool done = false;
    const auto c = QObject::connect(&doc, &Document::changed, [&] {
        if (doc.status().startsWith(prefix) || doc.status().startsWith(QLatin1String("Nothing")))
            done = true;
    });
    const bool ok = waitFor(
        doc, [&] { return done; }, state);
    QObject::disconnect(c);
    return ok;
}

bool settled(Document &doc, benchmark::State &state)
{
    return waitFor(
        doc, [&] { return !doc.pickers().refinement && !doc.decodingNow() && !doc.renderBusy(); }, state);
}

void BM_WhiteBalancePick(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    auto doc = openedDocument(state);
    if (!doc)
        return;
    int round = 0;
    for (auto _ : state) {
        const PointD point{0.3 + 0.01 * (round++ % 20), 0.5};
        if (!answered(
                *doc, [&] { doc->pickWhiteBalance(point); }, QStringLiteral("White balanced"), state))
            break;
        state.PauseTiming();
        settled(*doc, state);
        state.ResumeTiming();
    }
    workers::setPoolSize(0);
}
BENCHMARK(BM_WhiteBalancePick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_AutoWhiteBalance(benchmark::State &state)
{
    workers::setPoolSize(int(state.range(0)));
    auto doc = openedDocument(state);
    if (!doc)
        return;
    for (auto _ : state) {
        if (!answered(
                *doc, [&] { doc->autoWhiteBalance(); }, QStringLiteral("Auto white balance"), state))
            break;
        state.PauseTiming();
        settled(*doc, state);
        doc->setWhiteBalanceMode(1);
        settled(*doc, state);
        state.ResumeTiming();
    }
    workers::setPoolSize(0);
}
BENCHMARK(BM_AutoWhiteBalance)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return runDocumentBenchmarks(argc, argv);
}
