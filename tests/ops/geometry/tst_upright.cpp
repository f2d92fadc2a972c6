// Automatic upright: known corrections found again from keystoned lines and a
// drawn picture, the mode choice of "Auto", classification, the residual, and
// shortages and hostile segments that give no answer.

#include "GeometryPictures.h"
#include "HomographyMaths.h"

#include "ops/geometry/Perspective.h"
#include "ops/geometry/Upright.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace geometry;
using testmaths::apply;
using testmaths::invert;
using testpictures::Picture;
Q_DECLARE_METATYPE(UprightMode)

namespace {

constexpr int width = 1200;
constexpr int height = 900;
constexpr double focal35 = 0; // the 28 mm default

double focal()
{
    return focalPixels(std::hypot(width, height), focal35);
}

// Uprights and level lines of a scene as a camera tilted by (v, h) took them:
// straight lines of the corrected frame put back through the inverse tilt, in
// picture pixels.
std::vector<LineSegment> keystoned(double v, double h, int uprights = 5, int levels = 4)
{
    const Matrix3Of<double> back = invert(tiltHomography(v, h, focal()));
    std::vector<LineSegment> segments;
    const auto add = [&](double x0, double y0, double x1, double y1) {
        const auto [ax, ay] = apply(back, x0, y0);
        const auto [bx, by] = apply(back, x1, y1);
        segments.push_back({ax + width / 2.0, ay + height / 2.0, bx + width / 2.0, by + height / 2.0, 100});
    };
    for (int i = 0; i < uprights; ++i) {
        const double x = -500 + 1000.0 * i / std::max(1, uprights - 1);
        add(x, -380, x, 380);
    }
    for (int i = 0; i < levels; ++i) {
        const double y = -400 + 800.0 * i / std::max(1, levels - 1);
        add(-520, y, 520, y);
    }
    return segments;
}

LineSegment segmentAt(double degrees, double cx, double cy, double length = 200)
{
    const double a = degrees * std::numbers::pi / 180;
    const double dx = std::cos(a) * length / 2, dy = std::sin(a) * length / 2;
    return {cx - dx, cy - dy, cx + dx, cy + dy, 50};
}

Picture drawn(const std::vector<LineSegment> &segments)
{
    Picture picture(width, height, 0.15f);
    for (const LineSegment &s : segments)
        testpictures::drawLine(picture, s.x0, s.y0, s.x1, s.y1, 2, 0.85f);
    return picture;
}

} // namespace

class TestUpright : public QObject {
    Q_OBJECT

private slots:
    void knownTiltFoundAgain_data()
    {
        QTest::addColumn<double>("vertical");
        QTest::addColumn<double>("horizontal");
        QTest::addColumn<UprightMode>("mode");
        QTest::addColumn<double>("expectedHorizontal");
        QTest::newRow("vertical 20") << 20.0 << 0.0 << UprightMode::Vertical << 0.0;
        QTest::newRow("vertical -35, full") << -35.0 << 0.0 << UprightMode::Full << 0.0;
        QTest::newRow("vertical 10 horizontal 15, full") << 10.0 << 15.0 << UprightMode::Full << 15.0;
        // Auto takes "Full" when it levels the lines that "Vertical" leaves turned.
        QTest::newRow("auto picks full") << 10.0 << 24.0 << UprightMode::Auto << 24.0;
        // ... but not when the horizontal correction it needs is beyond 25.
        QTest::newRow("auto keeps vertical past 25") << 10.0 << 40.0 << UprightMode::Auto << 0.0;
    }
    void knownTiltFoundAgain()
    {
        QFETCH(double, vertical);
        QFETCH(double, horizontal);
        QFETCH(UprightMode, mode);
        QFETCH(double, expectedHorizontal);
        const auto segments = keystoned(vertical, horizontal, 5, 6);
        const UprightResult r = uprightFromSegments(segments, width, height, {}, focal35, mode);
        QVERIFY(r.valid);
        QCOMPARE(r.lines, 11);
        // The pull towards no correction leaves the answer a little short.
        const double tolerance = 0.2 + 0.02 * std::max(std::abs(vertical), std::abs(horizontal));
        QVERIFY2(std::abs(r.vertical - vertical) <= tolerance &&
                     std::abs(r.horizontal - expectedHorizontal) <= tolerance,
                 qPrintable(QString("%1 %2 %3").arg(r.vertical).arg(r.horizontal).arg(r.level)));
        if (expectedHorizontal == horizontal)
            QVERIFY(std::abs(r.level) <= 0.1);
    }

