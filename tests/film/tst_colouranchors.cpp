// The renderer against measured colours. The ColorChecker's 24 patches
// (their Lab under D50, as Debian's argyll-ref ships them) are rendered at
// normal exposure: RAW Edit's digital road must give them back close to their
// measured values, and every shipped film and paper must keep them film-like,
// with neutral greys and colours of about their own chroma and hue.
#include "CgatsChart.h"
#include "CieColour.h"
#include "FilmTestData.h"
#include "RenderSetup.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"
#include "shaders/graph/CpuExecutor.h"

#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {

constexpr int kChartColumns = 6, kChartRows = 4, kPatch = 16;
constexpr int kChartWidth = kChartColumns * kPatch, kChartHeight = kChartRows * kPatch;
constexpr std::size_t kWhite = 18; // the first of the six greys, white to black

struct Patch {
    QString id;
    cie::Lab lab;
};

// The chart's patches with their measured Lab.
std::vector<Patch> readChart()
{
    std::vector<Patch> patches;
    for (const cgats::Row &row : cgats::readRows(QString::fromLatin1(cgats::kColorCheckerFile)))
        patches.push_back({row.id, {row.values[0], row.values[1], row.values[2]}});
    return patches;
}

// Measured Lab (D50) to the renderer's input, linear BT.2020 with a D65 white.
std::vector<float> chartPicture(const std::vector<Patch> &patches)
{
    const cie::Mat3 toWorking = cie::multiply(cie::kBt2020FromXyz, cie::bradford(cie::kD50, cie::kD65));
    std::vector<float> rgba(std::size_t(kChartWidth) * kChartHeight * 4, 1.0f);
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const cie::Vec3 rgb = cie::apply(toWorking, cie::xyzOf(patches[i].lab, cie::kD50));
        const int x0 = int(i) % kChartColumns * kPatch, y0 = int(i) / kChartColumns * kPatch;
        for (int y = y0; y < y0 + kPatch; ++y)
            for (int x = x0; x < x0 + kPatch; ++x)
                for (int c = 0; c < 3; ++c)
                    rgba[(std::size_t(y) * kChartWidth + std::size_t(x)) * 4 + std::size_t(c)] =
                        float(rgb[std::size_t(c)]);
    }
    return rgba;
}

// The only call into the renderer: linear working RGB in, the 8-bit display
// image (sRGB, the recipe's default output space) out, on the device or on
// the CPU road.
std::vector<std::uint8_t> renderDisplay(QRhi *rhi, bool cpu, const FilmSetup &setup,
                                        const std::vector<float> &rgba, int width, int height)
{
    std::unique_ptr<FilmRenderer> made = cpu ? std::make_unique<FilmRenderer>(compute::makeCpuExecutor())
                                             : std::make_unique<FilmRenderer>(rhi, 0);
    FilmRenderer &renderer = *made;
    renderer.setPicture(rgba.data(), width, height, 0);
    renderer.prepare(setup);
    std::vector<std::uint8_t> display;
    renderer.run(&display, nullptr, nullptr);
    return display;
}

// Lab (D50) of the middle 8 x 8 pixels of each patch of the display image:
// sRGB decoded, averaged in linear light, adapted back from D65.
std::vector<cie::Lab> measureChart(const std::vector<std::uint8_t> &display, std::size_t count)
{
    const cie::Mat3 toXyz = cie::multiply(cie::bradford(cie::kD65, cie::kD50), cie::kXyzFromSrgb);
    std::vector<cie::Lab> labs;
    for (std::size_t i = 0; i < count; ++i) {
        const int x0 = int(i) % kChartColumns * kPatch + kPatch / 4,
                  y0 = int(i) / kChartColumns * kPatch + kPatch / 4;
        cie::Vec3 sum{};
        for (int y = y0; y < y0 + kPatch / 2; ++y)
            for (int x = x0; x < x0 + kPatch / 2; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[std::size_t(c)] += cie::srgbToLinear(
                        display[(std::size_t(y) * kChartWidth + std::size_t(x)) * 4 + std::size_t(c)] /
                        255.0);
        for (double &s : sum)
            s /= kPatch * kPatch / 4;
        labs.push_back(cie::labOf(cie::apply(toXyz, sum), cie::kD50));
    }
    return labs;
}

QString labText(const cie::Lab &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.L, 0, 'f', 1).arg(c.a, 0, 'f', 1).arg(c.b, 0, 'f', 1);
}

} // namespace

class ColourAnchorsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        chart = readChart();
        QVERIFY2(chart.size() == 24, "the ColorChecker reference of argyll-ref is missing");
        QCOMPARE(chart[kWhite].id, QStringLiteral("D01"));
        compute::prepare();
        rhi = compute::requireComputeRhi();
        pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }
    void cleanupTestCase()
    {
        pack.reset();
        rhi.reset();
    }
    void colourKitMatchesPublishedValues();
    void deltaE2000MatchesPublishedPairs_data();
    void deltaE2000MatchesPublishedPairs();
    void digitalRoadReproducesChart_data();
    void digitalRoadReproducesChart();
    void filmsStayFilmLike_data();
    void filmsStayFilmLike();
    void stocksLookLikeThemselves();

private:
    std::vector<cie::Lab> renderFilm(const QString &film, const QString &paper);

    std::vector<Patch> chart;
    compute::RhiPtr rhi;
    std::unique_ptr<FilmPack> pack;
};

// The test kit's own conversions against published numbers.
void ColourAnchorsTest::colourKitMatchesPublishedValues()
{
    // Bradford from D50 to D65 as Lindbloom tabulates it.
    const cie::Mat3 published{0.9555766, -0.0230393, 0.0631636,  -0.0282895, 1.0099416,
                              0.0210077, 0.0122982,  -0.0204830, 1.3299098};
    const cie::Mat3 m = cie::bradford(cie::kD50, cie::kD65);
    for (std::size_t i = 0; i < 9; ++i)
        QVERIFY2(std::fabs(m[i] - published[i]) < 1e-6, qPrintable(QString::number(i)));
    // sRGB's and BT.2020's whites are D65.
    const cie::Vec3 white = cie::apply(cie::kXyzFromSrgb, {1, 1, 1});
    const cie::Vec3 rgb = cie::apply(cie::kBt2020FromXyz, cie::kD65);
    for (std::size_t c = 0; c < 3; ++c) {
        QVERIFY(std::fabs(white[c] - cie::kD65[c]) < 1e-5);
        QVERIFY(std::fabs(rgb[c] - 1) < 5e-4);
    }
    // Lab and back, dark patches on the linear segment included.
    for (const cie::Lab lab : {cie::Lab{96.54, -0.43, 1.19}, cie::Lab{20.46, -0.08, -0.97},
                               cie::Lab{5, 10, -10}, cie::Lab{100, 0, 0}}) {
        const cie::Lab back = cie::labOf(cie::xyzOf(lab, cie::kD50), cie::kD50);
        QVERIFY(std::fabs(back.L - lab.L) < 1e-9 && std::fabs(back.a - lab.a) < 1e-9 &&
                std::fabs(back.b - lab.b) < 1e-9);
    }
    QVERIFY(std::fabs(cie::xyzOf({100, 0, 0}, cie::kD50)[2] - cie::kD50[2]) < 1e-12);
}

