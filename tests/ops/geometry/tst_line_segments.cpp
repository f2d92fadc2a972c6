// Line segments: pictures that give none, what a thin line and an edge give,
// scaling back from the preview, bends cut where they turn and the cap of 400.

#include "GeometryPictures.h"

#include "ops/geometry/LineSegments.h"
#include "platform/WorkerPool.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace geometry;
using testpictures::Picture;

namespace {

double directionDegrees(const LineSegment &s)
{
    return std::fmod(std::atan2(s.y1 - s.y0, s.x1 - s.x0) * 180 / std::numbers::pi + 180, 180);
}

double length(const LineSegment &s)
{
    return std::hypot(s.x1 - s.x0, s.y1 - s.y0);
}

} // namespace

class TestLineSegments : public QObject {
    Q_OBJECT

private slots:
    void nothingFound_data()
    {
        QTest::addColumn<Picture>("picture");
        QTest::newRow("31 pixels wide") << Picture(31, 1000);
        QTest::newRow("31 pixels high") << Picture(1000, 31);
        QTest::newRow("flat") << Picture(300, 200, 0.4f);
        Picture faint(300, 200, 0.4f);
        for (int x = 0; x < 300; x += 2)
            faint.set(x, 100, 0.4f + 1e-9f);
        QTest::newRow("nearly flat") << faint;
        QTest::newRow("not a number") << Picture(300, 200, std::numeric_limits<float>::quiet_NaN());
        QTest::newRow("infinite") << Picture(300, 200, std::numeric_limits<float>::infinity());
        // Bright squares whose sides are long enough but as wide as smoothing makes them.
        Picture squares(400, 400, 0.1f);
        for (int i = 0; i < 6; ++i)
            for (int y = 40 + 55 * i; y < 60 + 55 * i; ++y)
                for (int x = 40; x < 60; ++x)
                    squares.set(x + 50 * i, y, 0.9f);
        QTest::newRow("short edges") << squares;
    }
    void nothingFound()
    {
        QFETCH(Picture, picture);
        QVERIFY(findLineSegments(picture.data(), picture.width, picture.height).empty());
    }

    void missingPicture() { QVERIFY(findLineSegments(nullptr, 500, 500).empty()); }

    void thinLineGivesTwoSides()
    {
        Picture picture(400, 300, 0.1f);
        testpictures::drawLine(picture, 50, 150, 350, 150, 0.5, 0.9f);
        const auto segments = findLineSegments(picture.data(), 400, 300);
        QCOMPARE(segments.size(), std::size_t(2));
        for (const LineSegment &s : segments) {
            QVERIFY(std::abs(directionDegrees(s) - 0) < 1 || std::abs(directionDegrees(s) - 180) < 1);
            QVERIFY(std::abs((s.y0 + s.y1) / 2 - 150) < 3);
            QVERIFY(length(s) > 250 && length(s) < 320);
        }
        // One above the line and one below.
        QVERIFY((segments[0].y0 - 150) * (segments[1].y0 - 150) < 0);
    }

    // An edge in a picture twice the preview's size comes back in picture pixels.
    void edgeScaledToPicture()
    {
        Picture picture(2400, 600, 0.1f);
        for (int y = 300; y < 600; ++y)
            for (int x = 200; x < 2200; ++x)
                picture.set(x, y, 0.8f);
        const auto segments = findLineSegments(picture.data(), 2400, 600);
        QVERIFY(!segments.empty());
        const LineSegment &s = segments[0];
        QVERIFY2(std::abs(s.y0 - 300) < 4 && std::abs(s.y1 - 300) < 4,
                 qPrintable(QString("y %1, %2").arg(s.y0).arg(s.y1)));
        QVERIFY(std::min(s.x0, s.x1) > 180 && std::min(s.x0, s.x1) < 260);
        QVERIFY(std::max(s.x0, s.x1) > 2140 && std::max(s.x0, s.x1) < 2220);
        // The two uprights of the bright block come next, long enough too.
        int uprights = 0;
        for (const LineSegment &t : segments)
            uprights += std::abs(directionDegrees(t) - 90) < 2 ? 1 : 0;
        QCOMPARE(uprights, 2);
    }

    // A bend of 40 degrees is past the 22.5 degrees a region may turn: the two
    // legs come back as separate segments, with nothing in between.
    void bendCutIntoTwo()
    {
        Picture picture(600, 400, 0.1f);
        const double bend = 40 * std::numbers::pi / 180;
        testpictures::drawLine(picture, 50, 150, 300, 150, 4, 0.9f);
        testpictures::drawLine(picture, 300, 150, 300 + 250 * std::cos(bend), 150 + 250 * std::sin(bend), 4,
                               0.9f);
        const auto segments = findLineSegments(picture.data(), 600, 400);
        int level = 0, turned = 0;
        for (const LineSegment &s : segments) {
            const double g = directionDegrees(s);
            if (length(s) < 100)
                continue;
            QVERIFY2(std::abs(g - 40) < 1.5 || g < 1.5 || g > 178.5, qPrintable(QString::number(g)));
            (std::abs(g - 40) < 1.5 ? turned : level) += 1;
        }
        QCOMPARE(level, 2);
        QCOMPARE(turned, 2);
    }

    void heaviestFourHundred()
    {
        // 30 x 20 short lines, brighter row by row: 1200 sides qualify.
        Picture picture(1200, 1200, 0.05f);
        for (int row = 0; row < 30; ++row)
            for (int col = 0; col < 20; ++col) {
                const double y = 20 + row * 39, x = 2 + col * 60;
                testpictures::drawLine(picture, x, y, x + 55, y, 0.5, float(0.3 + 0.02 * row));
            }
        const auto segments = findLineSegments(picture.data(), 1200, 1200);
        QCOMPARE(segments.size(), std::size_t(400));
        for (std::size_t i = 1; i < segments.size(); ++i)
            QVERIFY(segments[i - 1].weight >= segments[i].weight);
        // The 400 heaviest are the sides of the brightest rows, at the bottom.
        for (const LineSegment &s : segments)
            QVERIFY(s.y0 > 20 + 19 * 39);
    }

    void sameOnOneAndManyThreads()
    {
        Picture picture(1500, 900, 0.2f);
        testpictures::drawLine(picture, 100, 100, 1400, 700, 3, 0.9f);
        testpictures::drawLine(picture, 300, 800, 500, 80, 2, 0.7f);
        workers::setPoolSize(1);
        const auto one = findLineSegments(picture.data(), 1500, 900);
        workers::setPoolSize(16);
        const auto many = findLineSegments(picture.data(), 1500, 900);
        workers::setPoolSize(0);
        QVERIFY(!one.empty());
        QCOMPARE(one.size(), many.size());
        for (std::size_t i = 0; i < one.size(); ++i)
            QVERIFY(one[i].x0 == many[i].x0 && one[i].y1 == many[i].y1 && one[i].weight == many[i].weight);
    }
};

QTEST_GUILESS_MAIN(TestLineSegments)
#include "tst_line_segments.moc"
