// Dust finding on a smooth synthetic ground with specks, a hair, a lone dark
// pixel and a speck on textured ground.

#include "RetouchFixtures.h"
#include "ops/retouch/Dust.h"

#include <QtTest>

using retouchfixtures::Picture;

namespace {

// 300 x 200: specks of 3 x 3 pixels, dark at (50..52, 60..62) and at
// (120..122, 30..32) (the darker one), bright at (100..102, 150..152); a
// single dark pixel at (150, 100); a hair at x 200, y 40..54; and a dark speck
// at (250..252, 150..152) inside a one-pixel checkerboard.
Picture dustyGround()
{
    Picture p = retouchfixtures::smooth(300, 200);
    retouchfixtures::darken(p, 50, 60, 3, 3, 0.4f);
    retouchfixtures::darken(p, 120, 30, 3, 3, 0.25f);
    retouchfixtures::darken(p, 100, 150, 3, 3, 2.0f);
    retouchfixtures::darken(p, 150, 100, 1, 1, 0.2f);
    retouchfixtures::darken(p, 200, 40, 1, 15, 0.3f);
    for (int y = 120; y < 185; ++y)
        for (int x = 220; x < 285; ++x)
            if ((x + y) % 2)
                retouchfixtures::darken(p, x, y, 1, 1, 0.6f);
    retouchfixtures::darken(p, 250, 150, 3, 3, 0.3f);
    return p;
}

bool hasSpotAt(const std::vector<Spot> &spots, double px, double py, int W, int H)
{
    return std::any_of(spots.begin(), spots.end(), [&](const Spot &s) {
        return std::fabs(s.x * W - 0.5 - px) < 0.01 && std::fabs(s.y * H - 0.5 - py) < 0.01;
    });
}

QString describe(const std::vector<Spot> &spots, int W, int H)
{
    QStringList l;
    for (const Spot &s : spots)
        l << QString("(%1, %2)").arg(s.x * W - 0.5).arg(s.y * H - 0.5);
    return l.join(' ');
}

} // namespace

class DustTest : public QObject {
    Q_OBJECT
private slots:
    void findsSpecksButNotTheRest()
    {
        const Picture p = dustyGround();
        const std::vector<Spot> spots = heal::findDust(p.v.data(), p.width, p.height, 90, 300, false);
        const QString seen = describe(spots, p.width, p.height);
        QCOMPARE(spots.size(), std::size_t(3));
        QVERIFY2(hasSpotAt(spots, 51, 61, 300, 200), qPrintable(seen));
        QVERIFY2(hasSpotAt(spots, 121, 31, 300, 200), qPrintable(seen));
        QVERIFY2(hasSpotAt(spots, 101, 151, 300, 200), qPrintable(seen)); // bright, at full resolution
        // Strongest first; each a heal spot sized from its 3 x 3 box.
        QVERIFY(hasSpotAt({spots[0]}, 121, 31, 300, 200)); // the darker speck
        for (const Spot &s : spots) {
            QCOMPARE(s.mode, std::string("heal"));
            QCOMPARE(s.feather, 0.5);
            QVERIFY(s.on && s.path.empty());
            QCOMPARE(s.radius, (0.75 * 3 + 1.5) / 300);
            QCOMPARE(s.sx, s.x);
            QCOMPARE(s.sy, s.y);
        }
    }

    void limitKeepsTheStrongest()
    {
        const Picture p = dustyGround();
        const std::vector<Spot> one = heal::findDust(p.v.data(), p.width, p.height, 90, 1, false);
        QCOMPARE(one.size(), std::size_t(1));
        QVERIFY(hasSpotAt(one, 121, 31, 300, 200));
        QVERIFY(heal::findDust(p.v.data(), p.width, p.height, 90, 0, false).empty());
    }

    void sensitivityIsClamped()
    {
        const Picture p = dustyGround();
        auto count = [&](double s) {
            return retouch::findDustCandidates(p.v.data(), p.width, p.height, s, false).size();
        };
        QCOMPARE(count(150), count(100));
        QCOMPARE(count(-20), count(0));
        QVERIFY(count(0) <= count(100));
    }

    void sourcesWhenAsked()
    {
        const Picture p = dustyGround();
        const std::vector<Spot> spots = heal::findDust(p.v.data(), p.width, p.height, 90, 300, true);
        QVERIFY(!spots.empty());
        for (const Spot &s : spots)
            QVERIFY(s.sx != s.x || s.sy != s.y);
    }

    // From 480 pixels a side a quarter-size pass adds dark specks; one that the
    // full pass found already is not added twice, and bright ones are left to
    // the full pass.
    void coarsePassAddsNoDuplicates()
    {
        Picture p = retouchfixtures::smooth(600, 500);
        retouchfixtures::darken(p, 302, 202, 4, 4, 0.3f);
        retouchfixtures::darken(p, 102, 402, 4, 4, 2.5f);
        const std::vector<Spot> spots = heal::findDust(p.v.data(), p.width, p.height, 90, 300, false);
        QCOMPARE(spots.size(), std::size_t(2));
        QVERIFY2(hasSpotAt(spots, 303.5, 203.5, 600, 500), qPrintable(describe(spots, 600, 500)));
        QVERIFY2(hasSpotAt(spots, 103.5, 403.5, 600, 500), qPrintable(describe(spots, 600, 500)));
    }

    void cleanOrTinyPictures()
    {
        const Picture clean = retouchfixtures::smooth(200, 100);
        QVERIFY(heal::findDust(clean.v.data(), 200, 100, 100, 300, true).empty());
        const Picture tiny = retouchfixtures::smooth(2, 1);
        QVERIFY(heal::findDust(tiny.v.data(), 2, 1, 100, 300, true).empty());
    }
};

QTEST_MAIN(DustTest)
#include "tst_dust.moc"
