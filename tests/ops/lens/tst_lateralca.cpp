// Lateral chromatic aberration: a Bayer mosaic whose red and blue images are
// scaled radially by known amounts gives the amounts back, and correcting
// with them brings red and blue back into register; the fit's limits.

#include "ops/lens/LateralCa.h"

#include "platform/WorkerPool.h"

#include <QTest>

#include <cmath>

using lens::CaSample;
using lens::LateralCa;

namespace {

const int kRggb[2][2] = {{0, 1}, {1, 2}};

// Rings about the centre, soft-edged: every edge runs across the radius.
double scene(double x, double y, double cx, double cy)
{
    const double d = std::hypot(x - cx, y - cy);
    return 0.1 + 0.5 * (0.5 + 0.5 * std::tanh(3.0 * std::sin(2.0 * M_PI * d / 26.0)));
}

// The channel's image is the scene magnified by 1 + a + b r^2 about the
// centre: its value at Q is the scene at the P that maps to Q, found by a
// fixed-point inverse.
double magnified(double qx, double qy, double cx, double cy, double R, double a, double b)
{
    double px = qx, py = qy;
    for (int i = 0; i < 8; ++i) {
        const double r2 = ((px - cx) * (px - cx) + (py - cy) * (py - cy)) / (R * R);
        const double k = 1.0 + a + b * r2;
        px = cx + (qx - cx) / k;
        py = cy + (qy - cy) / k;
    }
    return scene(px, py, cx, cy);
}

struct Mosaic {
    int w, h;
    std::vector<float> samples;
};

Mosaic mosaic(int w, int h, lens::RadialShift red, lens::RadialShift blue)
{
    Mosaic m{w, h, std::vector<float>(size_t(w) * h)};
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, R = std::hypot(w, h) / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = kRggb[y % 2][x % 2];
            m.samples[size_t(y) * w + x] = float(c == 1   ? scene(x, y, cx, cy)
                                                 : c == 0 ? magnified(x, y, cx, cy, R, red.a, red.b)
                                                          : magnified(x, y, cx, cy, R, blue.a, blue.b));
        }
    return m;
}

// Mean distance of the red and blue photosites from the scene itself.
double misregistration(const Mosaic &m)
{
    const double cx = (m.w - 1) / 2.0, cy = (m.h - 1) / 2.0;
    double sum = 0;
    int n = 0;
    for (int y = 40; y < m.h - 40; ++y)
        for (int x = 40; x < m.w - 40; ++x)
            if (kRggb[y % 2][x % 2] != 1) {
                sum += std::fabs(m.samples[size_t(y) * m.w + x] - scene(x, y, cx, cy));
                ++n;
            }
    return sum / n;
}

} // namespace

