// The colour operations' own kernels: the vectorisable cube root, hue angle,
// log2, exp2 and tanh against the library's, and banded scaling against one
// pass over the whole picture.
#include "ColourScene.h"
#include "ops/colour/BandFactors.h"
#include "ops/colour/CubeRoot.h"
#include "ops/colour/Exp2Log2.h"
#include "ops/colour/HueAngle.h"

#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

// Units in the last place of expected between the two.
double ulps(float actual, double expected)
{
    const float e = float(expected);
    return std::fabs(double(actual) - expected) /
           double(std::nextafter(std::fabs(e), INFINITY) - std::fabs(e));
}

// Factor of a pixel: 1 + the mean green of the rows within two of its own,
// a neighbourhood step whose result shows any row read after it changed.
constexpr int kReach = 2;

float factorAt(const float *rgba, int width, int height, int x, int y)
{
    double sum = 0;
    int count = 0;
    for (int v = std::max(0, y - kReach); v <= std::min(height - 1, y + kReach); ++v, ++count)
        sum += rgba[(std::size_t(v) * std::size_t(width) + std::size_t(x)) * 4 + 1];
    return float(1 + sum / count);
}

} // namespace

class ColourKernelsTest : public QObject {
    Q_OBJECT

private slots:
    void cubeRootAgainstLibrary()
    {
        double worst = 0;
        for (float x = 1e-30f; x < 1e30f; x *= 1.0137f)
            worst = std::max(worst, ulps(cubeRoot(x), std::cbrt(double(x))));
        QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
        QCOMPARE(cubeRoot(0), 0.0f);
        QCOMPARE(cubeRoot(-5), 0.0f); // below 0 counts as 0
        QCOMPARE(cubeRoot(8), 2.0f);
    }

    void hueAngleAgainstLibrary()
    {
        double worst = 0;
        for (int i = 0; i < 100000; ++i) {
            const double angle = -3.14159 + 6.28318 * i / 100000;
            for (const float c : {1e-4f, 0.1f, 3.0f}) {
                const float x = float(c * std::cos(angle)), y = float(c * std::sin(angle));
                worst = std::max(worst, std::fabs(double(hueAngle(y, x)) - std::atan2(double(y), double(x))));
            }
        }
        QVERIFY2(worst < 2e-6, qPrintable(QString::number(worst)));
        QCOMPARE(hueAngle(0, 0), 0.0f);
        QVERIFY(hueAngle(0.0f, -1) > 3.14159f && hueAngle(-0.0f, -1) < -3.14159f);
    }

    void exp2Log2TanhAgainstLibrary()
    {
        double log2Worst = 0, exp2Worst = 0, tanhWorst = 0;
        for (float x = 0.002f; x < 1e6f; x *= 1.0031f) // the log luminances' range and more
            log2Worst = std::max(log2Worst, std::fabs(double(log2Fast(x)) - std::log2(double(x))));
        for (float x = -30; x <= 30; x += 0.00137f)
            exp2Worst = std::max(exp2Worst, ulps(exp2Fast(x), std::exp2(double(x))));
        for (float x = -12; x <= 12; x += 0.000731f)
            tanhWorst = std::max(tanhWorst, std::fabs(double(tanhFast(x)) - std::tanh(double(x))));
        QVERIFY2(log2Worst < 1e-6, qPrintable(QString::number(log2Worst)));
        QVERIFY2(exp2Worst <= 3, qPrintable(QString::number(exp2Worst)));
        QVERIFY2(tanhWorst < 2e-7, qPrintable(QString::number(tanhWorst)));
        QCOMPARE(log2Fast(1), 0.0f);
        QCOMPARE(exp2Fast(0), 1.0f);
        QCOMPARE(exp2Fast(3), 8.0f);
        QCOMPARE(tanhFast(0), 0.0f);
    }

    // Whatever the band height, margin and thread count, every band reads
    // the picture as it was before the step.
    void bandsEqualOnePass_data()
    {
        QTest::addColumn<int>("bandHeight");
        QTest::addColumn<int>("threads");
        QTest::newRow("one row a band, one thread") << 3 << 1;
        QTest::newRow("short bands, groups of three") << 3 << 3;
        QTest::newRow("uneven last band, groups of four") << 7 << 4;
        QTest::newRow("one band") << 500 << 8;
    }
    void bandsEqualOnePass()
    {
        QFETCH(int, bandHeight);
        QFETCH(int, threads);
        const int w = 9, h = 47;
        const std::vector<float> picture = colourtest::scene(w, h, 11);
        std::vector<float> expected = picture;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float f = factorAt(picture.data(), w, h, x, y);
                for (int c = 0; c < 3; ++c)
                    expected[(std::size_t(y) * w + std::size_t(x)) * 4 + std::size_t(c)] *= f;
            }
        std::vector<float> banded = picture;
        std::atomic<bool> slotsInRange = true; // QVERIFY is for the test's own thread
        workers::setPoolSize(16);
        scaleInBands(banded.data(), w, h, bandHeight, kReach, threads,
                     [&](const float *rows, int count, int own, int ownRows, float *factors, int slot) {
                         if (slot < 0 || slot >= threads)
                             slotsInRange = false;
                         for (int y = own; y < own + ownRows; ++y)
                             for (int x = 0; x < w; ++x) {
                                 // Rows beyond the ones handed over count as
                                 // missing, as at the picture's edges.
                                 double sum = 0;
                                 int n = 0;
                                 for (int v = std::max(0, y - kReach); v <= std::min(count - 1, y + kReach);
                                      ++v, ++n)
                                     sum += rows[(std::size_t(v) * w + std::size_t(x)) * 4 + 1];
                                 factors[std::size_t(y - own) * w + std::size_t(x)] = float(1 + sum / n);
                             }
                     });
        workers::setPoolSize(0);
        QVERIFY(slotsInRange);
        QVERIFY(banded == expected);
    }

    void bandWorkErrorsReachTheCaller()
    {
        std::vector<float> picture = colourtest::scene(4, 30);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 scaleInBands(picture.data(), 4, 30, 5, 1, 4,
                                              [](const float *, int, int own, int, float *factors, int) {
                                                  if (own > 0)
                                                      throw std::runtime_error("band failed");
                                                  factors[0] = 1;
                                              }));
    }
};

QTEST_APPLESS_MAIN(ColourKernelsTest)
#include "tst_colour_kernels.moc"
