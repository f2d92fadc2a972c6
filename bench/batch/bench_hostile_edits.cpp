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
//
// Last the worst files of the masks' own looks and of the spots, each on the
// 2 MP 550D chart and on the 24 MP DNG, with the seconds, the processor
// seconds and the peak memory of each export: 128 oval masks each with its
// own look at the editor's maxima, one such mask over the whole picture, the
// same effects as the picture's own look, the 40 largest healing spots with a
// path, and 10,000 small spots. Then 12 and 64 masks with a photographer's
// look each in RAW Edit, and the worst file inside every budget at once
// (looks, strokes and spots) in RAW Edit and in Film Edit, with those looks
// or with the lightest look on as many masks as the budget lets print, and
// with the heaviest settings of the picture's own under the masks' looks.
// Last 12 such looks on ovals a fifth of the picture's side across, beside
// the export without edits, through "--export" and "--export-batch": the
// peaks a layered export adds. Run under a memory cap (ulimit -v) on a
// shared machine.

#include "bench/common/BenchPictures.h"
#include "platform/Matrix3.h"
#include "raw/DngWriter.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The 2 MP chart of the shared samples (HALVEX_SAMPLES, else the folder the
// build was set up with), linked into the folder so that its edits file is
// written there.
QString chartPicture()
{
    static const QString path = [] {
        const QString samples = qEnvironmentVariable("HALVEX_SAMPLES", QStringLiteral(HALVEX_SAMPLES_DIR));
        const QString p = folder().filePath(QStringLiteral("chart.dng"));
        QFile::link(
            QFileInfo(QDir(samples).filePath(QStringLiteral("canon-eos-550d-magiclantern-colorchart.dng")))
                .absoluteFilePath(),
            p);
        return p;
    }();
    return path;
}

QJsonArray eight(double v)
{
    QJsonArray a;
    for (int i = 0; i < 8; ++i)
        a.append(v);
    return a;
}

QJsonObject longestCurves()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    const auto curve = [&] {
        QJsonArray points;
        for (int i = 0; i < recipelimits::maxCurvePoints; ++i)
            points.append(QJsonObject{{"x", unit(random)}, {"y", unit(random)}});
        return points;
    };
    return {{"rgb", curve()}, {"red", curve()}, {"green", curve()}, {"blue", curve()}, {"luma", curve()}};
}

// Bloom, glow and halation on, at their largest size and strongest.
QJsonObject strongestEffects()
{
    return {{"bloom",
             QJsonObject{{"enabled", true},
                         {"amount", 100},
                         {"size", 100},
                         {"threshold", 0},
                         {"softness", 100},
                         {"blend", "add"},
                         {"haze", 100}}},
            {"glow", QJsonObject{{"enabled", true}, {"amount", 100}, {"size", 100}, {"threshold", 0}}},
            {"halation", QJsonObject{{"enabled", true}, {"amount", 100}, {"size", 100}, {"threshold", 0}}}};
}

// A mask's own look with every control at the editor's maxima.
QJsonObject lookAtTheMaxima()
{
    const QJsonObject wheel{{"hue", 200}, {"saturation", 100}, {"luminance", 100}};
    QJsonObject basic;
    for (const char *key : {"contrast", "highlights", "shadows", "whites", "blacks", "midHighlights", "lightness",
                            "deepness", "highlightsIntensity", "highlightsStrength", "wideExposure",
                            "broadWhite", "deepenHighlights"})
        basic.insert(QLatin1String(key), 100);
    QJsonObject calibration;
    for (const char *key :
         {"redHue", "redSaturation", "greenHue", "greenSaturation", "blueHue", "blueSaturation", "shadowsTint"})
        calibration.insert(QLatin1String(key), 100);
    return {{"clarity", 100},
            {"punch", 100},
            {"vibrance", 100},
            {"saturation", 100},
            {"colorMix", QJsonObject{{"hue", eight(100)}, {"saturation", eight(100)}, {"luminance", eight(100)}}},
            {"colorGrade", QJsonObject{{"shadows", wheel},
                                       {"midtones", wheel},
                                       {"highlights", wheel},
                                       {"balance", 100},
                                       {"blending", 100}}},
            {"calibration", calibration},
            {"effects", strongestEffects()},
            {"basic", basic},
            {"curves", longestCurves()},
            {"edges", QJsonObject{{"halo", 100}, {"color", 100}, {"width", 100}}}};
}

