// Automatic exposure and the automatic print grade and brightness.
#include "FilmTestData.h"
#include "film/AutoPrint.h"
#include "platform/Matrix3.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Mean density i / 100 over log exposures -2..3, rising or falling.
FilmStock rampStock(bool positive, float first = -2, float last = 3)
{
    FilmStock s;
    s.type = positive ? QStringLiteral("positive") : QStringLiteral("negative");
    for (int i = 0; i < 256; ++i) {
        s.logExposure.push_back(first + (last - first) * float(i) / 255.0f);
        const float d = float(positive ? 255 - i : i) / 100.0f;
        s.densityCurves.insert(s.densityCurves.end(), {d, d, d});
    }
    s.densityMin = {0, 0, 0};
    return s;
}

// Lightness 1 - d / 2 over densities 0..2.
PreparedLook linearLook(float mid)
{
    PreparedLook look;
    LightnessTable &t = look.toneInfo.lightness;
    t.lo = 0;
    t.hi = 2;
    for (int i = 0; i <= 512; ++i) {
        t.forward.push_back(1.0f - float(i) / 512.0f);
        t.inverse.push_back(2.0f * (1.0f - float(i) / 512.0f));
    }
    look.toneInfo.mid = mid;
    return look;
}

std::vector<float> uniformPicture(int w, int h, float value)
{
    std::vector<float> p;
    for (int i = 0; i < w * h; ++i)
        p.insert(p.end(), {value, value, value, 1});
    return p;
}

ScenePicture viewOf(const std::vector<float> &p, int w, int h)
{
    return {p.data(), p.size(), w, h};
}

} // namespace

class AutoPrintTest : public QObject {
    Q_OBJECT
private slots:
    void exposureRange();
    void autoExposure();
    void measurementNeedsEnoughBlocks();
    void gradeFitsTheSpread_data();
    void gradeFitsTheSpread();
    void brightness();
    void measuredOnTheShippedPack();
};

void AutoPrintTest::exposureRange()
{
    // 95 % of 2.55 is first reached at sample 243: log exposure 2.7647, 9.18 stops.
    QVERIFY(std::abs(stockExposureRange(rampStock(false)) - 2.76471f / 0.30103f) < 1e-3f);
    // A positive: where it falls to 5 % above its minimum, the same sample.
    QVERIFY(std::abs(stockExposureRange(rampStock(true)) - 2.76471f / 0.30103f) < 1e-3f);
    FilmStock flat = rampStock(false);
    std::fill(flat.densityCurves.begin(), flat.densityCurves.end(), 0.7f);
    QCOMPARE(stockExposureRange(flat), 4.0f);
    QCOMPARE(stockExposureRange(rampStock(false, -3, -1)), 1.0f); // at least one stop
}

