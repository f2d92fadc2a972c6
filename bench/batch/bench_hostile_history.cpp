// Edits files whose undo history is as long as the reader takes: 10,000
// steps over a base of 10,000 spots and a 10,000-point polygon. Exported by
// the program itself with a white balance (one step more on top of them, and
// the history saved at the end) on the 550D colour chart and on a 24 MP DNG,
// each beside the same edits without their history, so the difference is
// what the history costs: seconds and the process's peak memory.
//
// Then the history alone in this process, as the window opens a picture:
// read it, build the Look at its position and the oldest one, and save it
// again with one step more: seconds and the peak memory it adds.
//
// Then a fallback file of 10,000 spots the reader cuts back, with no edits
// file beside the picture, exported with a white balance: its time and peak,
// and whether the whole file was kept before the save took its place.
//
// Then steps that each set a short text (the film's name) in the recipe
// beside a long string (a camera profile's name of 7, 40 or 50 MiB): 10,000,
// and 20,000 or 300,000 of which the reader folds all but the last 10,000
// into the base: read, both ends' Looks built and saved again in this
// process, and exported by the program: seconds and peaks.
//
// Then one wide step: a difference adding 100,000 or 600,000 keys to a
// recipe holding as many, read and saved in process and exported.
//
// Last, the snapshots' round trip: edits files of 30 snapshots of 10,000
// spots and of a million tiny snapshots, exported with a white balance: the
// file's size before and after, whether it reads back whole, and the
// snapshots the window's menu lists with the time it takes to list them.

#include "bench/common/BenchPictures.h"
#include "bench/batch/ProgramRig.h"
#include "bench/common/TimedRun.h"
#include "platform/MemoryStatus.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using programrig::folder;
using programrig::programEnvironment;
using programrig::writeFile;

QString largePicture()
{
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("large.dng"));
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    return path;
}

// 10,000 specks of dust and one polygon of 10,000 points: the most the
// reader keeps of each.
QJsonObject heavyRecipe()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    QJsonArray spots;
    for (int i = 0; i < recipelimits::maxSpots; ++i)
        spots.append(QJsonObject{{"x", unit(random)},
                                 {"y", unit(random)},
                                 {"sx", unit(random)},
                                 {"sy", unit(random)},
                                 {"radius", recipelimits::minSpotRadius}});
    QJsonArray points;
    const int n = int(recipelimits::maxPolygonPointsInAll);
    for (int i = 0; i < n; ++i)
        points.append(QJsonArray{0.02 + 0.96 * i / n, i % 2 ? 0.99 : 0.01});
    const QJsonObject polygon{{"shape", "polygon"}, {"id", "P"}, {"stops", 0.01}, {"points", points}};
    return {{"spots", spots}, {"masks", QJsonArray{polygon}}};
}

// The edits: the heavy recipe with a history of `steps` exposure steps
// under it (none: no history), the Look at its end on top.
QByteArray editsWithHistory(int steps)
{
    QJsonObject base{{"recipe", heavyRecipe()}, {"whiteBalance", "As shot"}};
    QJsonObject top = base;
    QJsonObject recipe = top.value("recipe").toObject();
    recipe.insert("exposureEV", steps * 0.0001);
    top.insert("recipe", recipe);
    if (steps > 0) {
        QJsonArray list;
        for (int i = 1; i <= steps; ++i)
            list.append(
                QJsonObject{{"name", "Exposure"},
                            {"changed", QJsonObject{{">recipe", QJsonObject{{"=exposureEV", i * 0.0001}}}}}});
        top.insert("history", QJsonObject{{"base", base}, {"steps", list}, {"position", steps}});
    }
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

using benchtime::Timed;

// The export of `picture` with a white balance, under /usr/bin/time.
Timed exportTimed(const QString &picture)
{
    return benchtime::run(QCoreApplication::applicationDirPath() + QStringLiteral("/halvex"),
                          {QStringLiteral("--export"), folder().filePath(QStringLiteral("out.jpg")),
                           QStringLiteral("--white-balance"), QStringLiteral("Tungsten"), picture},
                          programEnvironment(), folder().filePath(QStringLiteral("time-report")));
}

// Each run starts from the edits file as written: the export saves over it.
void exportEach(benchmark::State &state, const QString &picture, const QByteArray &edits)
{
    double seconds = 0, peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!writeFile(editsFilePath(picture), edits)) {
            state.SkipWithError("cannot write the edits file");
            return;
        }
        state.ResumeTiming();
        const Timed t = exportTimed(picture);
        if (!t.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        seconds += t.wall;
        peakMB = std::max(peakMB, t.peakMB);
    }
    state.counters["secondsPerExport"] = seconds / double(state.iterations());
    state.counters["peakMB"] = peakMB;
    state.counters["fileMB"] = double(edits.size()) / (1024.0 * 1024.0);
}