// An oval of one drawing pass (no feather) with the look at the maxima.
QJsonObject ovalWithItsLook(double x, double y, double rx, double ry, const QJsonObject &look)
{
    return {{"shape", "oval"},
            {"feather", 0},
            {"points", QJsonArray{QJsonArray{x, y}, QJsonArray{x + rx, y}, QJsonArray{x, y + ry}}},
            {"look", look}};
}

// As many such ovals as the passes' budget draws, in a grid over the picture.
QJsonObject masksWithTheirLooks()
{
    const QJsonObject look = lookAtTheMaxima();
    QJsonArray list;
    for (int i = 0; i < recipelimits::maxMaskPasses; ++i)
        list.append(ovalWithItsLook((i % 16 + 0.5) / 16, (i / 16 + 0.5) / 8, 0.5 / 16, 0.5 / 8, look));
    return {{"masks", list}};
}

QJsonObject oneMaskWithItsLook()
{
    return {{"masks", QJsonArray{ovalWithItsLook(0.5, 0.5, 0.5, 0.5, lookAtTheMaxima())}}};
}

// The effects of the masks' looks as the picture's own look.
QJsonObject pictureLookWithTheEffects()
{
    return {{"clarity", 100},
            {"punch", 100},
            {"effects", strongestEffects()},
            {"defringe", QJsonObject{{"edgeHalo", 100}, {"edgeColor", 100}, {"edgeWidth", 100}}}};
}

QJsonObject spotsWithAPath(int count, double radius)
{
    QJsonArray spots;
    for (int i = 0; i < count; ++i) {
        // From corner to corner, the widest path.
        const QJsonArray path{QJsonArray{0.0, 0.0}, QJsonArray{1.0, 1.0}};
        spots.append(QJsonObject{{"x", 0.0},
                                 {"y", 0.0},
                                 {"sx", 0.05},
                                 {"sy", 0.0},
                                 {"radius", radius},
                                 {"feather", 1},
                                 {"mode", "heal"},
                                 {"path", path}});
    }
    return {{"spots", spots}};
}

QJsonObject smallSpots(int count)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(0, 1);
    QJsonArray spots;
    for (int i = 0; i < count; ++i)
        spots.append(QJsonObject{{"x", unit(random)},
                                 {"y", unit(random)},
                                 {"sx", unit(random)},
                                 {"sy", unit(random)},
                                 {"radius", 0.0065},
                                 {"mode", "heal"}});
    return {{"spots", spots}};
}

// A heavy look a photographer gives a mask: a curve, the colour mixer, the
// grade, the calibration and the basic tone, highlights and shadows among
// them (in RAW Edit they start the local tone mapping); each mask's a little
// different.
QJsonObject photographersLook(int variant)
{
    const QJsonObject wheel{{"hue", 40}, {"saturation", 30}, {"luminance", 10}};
    QJsonObject curve;
    curve.insert("rgb", QJsonArray{QJsonObject{{"x", 0}, {"y", 0.02}}, QJsonObject{{"x", 0.3}, {"y", 0.25}},
                                   QJsonObject{{"x", 0.7}, {"y", 0.78}}, QJsonObject{{"x", 1}, {"y", 1}}});
    QJsonArray hues, saturations, lights;
    for (int i = 0; i < 8; ++i) {
        hues.append(i % 2 ? 10 : -10);
        saturations.append(15);
        lights.append(-5);
    }
    const QJsonObject basic{{"contrast", 20},
                            {"highlights", -40 - variant % 20},
                            {"shadows", 35 + variant % 10},
                            {"whites", 10},
                            {"blacks", -10}};
    return {{"saturation", 10},
            {"colorMix", QJsonObject{{"hue", hues}, {"saturation", saturations}, {"luminance", lights}}},
            {"colorGrade", QJsonObject{{"shadows", wheel}, {"midtones", wheel}, {"highlights", wheel}}},
            {"calibration", QJsonObject{{"redHue", 10}, {"blueSaturation", 15}}},
            {"basic", basic},
            {"curves", curve}};
}