class LateralCaTest : public QObject {
    Q_OBJECT

private slots:
    // Red larger than green, blue smaller: the corner shifts come back within
    // 0.1 px of the 0.43 and -0.29 px put in, on one worker and on many.
    void measuresKnownShifts_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("1 worker") << 1;
        QTest::newRow("16 workers") << 16;
    }
    void measuresKnownShifts()
    {
        QFETCH(int, workers);
        workers::setPoolSize(workers);
        const lens::RadialShift red{0.0008, 0.0004}, blue{-0.0005, -0.0003};
        Mosaic m = mosaic(600, 400, red, blue);
        const float clip[3] = {1, 1, 1};
        const LateralCa ca = lens::measureLateralCa(m.samples, m.w, m.h, kRggb, clip);
        workers::setPoolSize(0);
        QVERIFY(ca.measured);
        QVERIFY2(ca.redEdges >= 150 && ca.blueEdges >= 150,
                 qPrintable(QStringLiteral("%1 %2").arg(ca.redEdges).arg(ca.blueEdges)));
        const double R = std::hypot(600.0, 400.0) / 2;
        QVERIFY2(std::fabs(ca.redCornerShift(600, 400) - R * 0.0012) < 0.1,
                 qPrintable(QString::number(ca.redCornerShift(600, 400))));
        QVERIFY2(std::fabs(ca.blueCornerShift(600, 400) + R * 0.0008) < 0.1,
                 qPrintable(QString::number(ca.blueCornerShift(600, 400))));

        // Corrected with what was measured, red and blue sit on the scene again.
        const double before = misregistration(m);
        lens::correctLateralCa(m.samples, m.w, m.h, kRggb, ca);
        const double after = misregistration(m);
        QVERIFY2(after < before / 3, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    void notMeasured_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("blue");
        QTest::newRow("63 x 4000") << 63 << 4000 << true;
        QTest::newRow("no blue in the pattern") << 200 << 200 << false;
    }
    void notMeasured()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, blue);
        Mosaic m = mosaic(w, h, {0.001, 0}, {0.001, 0});
        const int noBlue[2][2] = {{0, 1}, {1, 0}};
        const float clip[3] = {1, 1, 1};
        const LateralCa ca = lens::measureLateralCa(m.samples, w, h, blue ? kRggb : noBlue, clip);
        QVERIFY(!ca.measured);
        QCOMPARE(ca.red.a, 0.0);
        QCOMPARE(ca.redEdges, 0);
        // Nothing to correct, or no Bayer pattern: the mosaic stays.
        const std::vector<float> before = m.samples;
        lens::correctLateralCa(m.samples, w, h, blue ? kRggb : noBlue, ca);
        LateralCa some;
        some.red = {0.001, 0};
        lens::correctLateralCa(m.samples, w, h, noBlue, some);
        QCOMPARE(m.samples, before);
    }

    // A clipped scene gives no edges: both channels stay uncorrected.
    void clippedEdgesGiveNothing()
    {
        Mosaic m = mosaic(300, 200, {0.002, 0}, {0.002, 0});
        const float clip[3] = {0.3f, 0.3f, 0.3f};
        const LateralCa ca = lens::measureLateralCa(m.samples, m.w, m.h, kRggb, clip);
        QVERIFY(ca.measured);
        QCOMPARE(ca.redEdges, 0);
        QCOMPARE(ca.blueEdges, 0);
        QCOMPARE(ca.red.a, 0.0);
    }

    // Samples exactly on a model: kept when the corner shift is 7.9 px,
    // refused at 8.5 px or with fewer than 150 samples.
    void fitLimits_data()
    {
        QTest::addColumn<double>("corner");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fits");
        QTest::newRow("7.9 px") << 7.9 << 400 << true;
        QTest::newRow("8.5 px") << 8.5 << 400 << false;
        QTest::newRow("149 samples") << 1.0 << 149 << false;
        QTest::newRow("150 samples") << 1.0 << 150 << true;
    }
    void fitLimits()
    {
        QFETCH(double, corner);
        QFETCH(int, count);
        QFETCH(bool, fits);
        const double R = 1000, a = corner / R * 0.25, b = corner / R * 0.75;
        std::vector<CaSample> samples;
        for (int i = 0; i < count; ++i) {
            const double r = 0.15 + 0.85 * i / count;
            samples.push_back({r, R * (a * r + b * r * r * r), 1.0});
        }
        lens::RadialShift shift;
        int edges = 0;
        QCOMPARE(lens::fitRadialShift(samples, R, shift, edges), fits);
        if (fits) {
            QVERIFY(std::fabs(shift.a - a) < 1e-9 && std::fabs(shift.b - b) < 1e-9);
            QCOMPARE(edges, count);
        }
    }

    // Outliers are dropped by the robust rounds.
    void fitDropsOutliers()
    {
        const double R = 500, a = 0.001, b = 0.002;
        std::vector<CaSample> samples;
        for (int i = 0; i < 300; ++i) {
            const double r = 0.2 + 0.8 * i / 300;
            samples.push_back(
                {r, R * (a * r + b * r * r * r) + (i % 10 == 0 ? 3.0 : 0.01 * ((i % 3) - 1)), 1.0});
        }
        lens::RadialShift shift;
        int edges = 0;
        QVERIFY(lens::fitRadialShift(samples, R, shift, edges));
        QCOMPARE(edges, 270);
        QVERIFY(std::fabs(R * (shift.a + shift.b) - R * (a + b)) < 0.02);
    }

    void cornerShift()
    {
        LateralCa ca;
        ca.red = {0.0001, 0.0002};
        QVERIFY(std::fabs(ca.redCornerShift(6000, 4000) - 1.0817) < 1e-3);
        QCOMPARE(ca.blueCornerShift(6000, 4000), 0.0);
    }
};

QTEST_MAIN(LateralCaTest)
#include "tst_lateralca.moc"