void exportWith(benchmark::State &state, const QString &picture, int steps)
{
    exportEach(state, picture, editsWithHistory(steps));
}

void BM_ChartHeavyEditsWithoutHistory(benchmark::State &state)
{
    exportWith(state, programrig::chartCopy(), 0);
}

void BM_ChartHistoryOf10000Steps(benchmark::State &state)
{
    exportWith(state, programrig::chartCopy(), maxHistorySteps);
}

void BM_24MpHeavyEditsWithoutHistory(benchmark::State &state)
{
    exportWith(state, largePicture(), 0);
}

void BM_24MpHistoryOf10000Steps(benchmark::State &state)
{
    exportWith(state, largePicture(), maxHistorySteps);
}

// This process's resident memory and its peak since the last reset, in MiB.
double residentMB()
{
    return double(memstatus::processMemory().residentBytes) / (1024.0 * 1024.0);
}

double peakResidentMB()
{
    return double(memstatus::processMemory().peakResidentBytes) / (1024.0 * 1024.0);
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_OpenAndSaveHistoryOf10000Steps(benchmark::State &state)
{
    const QString picture = folder().filePath(QStringLiteral("in-process.dng"));
    const QByteArray edits = editsWithHistory(maxHistorySteps);
    double addedMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(editsFilePath(picture), edits);
        resetPeak();
        const double before = residentMB();
        state.ResumeTiming();
        std::optional<HistoryRecord> record = loadEditsWithHistory(picture);
        if (!record || int(record->steps.size()) != maxHistorySteps) {
            state.SkipWithError("the history did not read whole");
            return;
        }
        Look top = record->steps[size_t(record->position) - 1].look.value();
        benchmark::DoNotOptimize(record->base.value());
        top.whiteBalance = 3;
        record->steps.push_back({"White Balance", top});
        record->position = int(record->steps.size());
        saveEditsWithHistory(picture, top, *record);
        addedMB = std::max(addedMB, peakResidentMB() - before);
    }
    state.counters["addedPeakMB"] = addedMB;
}