// `count` masks with such looks: graduated filters across the picture (each
// reaching half of it or more) and ovals between them.
QJsonArray masksWithPhotographersLooks(int count, bool gradientsOnly = false)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const double t = double(i % 8) / 8;
        if (i % 2 == 0 || gradientsOnly)
            list.append(QJsonObject{{"shape", "gradient"},
                                    {"points", QJsonArray{QJsonArray{t, 0.1}, QJsonArray{1 - t, 0.9}}},
                                    {"look", photographersLook(i)}});
        else
            list.append(ovalWithItsLook(0.2 + 0.6 * t, 0.3 + 0.05 * (i % 5), 0.15, 0.2, photographersLook(i)));
    }
    return list;
}

// `count` ovals in a grid, each a fifth of the picture's side across, with
// a photographer's look each: every layer prints in a small box.
QJsonObject boxedMaskLooksRecipe(int count)
{
    QJsonArray list;
    const int columns = 4, rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i)
        list.append(ovalWithItsLook((i % columns + 0.5) / columns, (i / columns + 0.5) / rows, 0.1, 0.1,
                                    photographersLook(i)));
    return {{"noFilm", true}, {"masks", list}};
}

QJsonObject maskLooksRecipe(int count, bool rawEdit)
{
    return {{"noFilm", rawEdit}, {"masks", masksWithPhotographersLooks(count)}};
}

// Gradients across the whole picture with the lightest look that prints
// them again (Saturation +10): the most prints the looks' budget lets in.
QJsonArray masksWithLightLooks(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"shape", "gradient"},
                                {"points", QJsonArray{QJsonArray{0.0, 0.0}, QJsonArray{1.0, 1.0}}},
                                {"look", QJsonObject{{"saturation", 10}}}});
    return list;
}

// The picture's own settings at their heaviest: in RAW Edit clarity, punch,
// dehaze, noise reduction, local contrast and dynamic range at their tops
// and 1,000-point curves; in Film Edit the film's grain, halation, glare
// and couplers at their tops.
QJsonObject heavyBase(bool rawEdit)
{
    if (!rawEdit)
        return {{"grainEnabled", true},    {"grainAmount", 3},        {"grainScale", 4},
                {"halationEnabled", true}, {"halationAmount", 4},     {"halationScale", 4},
                {"scatterAmount", 4},      {"scatterScale", 4},       {"glareEnabled", true},
                {"glareAmount", 0.4},      {"couplersEnabled", true}, {"couplersAmount", 2},
                {"couplersDiffusion", 3}};
    QJsonArray curve;
    for (int i = 0; i < 1000; ++i)
        curve.append(QJsonObject{{"x", i / 999.0}, {"y", std::pow(i / 999.0, 0.9)}});
    return {
        {"clarity", 100},
        {"punch", 100},
        {"dehaze", 100},
        {"luminanceNoise", 100},
        {"colorNoise", 100},
        {"localContrast", QJsonObject{{"shadows", 100},
                                      {"midtones", 100},
                                      {"highlights", 100},
                                      {"fine", 100},
                                      {"clarityRadius", 100},
                                      {"punchRadius", 100},
                                      {"shadowsRadius", 100},
                                      {"midtonesRadius", 100},
                                      {"highlightsRadius", 100}}},
        {"dynamicRange",
         QJsonObject{{"amount", 100}, {"highlights", 100}, {"shadows", 100}, {"smartContrast", 100}}},
        {"curves",
         QJsonObject{{"rgb", curve}, {"red", curve}, {"green", curve}, {"blue", curve}, {"luma", curve}}}};
}

// Gradients across the whole picture with Clarity -1 as their own look,
// which runs the scene steps again with the picture's own settings.
QJsonArray masksWithClarityLooks(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"shape", "gradient"},
                                {"points", QJsonArray{QJsonArray{0.0, 0.0}, QJsonArray{1.0, 1.0}}},
                                {"look", QJsonObject{{"clarity", -1}}}});
    return list;
}