    // The whole road on a drawn picture: segments found, then solved.
    void drawnKeystoneFoundAgain()
    {
        const Picture picture = drawn(keystoned(20, 0));
        const UprightResult r = findUpright(picture.data(), width, height, {}, focal35, UprightMode::Full);
        QVERIFY(r.valid);
        QVERIFY2(std::abs(r.vertical - 20) <= 1 && std::abs(r.horizontal) <= 1.5 && std::abs(r.level) <= 0.3,
                 qPrintable(QString("%1 %2 %3").arg(r.vertical).arg(r.horizontal).arg(r.level)));
    }

    // Stored a quarter turn anticlockwise and shown turned back, the picture's
    // uprights run across the stored pixels and still count as uprights.
    void quarterTurnedPicture()
    {
        const Picture upright = drawn(keystoned(20, 0));
        Picture stored(height, width);
        for (int ys = 0; ys < width; ++ys)
            for (int xs = 0; xs < height; ++xs)
                std::copy_n(const_cast<Picture &>(upright).at(width - 1 - ys, xs), 4, stored.at(xs, ys));
        FrameGeometry g;
        g.quarterTurns = 1;
        const UprightResult r = findUpright(stored.data(), height, width, g, focal35, UprightMode::Vertical);
        QVERIFY(r.valid);
        QVERIFY2(std::abs(r.vertical - 20) <= 1, qPrintable(QString::number(r.vertical)));
        // Without the turn the same pixels read quite differently.
        const UprightResult unturned =
            findUpright(stored.data(), height, width, {}, focal35, UprightMode::Vertical);
        QVERIFY(!unturned.valid || std::abs(unturned.vertical - 20) > 5);
    }

    void levelOnly()
    {
        // Two level lines turned 1.5 degrees clockwise and no uprights: "Auto"
        // solves them as "Level" and turns back by 1.5 degrees.
        const std::vector<LineSegment> segments{segmentAt(1.5, 400, 300, 500), segmentAt(1.5, 700, 600, 500)};
        const UprightResult r = uprightFromSegments(segments, width, height, {}, focal35, UprightMode::Auto);
        QVERIFY(r.valid);
        QCOMPARE(r.lines, 2);
        QCOMPARE(r.vertical, 0.0);
        QCOMPARE(r.horizontal, 0.0);
        // Short of -1.5 by the pull towards no turn: about 0.019 for these weights.
        QVERIFY2(std::abs(r.level + 1.48) <= 0.005, qPrintable(QString::number(r.level)));
    }

    void classification_data()
    {
        QTest::addColumn<QList<double>>("directions");
        QTest::addColumn<UprightMode>("mode");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("lines");
        QTest::newRow("one segment") << QList<double>{90} << UprightMode::Auto << false << 0;
        QTest::newRow("45 degrees does not count")
            << QList<double>{90, 91, 45} << UprightMode::Level << true << 2;
        QTest::newRow("61 and 119 are uprights, 29 and 151 level lines, 59, 121, 31 and 149 nothing")
            << QList<double>{61, 119, 29, 151, 59, 121, 31, 149} << UprightMode::Vertical << true << 4;
        QTest::newRow("one upright, vertical")
            << QList<double>{90, 0, 1, 2, 179, 178} << UprightMode::Vertical << false << 0;
        QTest::newRow("one upright, full")
            << QList<double>{90, 0, 1, 2, 179, 178} << UprightMode::Full << false << 0;
        QTest::newRow("one line, level") << QList<double>{0, 45} << UprightMode::Level << false << 0;
    }
    void classification()
    {
        QFETCH(QList<double>, directions);
        QFETCH(UprightMode, mode);
        QFETCH(bool, valid);
        QFETCH(int, lines);
        std::vector<LineSegment> segments;
        for (int i = 0; i < directions.size(); ++i)
            segments.push_back(segmentAt(directions[i], 150 + 110 * i, 450));
        const UprightResult r = uprightFromSegments(segments, width, height, {}, focal35, mode);
        QCOMPARE(r.valid, valid);
        QCOMPARE(r.lines, lines);
    }