void AutoPrintTest::autoExposure()
{
    FilmStock film = rampStock(false);
    film.rgbToXYZ = Matrix3{0.636958f,  0.2627002f, 0,          0.1446169f, 0.6779981f,
                            0.0280727f, 0.168881f,  0.0593017f, 1.0609851f};
    const std::vector<float> few = uniformPicture(8, 4, 0.05f); // 32 samples
    QCOMPARE(autoExposureOf(viewOf(few, 8, 4), film), 0.0f);
    const std::vector<float> black = uniformPicture(16, 16, 0);
    QCOMPARE(autoExposureOf(viewOf(black, 16, 16), film), 0.0f);
    // A grey of 0.0184, about 3.32 stops under: 70 % of the correction.
    const std::vector<float> dim = uniformPicture(16, 16, 0.0184f);
    QVERIFY(std::abs(autoExposureOf(viewOf(dim, 16, 16), film) - 0.7f * std::log2(10.0f)) < 1e-3f);
    const std::vector<float> dark = uniformPicture(16, 16, 1e-5f);
    QCOMPARE(autoExposureOf(viewOf(dark, 16, 16), film), 4.0f);
    const std::vector<float> bright = uniformPicture(16, 16, 1e4f);
    QCOMPARE(autoExposureOf(viewOf(bright, 16, 16), film), -4.0f);
    // Non-finite pixels are not samples; a short buffer is no picture.
    std::vector<float> spoiled = dim;
    for (size_t i = 0; i < spoiled.size(); i += 8)
        spoiled[i + 1] = std::numeric_limits<float>::quiet_NaN();
    QVERIFY(std::abs(autoExposureOf(viewOf(spoiled, 16, 16), film) - 0.7f * std::log2(10.0f)) < 1e-3f);
    QCOMPARE(autoExposureOf({dim.data(), dim.size() - 1, 16, 16}, film), 0.0f);

    // A lamp over a dim scene: the negative holds it under its headroom (9.18
    // stops, less half a stop, less the lamp's 12.4 stops over grey), while a
    // slide burns it out and exposes for middle grey as before.
    std::vector<float> lamp = dim;
    for (size_t i = 0; i < 8; ++i)
        std::fill_n(lamp.begin() + ptrdiff_t(i * 4), 3, 1000.0f);
    const float capped = 0.7f * float(2.76471 / 0.30103 - 0.5 - std::log2(1000.0 / 0.184));
    QVERIFY(std::abs(autoExposureOf(viewOf(lamp, 16, 16), film) - capped) < 1e-3f);
    FilmStock slide = rampStock(true);
    slide.rgbToXYZ = film.rgbToXYZ;
    QVERIFY(std::abs(autoExposureOf(viewOf(lamp, 16, 16), slide) - 0.7f * std::log2(10.0f)) < 1e-3f);

    // The reading depends on the picture's values, not on where they lie: a
    // ramp of 700 x 300 greys (every pixel a sample) with runs of equal
    // values, in order and shuffled, reads the same to the last bit; and
    // its median and 99.5 % level fall between two samples, whose mix
    // the reading shows.
    const int w = 700, h = 300;
    std::vector<float> ramp;
    for (int i = 0; i < w * h; ++i) {
        const float v = 0.001f * std::pow(1.0001f, float(i / 3));
        ramp.insert(ramp.end(), {v, v, v, 1});
    }
    const float inOrder = autoExposureOf(viewOf(ramp, w, h), film);
    std::mt19937 random(63);
    for (int round = 0; round < 3; ++round) {
        std::vector<float> shuffled = ramp;
        for (int i = w * h - 1; i > 0; --i) {
            const int k = int(random() % unsigned(i + 1));
            std::swap_ranges(shuffled.begin() + 4 * i, shuffled.begin() + 4 * i + 4,
                             shuffled.begin() + 4 * k);
        }
        QCOMPARE(autoExposureOf(viewOf(shuffled, w, h), film), inOrder);
    }
    // Grey for the luminance row's sum 1: sample k is 0.001 * 1.0001^(k / 3).
    const double n = double(w * h - 1);
    auto sample = [](double k) { return 0.001 * std::pow(1.0001, std::floor(k / 3)); };
    auto level = [&](double q) {
        const double pos = q * n, f = pos - std::floor(pos);
        return sample(std::floor(pos)) * (1 - f) + sample(std::floor(pos) + 1) * f;
    };
    const double a = -std::log2(level(0.5) / 0.184);
    const double b = 2.76471 / 0.30103 - 0.5 - std::log2(level(0.995) / 0.184);
    QVERIFY2(std::abs(inOrder - float(std::clamp(0.7 * std::min(a, b), -4.0, 4.0))) < 1e-3f,
             qPrintable(QString::number(double(inOrder))));
}

void AutoPrintTest::measurementNeedsEnoughBlocks()
{
    FilmPack pack(filmtest::shippedPacks());
    const Recipe recipe;
    const std::vector<float> tiny = uniformPicture(2, 2, 0.184f); // four blocks
    QVERIFY(!measureNegative(pack, recipe, viewOf(tiny, 2, 2), 0));
    const std::vector<float> flat = uniformPicture(64, 48, 0.184f);
    const auto measured = measureNegative(pack, recipe, viewOf(flat, 64, 48), 0);
    QVERIFY(measured);
    const PrintMeasurement &m = measured->measurement;
    QVERIFY(m.valid && !m.scanRoute);
    QCOMPARE(m.detailFraction, 0.0f); // flat: measured on all blocks
    QCOMPARE(m.high, m.low);
    QVERIFY(!measurePrint(pack, {flat.data(), flat.size() - 4, 64, 48},
                          *pack.stock(QStringLiteral("kodak_portra_400")), measured->look.setup, 0, false)
                 .valid);
}

void AutoPrintTest::gradeFitsTheSpread_data()
{
    QTest::addColumn<float>("spread"); // of the measured values, in units of the medium's span
    QTest::addColumn<double>("grade");
    QTest::newRow("fills the medium") << 1.0f << 115.0;
    QTest::newRow("flat: at most 1.25 times") << 0.25f << 92.0;
    QTest::newRow("a little flat") << 0.8f << 115.0 / (0.7 + 0.3 / 0.8);
    QTest::newRow("contrasty: softened to the limit") << 3.0f << 180.0;
}

