// Edits files near the reader's 64 MiB that it takes whole, run through the
// program itself on the 550D colour chart (the run's wall seconds, CPU
// seconds and peak memory, under /usr/bin/time):
//
// - 150 brush masks that do not act (no look of their own), each of 10,000
//   one-point strokes, inside every limit (about 60 MB): exported with a
//   white balance, so the run saves the file on its timer and again with
//   its history at the end. The saved file must read back whole.
// - 2.1 million tiny snapshots (about 64 MB; the reader keeps 200): an
//   opening and an export as they are, which cuts nothing else and saves
//   nothing (no edit is made).

#include "bench/batch/ProgramRig.h"
#include "bench/common/TimedRun.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using programrig::folder;
using programrig::programEnvironment;
using programrig::writeFile;

// Written as text: a QJsonDocument of 1.5 million strokes takes gigabytes
// to build, which would measure this program rather than Halvex.
QByteArray quietBrushMasks()
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> thousandths(0, 999);
    const auto coordinate = [&] { return QByteArray::number(thousandths(random) / 1000.0); };
    QByteArray text = R"({"app":"Halvex","whiteBalance":"As shot","recipe":{"masks":[)";
    for (int m = 0; m < 150; ++m) {
        text += (m ? "," : "") + QByteArray(R"({"shape":"brush","id":"M)") + QByteArray::number(m) +
                R"(","strokes":[)";
        for (int s = 0; s < recipelimits::maxStrokes; ++s)
            text += (s ? "," : "") + QByteArray(R"({"radius":0.003,"points":[[)") + coordinate() + ',' +
                    coordinate() + "]]}";
        text += "]}";
    }
    return text + "]}}";
}

QByteArray tinySnapshots()
{
    QByteArray text = R"({"app":"Halvex","whiteBalance":"As shot","recipe":{},"snapshots":[)";
    for (int i = 0; i < 2'100'000; ++i)
        text +=
            (i ? "," : "") + QByteArray(R"({"name":"S)") + QByteArray::number(i, 36) + R"(","recipe":{}})";
    return text + "]}";
}

// Argument: 0 for the brush masks, 1 for the snapshots. The first is
// exported with a white balance (saved), the second as it is.
void BM_ChartLargeEditsFile(benchmark::State &state)
{
    const bool masks = state.range(0) == 0;
    const QString picture = programrig::chartCopy();
    const QByteArray edits = masks ? quietBrushMasks() : tinySnapshots();
    if (edits.size() > maxEditsFileBytes) {
        state.SkipWithError("the generated file is past the reader's limit");
        return;
    }
    QStringList arguments{QStringLiteral("--export"), folder().filePath(QStringLiteral("out.jpg"))};
    if (masks)
        arguments << QStringLiteral("--white-balance") << QStringLiteral("Tungsten");
    arguments << picture;
    benchtime::Timed worst;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(editsFilePath(picture) + QStringLiteral(" (uncut).bak"));
        if (!writeFile(editsFilePath(picture), edits)) {
            state.SkipWithError("cannot write the edits file");
            return;
        }
        state.ResumeTiming();
        const benchtime::Timed t =
            benchtime::run(QCoreApplication::applicationDirPath() + QStringLiteral("/halvex"), arguments,
                           programEnvironment(), folder().filePath(QStringLiteral("time-report")));
        if (!t.ok) {
            state.SkipWithError("the run failed");
            return;
        }
        worst.wall = std::max(worst.wall, t.wall);
        worst.cpu = std::max(worst.cpu, t.cpu);
        worst.peakMB = std::max(worst.peakMB, t.peakMB);
    }
    state.counters["wallSeconds"] = worst.wall;
    state.counters["cpuSeconds"] = worst.cpu;
    state.counters["peakMB"] = worst.peakMB;
    state.counters["fileMB"] = double(edits.size()) / (1024.0 * 1024.0);
    // The masks' saved file reads back whole: no cut, and no copy kept for
    // one. (The snapshots' run makes no edit, so saves nothing.)
    if (masks) {
        QString error;
        const QJsonObject back = readJsonFile(editsFilePath(picture), error);
        std::vector<std::string> cuts;
        lookFromJson(back, &cuts);
        state.counters["savedMB"] = double(QFileInfo(editsFilePath(picture)).size()) / (1024.0 * 1024.0);
        state.counters["readsBackWhole"] =
            error.isEmpty() && cuts.empty() && !QFile::exists(editsFilePath(picture) + " (uncut).bak") ? 1
                                                                                                       : 0;
    }
    QFile::remove(editsFilePath(picture) + QStringLiteral(" (uncut).bak"));
    QFile::remove(editsFilePath(picture));
}

} // namespace

BENCHMARK(BM_ChartLargeEditsFile)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