// The history's base holds a camera profile name of `mib` MiB in its recipe
// and each of `steps` steps sets the film's name beside it; the Look on top
// has neither. Past 10,000 steps the reader folds the oldest into the base.
QByteArray textStepsBesideALongString(int mib, int steps)
{
    const QString profile(mib * 1024 * 1024, 'p');
    const QJsonObject base{{"recipe", QJsonObject{{"cameraProfile", profile}}}, {"whiteBalance", "As shot"}};
    const QStringList stocks{"kodak_portra_400", "kodak_gold_200", "kodak_portra_800"};
    QJsonArray list;
    for (int i = 1; i <= steps; ++i)
        list.append(QJsonObject{{"name", "Film"},
                                {"changed", QJsonObject{{">recipe", QJsonObject{{"=filmStock", stocks[i % 3]}}}}}});
    QJsonObject top{{"recipe", QJsonObject{{"filmStock", stocks[steps % 3]}}}, {"whiteBalance", "As shot"}};
    top.insert("history", QJsonObject{{"base", base}, {"steps", list}, {"position", steps}});
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// A history of one step that adds `keys` members to a recipe that already
// holds as many (short names the reader does not know, kept in the
// history), each new name sorting between two old ones: 600,000 of them make
// a step of under 8 MiB, which the reader keeps.
QByteArray wideStep(int keys)
{
    const auto name = [](int n) { return QString::number(n, 36).rightJustified(4, QLatin1Char('0')); };
    QJsonObject recipe, added;
    for (int i = 0; i < keys; ++i) {
        recipe.insert(name(2 * i), 0);
        added.insert(QLatin1Char('=') + name(2 * i + 1), 0);
    }
    const QJsonObject base{{"recipe", recipe}, {"whiteBalance", "As shot"}};
    const QJsonArray list{QJsonObject{{"name", "Wide"}, {"changed", QJsonObject{{">recipe", added}}}}};
    QJsonObject top{{"recipe", QJsonObject{}}, {"whiteBalance", "As shot"}};
    top.insert("history", QJsonObject{{"base", base}, {"steps", list}, {"position", 1}});
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// Reads the history of `edits` as the window opens a picture, builds both
// ends' Looks and saves it with one step more: the peak memory it adds.
void openAndSave(benchmark::State &state, const QString &picture, const QByteArray &edits, int steps)
{
    double addedMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(editsFilePath(picture), edits);
        resetPeak();
        const double before = residentMB();
        state.ResumeTiming();
        std::optional<HistoryRecord> record = loadEditsWithHistory(picture);
        if (!record || int(record->steps.size()) != steps) {
            state.SkipWithError("the history did not read as expected");
            return;
        }
        Look top = record->steps.back().look.value();
        benchmark::DoNotOptimize(record->base.value());
        top.whiteBalance = 3;
        record->steps.push_back({"White Balance", top});
        record->position = int(record->steps.size());
        try {
            saveEditsWithHistory(picture, top, *record);
        } catch (const std::exception &x) {
            state.SkipWithError(x.what());
            return;
        }
        addedMB = std::max(addedMB, peakResidentMB() - before);
    }
    state.counters["addedPeakMB"] = addedMB;
    state.counters["fileMB"] = double(edits.size()) / (1024.0 * 1024.0);
    // A history that would take the file past the reader's limit is left out.
    state.counters["historyKept"] = readJsonFile(editsFilePath(picture)).contains("history") ? 1 : 0;
}

// Arguments: the long string's MiB, the steps.
void BM_OpenAndSaveTextStepsBesideALongString(benchmark::State &state)
{
    const int steps = int(state.range(1));
    openAndSave(state, folder().filePath(QStringLiteral("long-string.dng")),
                textStepsBesideALongString(int(state.range(0)), steps), std::min(steps, maxHistorySteps));
}

void BM_ChartTextStepsBesideALongString(benchmark::State &state)
{
    const QString picture = programrig::chartCopy();
    exportEach(state, picture, textStepsBesideALongString(int(state.range(0)), int(state.range(1))));
    QFile::remove(editsFilePath(picture));
}

// Argument: the keys the recipe holds and the step adds.
void BM_OpenAndSaveWideStep(benchmark::State &state)
{
    openAndSave(state, folder().filePath(QStringLiteral("wide-step.dng")), wideStep(int(state.range(0))), 1);
}

void BM_ChartWideStep(benchmark::State &state)
{
    const QString picture = programrig::chartCopy();
    exportEach(state, picture, wideStep(int(state.range(0))));
    QFile::remove(editsFilePath(picture));
}

// 0: 30 snapshots of the heavy recipe's 10,000 spots; 1: a million
// snapshots with an empty recipe.
QByteArray manySnapshots(int kind)
{
    QJsonArray list;
    if (kind == 0) {
        QJsonObject recipe = heavyRecipe();
        recipe.remove("masks");
        for (int i = 0; i < 30; ++i)
            list.append(QJsonObject{{"name", QStringLiteral("S%1").arg(i)}, {"recipe", recipe}});
    } else {
        for (int i = 0; i < 1'000'000; ++i)
            list.append(QJsonObject{{"name", QStringLiteral("S%1").arg(i)}, {"recipe", QJsonObject{}}});
    }
    return QJsonDocument(QJsonObject{{"recipe", QJsonObject{}}, {"whiteBalance", "As shot"}, {"snapshots", list}})
        .toJson(QJsonDocument::Compact);
}

void BM_ChartSnapshotsRoundTrip(benchmark::State &state)
{
    const QString picture = programrig::chartCopy();
    const QByteArray edits = manySnapshots(int(state.range(0)));
    double seconds = 0, peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(editsFilePath(picture) + QStringLiteral(" (uncut).bak"));
        writeFile(editsFilePath(picture), edits);
        state.ResumeTiming();
        const Timed t = exportTimed(picture);
        if (!t.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        seconds += t.wall;
        peakMB = std::max(peakMB, t.peakMB);
    }
    QString error;
    const QJsonObject back = readJsonFile(editsFilePath(picture), error);
    QElapsedTimer listing;
    listing.start();
    const QStringList names = snapshotNames(picture);
    state.counters["menuSeconds"] = double(listing.nsecsElapsed()) * 1e-9;
    state.counters["menuNames"] = double(names.size());
    state.counters["secondsPerExport"] = seconds / double(state.iterations());
    state.counters["peakMB"] = peakMB;
    state.counters["fileMB"] = double(edits.size()) / (1024.0 * 1024.0);
    state.counters["savedMB"] = double(QFileInfo(editsFilePath(picture)).size()) / (1024.0 * 1024.0);
    // The saved file holds what the reader keeps, and reads back whole; the
    // file as it was is kept beside it.
    state.counters["readsBack"] = error.isEmpty() && back.value("snapshots").toArray().size() == names.size();
    QFile kept(editsFilePath(picture) + QStringLiteral(" (uncut).bak"));
    state.counters["keptWhole"] = kept.open(QIODevice::ReadOnly) && kept.readAll() == edits ? 1 : 0;
    kept.remove();
    QFile::remove(editsFilePath(picture));
}

void BM_ChartFallbackOf10000SpotsCutBack(benchmark::State &state)
{
    const QString picture = programrig::chartCopy();
    QJsonObject recipe = heavyRecipe();
    QJsonArray spots = recipe.value("spots").toArray();
    spots.append(spots.at(0)); // one more than the reader keeps
    recipe.insert("spots", spots);
    const QByteArray edits = QJsonDocument(QJsonObject{{"recipe", recipe}}).toJson(QJsonDocument::Compact);
    const QString fallback = fallbackEditsFilePath(picture);
    double seconds = 0, peakMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(editsFilePath(picture));
        QFile::remove(fallback + QStringLiteral(" (uncut).bak"));
        if (!writeFile(fallback, edits)) {
            state.SkipWithError("cannot write the fallback file");
            return;
        }
        state.ResumeTiming();
        const Timed t = exportTimed(picture);
        if (!t.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        seconds += t.wall;
        peakMB = std::max(peakMB, t.peakMB);
    }
    QFile kept(fallback + QStringLiteral(" (uncut).bak"));
    state.counters["secondsPerExport"] = seconds / double(state.iterations());
    state.counters["peakMB"] = peakMB;
    state.counters["keptWhole"] = kept.open(QIODevice::ReadOnly) && kept.readAll() == edits ? 1 : 0;
    QFile::remove(editsFilePath(picture));
}

} // namespace

BENCHMARK(BM_OpenAndSaveHistoryOf10000Steps)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChartHeavyEditsWithoutHistory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ChartHistoryOf10000Steps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpHeavyEditsWithoutHistory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpHistoryOf10000Steps)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ChartFallbackOf10000SpotsCutBack)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OpenAndSaveTextStepsBesideALongString)
    ->Args({7, maxHistorySteps})
    ->Args({50, maxHistorySteps})
    ->Args({40, 20'000})
    ->Args({40, 300'000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChartTextStepsBesideALongString)
    ->Args({7, maxHistorySteps})
    ->Args({40, 20'000})
    ->Args({40, 300'000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_OpenAndSaveWideStep)
    ->Arg(100'000)
    ->Arg(600'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChartWideStep)
    ->Arg(100'000)
    ->Arg(600'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ChartSnapshotsRoundTrip)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The fallback folder this process reads and writes is the program's.
    QCoreApplication::setApplicationName(QStringLiteral("Halvex"));
    qputenv("XDG_DATA_HOME", folder().filePath(QStringLiteral("data")).toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