// The worst file inside every budget: the masks' looks as many as their
// budget keeps (a photographer's on gradients and ovals, the lightest over
// the whole picture, a photographer's on gradients alone, or Clarity -1 over
// the whole picture on the heaviest settings of the picture's own),
// a stroke as far as the strokes' budget goes, a spot whose path folds all
// the points a path may hold inside a small box, and the largest healing
// spots with a path as far as the spots' budget goes (the reader cuts the
// rest).
QJsonObject everyBudgetAtOnce(bool rawEdit, int looksKind)
{
    const int looks = int(recipelimits::maxLookPasses) + 8;
    QJsonArray masks = looksKind == 1 ? masksWithLightLooks(looks)
                       : looksKind == 3
                           ? (rawEdit ? masksWithClarityLooks(looks) : masksWithLightLooks(looks))
                           : masksWithPhotographersLooks(looks, looksKind == 2);
    masks.append(widestStrokeRecipe().value("masks").toArray().at(0));
    QJsonObject recipe = spotsWithAPath(200, recipelimits::maxSpotRadius);
    QJsonArray folded;
    for (int i = 0; i < recipelimits::maxPathPoints; ++i)
        folded.append(QJsonArray{0.3 + 0.01 * (i % 2), 0.3 + 0.01 * ((i / 2) % 2)});
    QJsonArray spots = recipe.value("spots").toArray();
    spots.prepend(QJsonObject{{"x", 0.3},
                              {"y", 0.3},
                              {"sx", 0.5},
                              {"sy", 0.5},
                              {"radius", recipelimits::minSpotRadius},
                              {"mode", "heal"},
                              {"path", folded}});
    recipe.insert("spots", spots);
    recipe.insert("noFilm", rawEdit);
    recipe.insert("masks", masks);
    if (looksKind == 3) {
        const QJsonObject base = heavyBase(rawEdit);
        for (auto it = base.begin(); it != base.end(); ++it)
            recipe.insert(it.key(), it.value());
    }
    return recipe;
}

bool writeEdits(const QString &source, const QJsonObject &recipe)
{
    QFile::remove(source + QStringLiteral(".halvex"));
    if (recipe.isEmpty())
        return true;
    // Compact: 128 looks with their 1,000-point curves stay under the
    // reader's 64 MiB.
    QFile edits(source + QStringLiteral(".halvex"));
    return edits.open(QIODevice::WriteOnly) &&
           edits.write(QJsonDocument(QJsonObject{{"recipe", recipe}, {"whiteBalance", "As shot"}})
                           .toJson(QJsonDocument::Compact)) > 0;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMb = 0;
};