    // Three uprights and five level lines: "Auto" always takes "Vertical",
    // however much "Full" would level them.
    void autoNeedsSixLevelLinesForFull()
    {
        const auto segments = keystoned(10, 15, 3, 5);
        const UprightResult r = uprightFromSegments(segments, width, height, {}, focal35, UprightMode::Auto);
        QVERIFY(r.valid);
        QCOMPARE(r.horizontal, 0.0);
        QCOMPARE(r.lines, 8);
    }

    void answersClamped()
    {
        // Uprights leaning like a 45 degree tilt ask for about 129: 100 comes back.
        const auto steep = keystoned(128.6, 0, 5, 0);
        const UprightResult r = uprightFromSegments(steep, width, height, {}, focal35, UprightMode::Vertical);
        QVERIFY(r.valid);
        QCOMPARE(r.vertical, 100.0);
        // Level lines turned by 50 degrees are uprights turned by -40: the level
        // wanted is beyond 45 only when solved as level lines, so build it directly.
        std::vector<UprightLine> lines;
        for (int i = 0; i < 4; ++i)
            lines.push_back({-300, -200.0 + 100 * i, 300, -200.0 + 100 * i + 600 * std::tan(0.5), 10, false});
        const UprightSolution s = solveUpright(lines, 0, 40, focal(), UprightMode::Level);
        QVERIFY2(s.level < -15, qPrintable(QString::number(s.level))); // the search goes past the grid
    }

    void nothingToGoBy()
    {
        // Perfect uprights and level lines: no candidate beats (0, 0, 0).
        const UprightResult r =
            uprightFromSegments(keystoned(0, 0), width, height, {}, focal35, UprightMode::Full);
        QVERIFY(r.valid);
        QCOMPARE(r.vertical, 0.0);
        QCOMPARE(r.horizontal, 0.0);
        QCOMPARE(r.level, 0.0);
        // A flat picture has no segments at all.
        const Picture flat(400, 300, 0.5f);
        QVERIFY(!findUpright(flat.data(), 400, 300, {}, 0, UprightMode::Auto).valid);
        QVERIFY(!findUpright(nullptr, 400, 300, {}, 0, UprightMode::Auto).valid);
    }

    void residual_data()
    {
        QTest::addColumn<QList<double>>("deviations");
        QTest::addColumn<QList<double>>("weights");
        QTest::addColumn<double>("expected");
        QTest::newRow("no lines") << QList<double>{} << QList<double>{} << 0.0;
        QTest::newRow("even weights") << QList<double>{-3, 1, 2} << QList<double>{1, 1, 1} << 2.0;
        QTest::newRow("heavy far line") << QList<double>{1, 2, -3} << QList<double>{1, 1, 5} << 3.0;
        QTest::newRow("half reached exactly") << QList<double>{1, 2, 4} << QList<double>{2, 1, 1} << 1.0;
    }
    void residual()
    {
        QFETCH(QList<double>, deviations);
        QFETCH(QList<double>, weights);
        QFETCH(double, expected);
        std::vector<UprightLine> lines;
        for (int i = 0; i < deviations.size(); ++i) {
            const double a = deviations[i] * std::numbers::pi / 180;
            lines.push_back({-100 * std::cos(a), -100 * std::sin(a), 100 * std::cos(a), 100 * std::sin(a),
                             weights[i], false});
        }
        QVERIFY(std::abs(levelResidual(lines, focal(), {}) - expected) < 1e-9);
    }

    void hostileSegments_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }
    void hostileSegments()
    {
        QFETCH(double, value);
        auto segments = keystoned(20, 0);
        segments[0].weight = value;
        segments[1].x0 = value;
        const UprightResult r = uprightFromSegments(segments, width, height, {}, focal35, UprightMode::Full);
        QVERIFY(r.valid);
        QCOMPARE(r.lines, int(segments.size()) - 2);
        QVERIFY2(std::abs(r.vertical - 20) <= 0.5, qPrintable(QString::number(r.vertical)));
        // Picture sizes, focal lengths and modes that make no sense give no answer.
        QVERIFY(!uprightFromSegments(segments, 0, 0, {}, focal35, UprightMode::Full).valid);
        QVERIFY(!uprightFromSegments(segments, width, height, {}, focal35, UprightMode(7)).valid);
        QVERIFY(uprightFromSegments(segments, width, height, {}, value, UprightMode::Vertical).valid);
    }
};

QTEST_GUILESS_MAIN(TestUpright)
#include "tst_upright.moc"
