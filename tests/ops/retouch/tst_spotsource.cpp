// Automatic clone sources of spots and strokes: candidate order and ties,
// edges, and the sampling of long strokes.

#include "RetouchFixtures.h"
#include "ops/retouch/SpotSource.h"

#include <QtTest>

#include <numbers>

using retouchfixtures::Picture;

namespace {

Picture flat(int w, int h, float v)
{
    Picture p{w, h, std::vector<float>(std::size_t(w) * std::size_t(h) * 4, v)};
    return p;
}

bool near(PointD a, PointD b)
{
    return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9;
}

constexpr double pi = std::numbers::pi;

} // namespace

class SpotSourceTest : public QObject {
    Q_OBJECT
private slots:
    // Candidates all score 0.002 L on a uniform picture: the first that fits
    // wins. r = 4 pixels and the first ring of candidates lies 9.6 away.
    void spotTieOrderAndEdges_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<PointD>("expected");
        QTest::newRow("straight right when it fits") << 0.3 << 0.5 << PointD{69.6 / 200, 0.5};
        // At x 185 the candidates at 0 and 22.5 degrees come within 1.8 r of
        // the right edge; 45 degrees is the first to fit.
        QTest::newRow("next angle near the right edge")
            << 0.925 << 0.5
            << PointD{(185 + 9.6 * std::cos(pi / 4)) / 200, (100 + 9.6 * std::sin(pi / 4)) / 200};
    }
    void spotTieOrderAndEdges()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(PointD, expected);
        const Picture p = flat(200, 200, 0.3f);
        const PointD s =
            retouch::findSpotSource(x, y, 0.02, 200, 200, retouch::arrayFetcher(p.v.data(), 200));
        QVERIFY2(near(s, expected), qPrintable(QString("%1 %2").arg(s.x).arg(s.y)));
    }

    void spotWithoutRoomGoesThreeRadiiRight()
    {
        const Picture p = flat(14, 14, 0.3f);
        const auto fetch = retouch::arrayFetcher(p.v.data(), 14);
        // r = 4 on 14 x 14: every candidate comes within 7.2 pixels of an edge.
        QVERIFY(near(retouch::findSpotSource(0.5, 0.5, 4.0 / 14, 14, 14, fetch), PointD{1.0, 0.5}));
        QVERIFY(
            near(retouch::findSpotSource(0.1, 0.3, 4.0 / 14, 14, 14, fetch), PointD{0.1 + 12.0 / 14, 0.3}));
    }

    // Texture to the right of the spot: the candidates whose rings or insides
    // reach it lose to the first one on the smooth ground (67.5 degrees).
    void spotAvoidsTexturedGround()
    {
        Picture p = flat(200, 200, 0.3f);
        for (int y = 0; y < 200; ++y)
            for (int x = 112; x < 200; ++x)
                if ((x + y) % 2)
                    p.at(x, y)[0] = p.at(x, y)[1] = p.at(x, y)[2] = 0.05f;
        const PointD s =
            retouch::findSpotSource(0.5, 0.5, 0.02, 200, 200, retouch::arrayFetcher(p.v.data(), 200));
        const PointD expected{(100 + 9.6 * std::cos(3 * pi / 8)) / 200,
                              (100 + 9.6 * std::sin(3 * pi / 8)) / 200};
        QVERIFY2(near(s, expected), qPrintable(QString("%1 %2").arg(s.x).arg(s.y)));
    }

    void sourceForLooksAtTheRoundSpot()
    {
        Picture p = retouchfixtures::textured(160, 120);
        Spot plain;
        plain.x = 0.4;
        plain.y = 0.6;
        plain.radius = 0.03;
        Spot withPath = plain;
        withPath.path = {{0.1, 0.1}, {0.9, 0.9}};
        heal::sourceFor(plain, p.v.data(), 160, 120);
        heal::sourceFor(withPath, p.v.data(), 160, 120);
        QVERIFY(plain.sx != 0.4 || plain.sy != 0.6);
        QCOMPARE(withPath.sx, plain.sx);
        QCOMPARE(withPath.sy, plain.sy);
    }

    void strokeTieOrderAndClearance()
    {
        const Picture p = flat(200, 200, 0.3f);
        const auto fetch = retouch::arrayFetcher(p.v.data(), 200);
        QVERIFY(near(retouch::findStrokeSource({}, 0.02, 200, 200, fetch), PointD{0, 0}));
        // One point: one sample, no clearance test: straight right.
        QVERIFY(near(retouch::findStrokeSource({{0.5, 0.5}}, 0.02, 200, 200, fetch), PointD{9.6 / 200, 0}));
        // A horizontal stroke: the offset must clear it by 2.2 r = 8.8, first
        // reached at 75 degrees on the nearest ring.
        const PointD s = retouch::findStrokeSource({{0.3, 0.5}, {0.5, 0.5}}, 0.02, 200, 200, fetch);
        const PointD expected{9.6 * std::cos(5 * pi / 12) / 200, 9.6 * std::sin(5 * pi / 12) / 200};
        QVERIFY2(near(s, expected), qPrintable(QString("%1 %2").arg(s.x).arg(s.y)));
    }

    // On a strip 8 pixels high no candidate fits, so the only reads are the
    // stroke's own ring profiles, 32 per sample point.
    void strokeSampling_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("samples");
        QTest::newRow("longer than 15 r: 16 samples") << 0.05 << 0.95 << 16;
        QTest::newRow("20 pixels at steps of r = 3") << 0.3 << 0.5 << 7;
    }
    void strokeSampling()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, samples);
        const Picture p = flat(100, 8, 0.3f);
        int reads = 0;
        const retouch::PixelFetcher inner = retouch::arrayFetcher(p.v.data(), 100);
        auto counting = [&](int x, int y, int n, float *out) {
            ++reads;
            inner(x, y, n, out);
        };
        const PointD s = retouch::findStrokeSource({{from, 0.5}, {to, 0.5}}, 0.03, 100, 8, counting);
        QCOMPARE(reads, 32 * samples);
        QVERIFY(near(s, PointD{0.09, 0}));
    }
};

QTEST_MAIN(SpotSourceTest)
#include "tst_spotsource.moc"