// One export in a child process of its own, for its peak memory (the
// resident high-water mark of that child alone): "--export" at full size,
// or "--export-batch" (its long side of 1200 pixels) into a folder.
Run exportMeasured(const QString &source, bool batch = false)
{
    const QByteArray program = (QCoreApplication::applicationDirPath() + QStringLiteral("/halvex")).toLocal8Bit();
    const QByteArray out =
        folder().filePath(batch ? QStringLiteral("batch") : QStringLiteral("out.jpg")).toLocal8Bit();
    const char *const option = batch ? "--export-batch" : "--export";
    const QByteArray in = source.toLocal8Bit();
    const QByteArray config = folder().filePath(QStringLiteral("config")).toLocal8Bit();
    const QByteArray cache = folder().filePath(QStringLiteral("cache")).toLocal8Bit();
    const QByteArray data = folder().filePath(QStringLiteral("data")).toLocal8Bit();
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", config.constData(), 1);
        setenv("XDG_CACHE_HOME", cache.constData(), 1);
        setenv("XDG_DATA_HOME", data.constData(), 1);
        execl(program.constData(), program.constData(), option, out.constData(), in.constData(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    Run run;
    if (child < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void exportMeasuring(benchmark::State &state, const QJsonObject &recipe, const QString &source,
                     bool batch = false)
{
    if (!writeEdits(source, recipe)) {
        state.SkipWithError("cannot write the edits file");
        return;
    }
    Run worst;
    for (auto _ : state) {
        if (batch)
            QDir(folder().filePath(QStringLiteral("batch"))).removeRecursively();
        const Run run = exportMeasured(source, batch);
        if (!run.ok) {
            state.SkipWithError("the export failed");
            return;
        }
        worst.seconds += run.seconds;
        worst.cpuSeconds += run.cpuSeconds;
        worst.peakMb = std::max(worst.peakMb, run.peakMb);
    }
    state.counters["secondsPerExport"] = worst.seconds / double(state.iterations());
    state.counters["cpuSecondsPerExport"] = worst.cpuSeconds / double(state.iterations());
    state.counters["peakMB"] = worst.peakMb;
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

// The worst files of the masks' looks and the spots, on the chart and on 24 MP.
void BM_ChartWithoutEdits(benchmark::State &state)
{
    exportMeasuring(state, {}, chartPicture());
}

void BM_Chart128MasksWithTheirLooksAtTheMaxima(benchmark::State &state)
{
    exportMeasuring(state, masksWithTheirLooks(), chartPicture());
}

void BM_ChartOneMaskWithItsLookOverAll(benchmark::State &state)
{
    exportMeasuring(state, oneMaskWithItsLook(), chartPicture());
}

void BM_ChartTheEffectsAsThePicturesLook(benchmark::State &state)
{
    exportMeasuring(state, pictureLookWithTheEffects(), chartPicture());
}

void BM_Chart40LargestHealingSpotsWithAPath(benchmark::State &state)
{
    exportMeasuring(state, spotsWithAPath(40, recipelimits::maxSpotRadius), chartPicture());
}

void BM_Chart10000SmallSpots(benchmark::State &state)
{
    exportMeasuring(state, smallSpots(10'000), chartPicture());
}

void BM_24MpWithoutEditsMeasured(benchmark::State &state)
{
    exportMeasuring(state, {}, largePicture());
}

void BM_24Mp128MasksWithTheirLooksAtTheMaxima(benchmark::State &state)
{
    exportMeasuring(state, masksWithTheirLooks(), largePicture());
}

void BM_24MpOneMaskWithItsLookOverAll(benchmark::State &state)
{
    exportMeasuring(state, oneMaskWithItsLook(), largePicture());
}

void BM_24MpTheEffectsAsThePicturesLook(benchmark::State &state)
{
    exportMeasuring(state, pictureLookWithTheEffects(), largePicture());
}

void BM_24Mp40LargestHealingSpotsWithAPath(benchmark::State &state)
{
    exportMeasuring(state, spotsWithAPath(40, recipelimits::maxSpotRadius), largePicture());
}

void BM_24Mp10000SmallSpots(benchmark::State &state)
{
    exportMeasuring(state, smallSpots(10'000), largePicture());
}

void BM_24MpMaskLooks(benchmark::State &state)
{
    exportMeasuring(state, maskLooksRecipe(int(state.range(0)), true), largePicture());
}

// The plain export and 12 boxed looks, through "--export" (0) and
// "--export-batch" (1): the peaks side by side.
void BM_24MpWithoutEditsBy(benchmark::State &state)
{
    exportMeasuring(state, {}, largePicture(), state.range(0) != 0);
}

void BM_24MpBoxedMaskLooksBy(benchmark::State &state)
{
    exportMeasuring(state, boxedMaskLooksRecipe(12), largePicture(), state.range(0) != 0);
}

void BM_24MpEveryBudgetAtOnce(benchmark::State &state)
{
    exportMeasuring(state, everyBudgetAtOnce(state.range(0) != 0, int(state.range(1))), largePicture());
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
BENCHMARK(BM_ChartWithoutEdits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Chart128MasksWithTheirLooksAtTheMaxima)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ChartOneMaskWithItsLookOverAll)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ChartTheEffectsAsThePicturesLook)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Chart40LargestHealingSpotsWithAPath)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Chart10000SmallSpots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpWithoutEditsMeasured)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24Mp128MasksWithTheirLooksAtTheMaxima)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpOneMaskWithItsLookOverAll)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpTheEffectsAsThePicturesLook)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24Mp40LargestHealingSpotsWithAPath)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24Mp10000SmallSpots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Masks with a photographer's look each, in RAW Edit: 12 and 64 of them (the
// reader keeps as many as the looks' budget holds).
BENCHMARK(BM_24MpMaskLooks)->Arg(12)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpWithoutEditsBy)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_24MpBoxedMaskLooksBy)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Looks, strokes and spots at their budgets together: RAW Edit (1), Film Edit
// (0); with a photographer's looks (0), the lightest over the whole picture
// (1), a photographer's on gradients alone (2), or on the heaviest settings
// of the picture's own Clarity -1 in RAW Edit and the lightest in Film Edit
// (3).
BENCHMARK(BM_24MpEveryBudgetAtOnce)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 2})
    ->Args({0, 2})
    ->Args({1, 3})
    ->Args({0, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