void AutoPrintTest::gradeFitsTheSpread()
{
    QFETCH(float, spread);
    QFETCH(double, grade);
    const PreparedLook look = linearLook(1.0f);
    const FilmStock film = rampStock(false);
    const float span = 2.0f * (0.93f - 0.07f); // densityAt(0.07) - densityAt(0.93)
    PrintMeasurement m;
    m.valid = true;
    m.low = 0.2f;
    m.high = 0.2f + spread * span;
    QVERIFY(std::abs(autoGrade(m, look, film, film, true) - grade) < 1e-3);

    PreparedLook flat = linearLook(1.0f);
    std::fill(flat.toneInfo.lightness.inverse.begin(), flat.toneInfo.lightness.inverse.end(), 1.0f);
    QCOMPARE(autoGrade(m, flat, film, film, true), 115.0);
}

void AutoPrintTest::brightness()
{
    const PreparedLook look = linearLook(1.0f);
    const FilmStock film = rampStock(false);
    PrintMeasurement m;
    m.valid = true;
    m.scanRoute = true;
    m.key = 1.0f; // at the mid density
    QCOMPARE(autoBrightness(m, look, film, film, 115, true), 0.0);
    m.key = 1.9f; // a dense key: lighten, within the limit
    QCOMPARE(autoBrightness(m, look, film, film, 115, true), 0.2);
    m.key = 0.1f;
    QCOMPARE(autoBrightness(m, look, film, film, 115, true), -0.2);
    m.key = 1.1f;
    const double b = autoBrightness(m, look, film, film, 115, true);
    QVERIFY(b > 0 && b < 0.2);
    // The grade stretches the key about the mid on the scan route.
    QVERIFY(autoBrightness(m, look, film, film, 57.5, true) > b);
}

void AutoPrintTest::measuredOnTheShippedPack()
{
    // A picture spread two stops either side of mid grey: its middle reaches
    // the paper near unit exposure, and the automatic print stays in range.
    FilmPack pack(filmtest::shippedPacks());
    const int w = 256, h = 128;
    std::vector<float> picture;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.184f * std::exp2(4.0f * float(x) / float(w - 1) - 2.0f);
            picture.insert(picture.end(), {v, v, v, 1});
        }
    Recipe recipe;
    recipe.autoDensity = true;
    recipe.grade = 100;
    const auto measured = measureNegative(pack, recipe, viewOf(picture, w, h), 0);
    QVERIFY(measured);
    const PrintMeasurement &m = measured->measurement;
    QVERIFY2(std::abs(m.key) < 0.1f, qPrintable(QString::number(m.key)));
    QVERIFY(m.high > m.low + 0.5f);

    const Recipe densityOnly = withAutoPrint(pack, recipe, *measured);
    QCOMPARE(densityOnly.grade, 100.0); // autoGrade not asked
    QVERIFY(densityOnly.brightness >= -0.2 && densityOnly.brightness <= 0.2);
    recipe.autoGrade = true;
    const Recipe both = withAutoPrint(pack, recipe, *measured);
    QVERIFY(both.grade >= 50 && both.grade <= 180);
    const FilmStock &film = *pack.stock(QStringLiteral("kodak_portra_400"));
    const FilmStock &paper = *pack.stock(QStringLiteral("kodak_portra_endura"));
    QCOMPARE(both.brightness, autoBrightness(m, measured->look, film, paper, both.grade, false));

    // A dim scene: the usual negatives take 70 % of the correction, the
    // steeper cross-processed film less by its contrast, so that its middle
    // grey prints where theirs does.
    const std::vector<float> dim = uniformPicture(16, 16, 0.0184f);
    const float full = 0.7f * std::log2(10.0f);
    const float portraGamma = gammaAtGrey(film);
    QVERIFY2(portraGamma > 0.5f && portraGamma <= 0.6f, qPrintable(QString::number(portraGamma)));
    QVERIFY(std::abs(autoExposureOf(viewOf(dim, 16, 16), film) - full) < 1e-3f);
    const FilmStock &xpro = *pack.stock(QStringLiteral("kodak_gold_200_xpro"));
    const float xproGamma = gammaAtGrey(xpro);
    QVERIFY2(xproGamma > 0.65f, qPrintable(QString::number(xproGamma)));
    QVERIFY(std::abs(autoExposureOf(viewOf(dim, 16, 16), xpro) - full * 0.6f / xproGamma) < 1e-3f);
}

QTEST_GUILESS_MAIN(AutoPrintTest)
#include "tst_autoprint.moc"