void ColourAnchorsTest::deltaE2000MatchesPublishedPairs_data()
{
    QTest::addColumn<double>("L1");
    QTest::addColumn<double>("a1");
    QTest::addColumn<double>("b1");
    QTest::addColumn<double>("L2");
    QTest::addColumn<double>("a2");
    QTest::addColumn<double>("b2");
    QTest::addColumn<double>("expected");
    // The 34 test pairs of Sharma, Wu and Dalal (2005), with their differences.
    const double pairs[34][7] = {
        {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
        {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
        {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
        {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
        {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
        {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
        {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
        {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
        {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
        {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
        {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
        {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
        {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
        {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
        {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
        {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
        {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
        {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
        {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
        {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
        {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
        {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
        {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
        {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
    };
    for (int i = 0; i < 34; ++i) {
        const double *p = pairs[i];
        QTest::addRow("pair %d", i + 1) << p[0] << p[1] << p[2] << p[3] << p[4] << p[5] << p[6];
    }
}

void ColourAnchorsTest::deltaE2000MatchesPublishedPairs()
{
    QFETCH(double, L1);
    QFETCH(double, a1);
    QFETCH(double, b1);
    QFETCH(double, L2);
    QFETCH(double, a2);
    QFETCH(double, b2);
    QFETCH(double, expected);
    QVERIFY(std::fabs(cie::deltaE2000({L1, a1, b1}, {L2, a2, b2}) - expected) < 5e-5);
    QVERIFY(std::fabs(cie::deltaE2000({L2, a2, b2}, {L1, a1, b1}) - expected) < 5e-5);
}

// RAW Edit reproduces the chart. Today: a mean CIEDE2000 of 1.82, the worst
// patch the white at 7.1 (its L* 85 is the tone curve's shoulder). The limits
// sit just above, so that a worse fit fails.
void ColourAnchorsTest::digitalRoadReproducesChart_data()
{
    QTest::addColumn<bool>("cpu");
    QTest::newRow("device") << false;
    QTest::newRow("cpu road") << true;
}

void ColourAnchorsTest::digitalRoadReproducesChart()
{
    QFETCH(bool, cpu);
    Recipe recipe;
    recipe.noFilm = true;
    const FilmSetup setup =
        filmtest::renderSetup(*pack, recipe, kChartWidth, kChartHeight, "COLORCHECKER.dng");
    QVERIFY(setup.digital);
    const std::vector<cie::Lab> got = measureChart(
        renderDisplay(rhi.get(), cpu, setup, chartPicture(chart), kChartWidth, kChartHeight), chart.size());
    double sum = 0, worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < chart.size(); ++i) {
        const double e = cie::deltaE2000(chart[i].lab, got[i]);
        sum += e;
        if (e > worst)
            worst = e, worstAt = i;
    }
    const double mean = sum / double(chart.size());
    const double white = got[kWhite].L;
    const QString report = QStringLiteral("mean dE2000 %1, worst %2 on %3 %4 for %5, white L* %6")
                               .arg(mean, 0, 'f', 2)
                               .arg(worst, 0, 'f', 2)
                               .arg(chart[worstAt].id, labText(got[worstAt]), labText(chart[worstAt].lab))
                               .arg(white, 0, 'f', 1);
    qInfo("%s", qPrintable(report));
    QVERIFY2(mean < 2.0 && worst < 7.5, qPrintable(report));
    QVERIFY2(white > 84 && white < 87, qPrintable(report));
}

void ColourAnchorsTest::filmsStayFilmLike_data()
{
    QTest::addColumn<QString>("film");
    QTest::addColumn<QString>("paper");
    QTest::addColumn<bool>("monochrome");
    QTest::addColumn<double>("greyChroma"); // the most C* a grey (every patch in black and white) may have
    QTest::addColumn<double>("chromaLow");  // the range of chroma over the reference's, each colour patch
    QTest::addColumn<double>("chromaHigh");
    QTest::addColumn<double>("hueOff"); // the most a colour patch's hue may turn, in degrees
    QTest::addColumn<bool>("cpu");      // on the CPU road rather than the device

    // Film-like: neutral greys, each colour within 0.45 to 1.3 of its chroma
    // and 25 degrees of its hue. The colour negatives print a little under
    // half the purple's chroma today (0.48).
    struct Limits {
        double grey = 3, low = 0.45, high = 1.3, hue = 25;
    };
    // Only the stocks unlike the others by design leave that range, each held
    // just outside what it measures (in brackets) so that it cannot drift
    // further unnoticed. Every other stock meets the general limits (today
    // the colour negatives' greys reach 1.1 and their hues 20, Kodachrome's
    // 2.0 and 20, Ektachrome's 1.9 and 21, the Crystal Archive paper's greys
    // 2.3).
    const std::map<QString, Limits> departures{
        // Cross-processing's yellow cast is the look (greys C* 6.5).
        {"kodak_gold_200_xpro", {7, 0.45, 1.3, 25}},
        // Tungsten-balanced, shot in daylight without a filter: cool greys
        // (3.6); its colours keep to the general range (purple at 0.48,
        // bluish green turned 22.8).
        {"cine_500t", {4, 0.45, 1.3, 25}},
        // Bleach bypass keeps the silver: colours at 0.37 to 0.69 of their
        // chroma (greyer by design), hues within 19.5.
        {"slide_100_bleach_bypass", {3, 0.33, 0.75, 25}},
        // Gold 200's light tones print yellow, its known warmth (white C*
        // 6.1); colours up to 1.35 of their chroma.
        {"kodak_gold_200", {6.5, 0.45, 1.4, 25}},
        // Portra 800 is harder than Portra 400: its light greys reach 1.5.
        {"kodak_portra_800", {2, 0.45, 1.3, 25}},
        // Ektachrome's greys lean cool by design (3.5).
        {"kodak_ektachrome_100", {4, 0.45, 1.3, 25}},
        // Kodachrome: warm greys (2.7), deep reds and saturated yellows (to
        // 1.43), its cyan at 0.41.
        {"kodak_kodachrome_64", {3, 0.38, 1.5, 25}},
        // Instant colour is muted: colours at 0.44 to 0.77 of their chroma.
        {"instant_color", {3, 0.4, 1.3, 25}},
    };
    const QString defaultFilm = QString::fromStdString(Recipe().filmStock);
    const QString defaultPaper = QString::fromStdString(Recipe().printStock);
    // A colour negative's dyes are balanced to print grey on its own paper:
    // there its greys stay within 1.5 (today 1.1; 2.9 while the paper saw
    // the dyes unequally and the grey scale turned from yellow to blue).
    constexpr double kBalancedGrey = 1.5;
    const auto add = [&](const QString &film, const QString &paper, bool monochrome, bool balanced) {
        Limits l;
        if (balanced)
            l.grey = kBalancedGrey;
        for (const QString &stock : {film, paper})
            if (const auto d = departures.find(stock); d != departures.end())
                l = d->second;
        for (bool cpu : {false, true})
            QTest::addRow("%s on %s%s", qPrintable(film), qPrintable(paper), cpu ? ", cpu road" : "")
                << film << paper << monochrome << l.grey << l.low << l.high << l.hue << cpu;
    };
    // Each film on its own print, then the papers no film targets with the default film.
    std::vector<QString> printed;
    for (const StockInfo &film : pack->filming) {
        const QString paper = film.targetPrint.isEmpty() ? defaultPaper : film.targetPrint;
        printed.push_back(paper);
        const bool bw = film.channelModel == QLatin1String("bw");
        add(film.stock, paper, bw, film.type == QLatin1String("negative") && !bw);
    }
    for (const StockInfo &paper : pack->printing)
        if (std::find(printed.begin(), printed.end(), paper.stock) == printed.end())
            add(defaultFilm, paper.stock, paper.channelModel == QLatin1String("bw"), false);
}

void ColourAnchorsTest::filmsStayFilmLike()
{
    QFETCH(QString, film);
    QFETCH(QString, paper);
    QFETCH(bool, monochrome);
    QFETCH(double, greyChroma);
    QFETCH(double, chromaLow);
    QFETCH(double, chromaHigh);
    QFETCH(double, hueOff);
    QFETCH(bool, cpu);
    Recipe recipe;
    recipe.filmStock = film.toStdString();
    recipe.printStock = paper.toStdString();
    const FilmSetup setup =
        filmtest::renderSetup(*pack, recipe, kChartWidth, kChartHeight, "COLORCHECKER.dng");
    QVERIFY(!setup.digital);
    const std::vector<cie::Lab> got = measureChart(
        renderDisplay(rhi.get(), cpu, setup, chartPicture(chart), kChartWidth, kChartHeight), chart.size());

    double low = 1e9, high = 0, turn = 0, grey = 0;
    QString lowAt, highAt, turnAt, greyAt;
    for (std::size_t i = 0; i < chart.size(); ++i) {
        const double c = cie::chroma(got[i]);
        if (i >= kWhite || monochrome) {
            if (c > grey)
                grey = c, greyAt = chart[i].id;
            continue;
        }
        const double ratio = c / cie::chroma(chart[i].lab);
        if (ratio < low)
            low = ratio, lowAt = chart[i].id;
        if (ratio > high)
            high = ratio, highAt = chart[i].id;
        const double h = cie::hueDistance(cie::hue(got[i]), cie::hue(chart[i].lab));
        if (h > turn)
            turn = h, turnAt = chart[i].id;
    }
    QString report = QStringLiteral("grey C* %1 (%2)").arg(grey, 0, 'f', 2).arg(greyAt);
    if (!monochrome)
        report += QStringLiteral(", chroma ratio %1 (%2) to %3 (%4), hue off %5 (%6)")
                      .arg(low, 0, 'f', 2)
                      .arg(lowAt)
                      .arg(high, 0, 'f', 2)
                      .arg(highAt)
                      .arg(turn, 0, 'f', 1)
                      .arg(turnAt);
    qInfo("%s", qPrintable(report));
    QVERIFY2(grey <= greyChroma, qPrintable(report));
    if (!monochrome)
        QVERIFY2(low >= chromaLow && high <= chromaHigh && turn <= hueOff, qPrintable(report));

    // The grey scale keeps its order, a clear step from each patch to the next
    // (4.6 L* at the least today, bleach bypass's deepest shadows).
    for (std::size_t i = kWhite + 1; i < chart.size(); ++i)
        QVERIFY2(got[i - 1].L - got[i].L > 3,
                 qPrintable(chart[i].id + QStringLiteral(": ") + labText(got[i - 1]) +
                            QStringLiteral(" then ") + labText(got[i])));
}

std::vector<cie::Lab> ColourAnchorsTest::renderFilm(const QString &film, const QString &paper)
{
    Recipe recipe;
    recipe.filmStock = film.toStdString();
    recipe.printStock = paper.toStdString();
    recipe.grainEnabled = false;
    const FilmSetup setup =
        filmtest::renderSetup(*pack, recipe, kChartWidth, kChartHeight, "COLORCHECKER.dng");
    return measureChart(
        renderDisplay(rhi.get(), false, setup, chartPicture(chart), kChartWidth, kChartHeight), chart.size());
}

// Stepping through the films shows a change every time: each two colour
// films, each through its own paper, differ over the chart by a mean
// CIEDE2000 of at least 3, and the black-and-white film prints a full tonal
// range on its fibre paper.
void ColourAnchorsTest::stocksLookLikeThemselves()
{
    const QString defaultPaper = QString::fromStdString(Recipe().printStock);
    std::vector<std::pair<QString, std::vector<cie::Lab>>> colour;
    for (const StockInfo &film : pack->filming) {
        const QString paper = film.targetPrint.isEmpty() ? defaultPaper : film.targetPrint;
        const std::vector<cie::Lab> got = renderFilm(film.stock, paper);
        if (film.channelModel == QLatin1String("bw")) {
            // At the chart's exposure, before the print is fitted to the
            // picture: a range of 76 L* today, 85 in the exported chart.
            QVERIFY2(
                got[kWhite].L - got[kWhite + 5].L >= 70,
                qPrintable(film.stock +
                           QStringLiteral(": white %1, black %2").arg(got[kWhite].L).arg(got[kWhite + 5].L)));
            continue;
        }
        colour.emplace_back(film.stock, got);
    }
    QVERIFY(colour.size() >= 9);
    QString closest;
    double least = 1e9;
    for (std::size_t a = 0; a < colour.size(); ++a)
        for (std::size_t b = a + 1; b < colour.size(); ++b) {
            double sum = 0;
            for (std::size_t k = 0; k < chart.size(); ++k)
                sum += cie::deltaE2000(colour[a].second[k], colour[b].second[k]);
            const double mean = sum / double(chart.size());
            if (mean < least)
                least = mean, closest = colour[a].first + QStringLiteral(" and ") + colour[b].first;
        }
    const QString report = QStringLiteral("closest: %1, %2").arg(closest).arg(least, 0, 'f', 2);
    qInfo("%s", qPrintable(report));
    QVERIFY2(least >= 3, qPrintable(report));

    // Each differs the way it is described: Portra 800 harder and more
    // saturated than Portra 400, Gold 200 warmer in its light tones and
    // more saturated than both, Ektachrome cooler than Kodachrome, the
    // instant print softer than Portra 400.
    const auto of = [&](const char *id) -> const std::vector<cie::Lab> & {
        for (const auto &[stock, labs] : colour)
            if (stock == QLatin1String(id))
                return labs;
        static const std::vector<cie::Lab> none(24);
        return none;
    };
    const auto meanChroma = [&](const std::vector<cie::Lab> &labs) {
        double sum = 0;
        for (std::size_t k = 0; k < kWhite; ++k)
            sum += cie::chroma(labs[k]);
        return sum / double(kWhite);
    };
    const auto range = [&](const std::vector<cie::Lab> &labs) { return labs[kWhite].L - labs[kWhite + 5].L; };
    const auto &portra = of("kodak_portra_400"), &portra800 = of("kodak_portra_800"),
               &gold = of("kodak_gold_200"), &e6 = of("kodak_ektachrome_100"),
               &kodachrome = of("kodak_kodachrome_64"), &instant = of("instant_color");
    QVERIFY(range(portra800) > range(portra) && meanChroma(portra800) > meanChroma(portra));
    QVERIFY(meanChroma(gold) > meanChroma(portra800) && gold[kWhite].b > portra[kWhite].b + 3);
    QVERIFY(kodachrome[kWhite + 3].b > e6[kWhite + 3].b && range(kodachrome) > range(e6) - 1);
    QVERIFY(range(instant) < range(portra) && meanChroma(instant) < meanChroma(portra));
}

QTEST_MAIN(ColourAnchorsTest)
#include "tst_colouranchors.moc"
