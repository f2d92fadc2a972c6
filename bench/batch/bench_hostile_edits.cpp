// Edits files made to cost render time, exported by the program itself on a
// small 600 x 338 DNG: one brush stroke of 20,000 points at the largest
// brush, 10,000 heal spots of the largest size and 10,000 of the editor's
// default size. The reader cuts what is past its budgets (with a warning)
// and draws the rest; each export's seconds are the counter.
//
// Then the worst files the budgets allow, on a 24 MP DNG beside the same
// export without edits: polygon masks with all the shape points allowed
// (one zigzag of them all, or as many masks as the passes' budget draws
// sharing them, each feathered and refined), one stroke zigzagging at the largest brush as far
// as the budget goes, and every tone curve at its longest.

#include "bench/common/BenchPictures.h"
#include "platform/Matrix3.h"
#include "raw/DngWriter.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

#include <sys/resource.h>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString picture()
{
    static const QString path = [] {
        DngFixture f = DngFixture::bayer(600, 338, "RGGB");
        f.black = {512, 512, 512, 512};
        f.white = 15000;
        f.colorMatrix =
            MatrixRows<double>{0.6461, -0.1164, -0.0857, -0.3825, 1.1597, 0.2534, -0.0416, 0.1540, 0.6039};
        f.asShotNeutral = std::array<double, 3>{0.38, 1.0, 0.72};
        for (std::size_t i = 0; i < f.samples.size(); ++i)
            f.samples[i] = std::uint16_t(700 + (i % 600) * 11 + (i / 600) * 7 % 5000);
        const QString p = folder().filePath(QStringLiteral("small.dng"));
        f.write(p);
        return p;
    }();
    return path;
}

QJsonObject strokeRecipe()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    QJsonArray points;
    for (int i = 0; i < 20'000; ++i)
        points.append(QJsonArray{unit(random), unit(random)});
    const QJsonObject stroke{{"radius", 0.4}, {"points", points}};
    return {{"masks",
             QJsonArray{QJsonObject{{"shape", "brush"}, {"stops", 1}, {"strokes", QJsonArray{stroke}}}}}};
}

QJsonObject spotRecipe(double radius)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    QJsonArray spots;
    for (int i = 0; i < 10'000; ++i)
        spots.append(QJsonObject{{"x", unit(random)},
                                 {"y", unit(random)},
                                 {"sx", unit(random)},
                                 {"sy", unit(random)},
                                 {"radius", radius}});
    return {{"spots", spots}};
}

QString largePicture()
{
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("large.dng"));
        benchpictures::writeBayer24Mp(p);
        return p;
    }();
    return path;
}

// A zigzag between the top and the bottom of the picture.
QJsonArray zigzag(int points, double from, double to)
{
    QJsonArray list;
    for (int i = 0; i < points; ++i)
        list.append(QJsonArray{from + (to - from) * i / points, i % 2 ? 0.99 : 0.01});
    return list;
}

QJsonObject polygonRecipe(int masks)
{
    const int each = int(recipelimits::maxPolygonPointsInAll) / masks;
    QJsonArray list;
    for (int m = 0; m < masks; ++m)
        list.append(QJsonObject{{"shape", "polygon"},
                                {"stops", 0.01},
                                {"feather", 1},
                                {"refineSmooth", 100},
                                {"refineContrast", 100},
                                {"refineShift", 100},
                                {"points", zigzag(each, 0.02, 0.98)}});
    return {{"masks", list}};
}

QJsonObject widestStrokeRecipe()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    // From the top edge to the bottom and back, the costliest path a point
    // at a time; the reader cuts it where the budget ends.
    QJsonArray points;
    for (int i = 0; i < 20'000; ++i)
        points.append(QJsonArray{unit(random), i % 2 ? 1.0 : 0.0});
    const QJsonObject stroke{{"radius", recipelimits::maxBrushRadius}, {"points", points}};
    return {{"masks",
             QJsonArray{QJsonObject{{"shape", "brush"}, {"stops", 1}, {"strokes", QJsonArray{stroke}}}}}};
}

QJsonObject longCurvesRecipe()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto curve = [&] {
        QJsonArray points;
        for (int i = 0; i < recipelimits::maxCurvePoints; ++i)
            points.append(QJsonObject{{"x", unit(random)}, {"y", unit(random)}});
        return points;
    };
    const auto curves = [&] {
        return QJsonObject{
            {"rgb", curve()}, {"red", curve()}, {"green", curve()}, {"blue", curve()}, {"luma", curve()}};
    };
    return {{"curves", curves()}, {"rawCurves", curves()}};
}

void exportWith(benchmark::State &state, const QJsonObject &recipe, const QString &source = picture())
{
    QFile::remove(source + QStringLiteral(".halvex"));
    if (recipe.isEmpty()) {
        // The export without edits, for what the others add to it.
    } else if (QFile edits(source + QStringLiteral(".halvex"));
               !edits.open(QIODevice::WriteOnly) ||
               edits.write(
                   QJsonDocument(QJsonObject{{"recipe", recipe}, {"whiteBalance", "As shot"}}).toJson()) <=
                   0) {
        state.SkipWithError("cannot write the edits file");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder().filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder().filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder().filePath(QStringLiteral("data")));
    // The processor time of the exports too: on a busy machine the clock
    // says more about the others than about the export.
    const auto childSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = childSeconds();
    double seconds = 0;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/halvex"),
                      {QStringLiteral("--export"), folder().filePath(QStringLiteral("out.jpg")), source});
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError("the export failed");
            return;
        }
        seconds += double(clock.nsecsElapsed()) / 1e9;
    }
    state.counters["secondsPerExport"] = seconds / double(state.iterations());
    state.counters["cpuSecondsPerExport"] = (childSeconds() - cpuBefore) / double(state.iterations());
}

void BM_StrokeOf20000PointsAtTheLargestBrush(benchmark::State &state)
{
    exportWith(state, strokeRecipe());
}

void BM_10000SpotsOfTheLargestSize(benchmark::State &state)
{
    exportWith(state, spotRecipe(0.15));
}

void BM_10000SpotsOfTheDefaultSize(benchmark::State &state)
{
    exportWith(state, spotRecipe(0.015));
}

void BM_24MpWithoutEdits(benchmark::State &state)
{
    exportWith(state, {}, largePicture());
}

void BM_24MpPolygonPointsAllInOneMask(benchmark::State &state)
{
    exportWith(state, polygonRecipe(1), largePicture());
}

// Each mask feathered, smoothed and shifted: four passes over its plane.
void BM_24MpPolygonPointsOverAllMasksDrawn(benchmark::State &state)
{
    exportWith(state, polygonRecipe(recipelimits::maxMaskPasses / 4), largePicture());
}

void BM_24MpStrokeOfAllPointsAtTheLargestBrush(benchmark::State &state)
{
    exportWith(state, widestStrokeRecipe(), largePicture());
}

void BM_24MpEveryCurveAtItsLongest(benchmark::State &state)
{
    exportWith(state, longCurvesRecipe(), largePicture());
}

} // namespace

BENCHMARK(BM_StrokeOf20000PointsAtTheLargestBrush)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_10000SpotsOfTheLargestSize)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_10000SpotsOfTheDefaultSize)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpWithoutEdits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpPolygonPointsAllInOneMask)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpPolygonPointsOverAllMasksDrawn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpStrokeOfAllPointsAtTheLargestBrush)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpEveryCurveAtItsLongest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
