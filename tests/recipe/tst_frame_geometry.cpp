// Crop aspects, the crop maths of a frame geometry, its setters, the
// re-expression without turns and its JSON form.

#include "recipe/FrameGeometryJson.h"
#include "recipe/FrameGeometryMath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "RecipeTestUtil.h"
#include <cmath>
#include <limits>

// Builds frame geometries, passes them through the crop functions and the JSON reader and writer,
// and compares the results with numbers worked out beforehand. Stored crops are fractions of the
// picture, while the rectangles that the geometry functions take and return are in pixels, here of
// a 400 x 300 picture unless a test says otherwise. Slots ending in _data fill a table, and the
// slot of the same name then runs once per row and fetches its columns by name. No state passes
// from one test to another. The two metatype declarations let an aspect and an optional bool be
// table columns.
Q_DECLARE_METATYPE(CropAspect)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

constexpr PointD landscape{400, 300};

// Compares position and size, not the far edges, so a right or bottom edge may be off by as much
// as twice eps.
bool nearRect(const QRectF &a, const QRectF &b, double eps)
{
    return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps) && near(a.width(), b.width(), eps) &&
           near(a.height(), b.height(), eps);
}

// Used as the failure message of rectangle checks. Twelve significant digits keep differences near
// the 1e-3 and 1e-4 tolerances visible.
QByteArray describe(const QRectF &r)
{
    return QByteArray::number(r.x(), 'g', 12) + ", " + QByteArray::number(r.y(), 'g', 12) + ", " +
           QByteArray::number(r.width(), 'g', 12) + " x " + QByteArray::number(r.height(), 'g', 12);
}

// Only the crop is set, so the aspect stays Original. A test about a free or square crop has to
// set the aspect itself or call setAspect.
FrameGeometry withCrop(double x, double y, double w, double h)
{
    FrameGeometry g;
    g.crop = NormalizedRect{x, y, w, h};
    return g;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A column name or type that
// differs between a _data slot and its QFETCH fails when the test runs, not when it compiles.
class TestFrameGeometry : public QObject {
    Q_OBJECT

private slots:
    void aspectNames()
    {
        QCOMPARE(cropAspectChoices(),
                 (std::vector<CropAspect>{CropAspect::Original, CropAspect::Square, CropAspect::Ratio3x2,
                                          CropAspect::Ratio4x3, CropAspect::Ratio5x4, CropAspect::Ratio65x24,
                                          CropAspect::Custom, CropAspect::Free}));
        // Runs parallel to the list of choices above: the loop pairs both by index, so a new
        // aspect needs an entry at the same place in each.
        const QStringList names{"Original", "1:1", "3:2", "4:3", "5:4", "65:24", "Custom", "Free"};
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(cropAspectName(cropAspectChoices()[size_t(i)]), names[i]);
            QCOMPARE(cropAspectFromName(names[i]), cropAspectChoices()[size_t(i)]);
        }
        // A value that has no name of its own is written as Original, so a bad cast still gives a
        // name that can be read back.
        QCOMPARE(cropAspectName(static_cast<CropAspect>(42)), QString("Original"));
        // Matching is exact: case counts, a trailing space is not trimmed, and a ratio that is not
        // among the choices is not parsed. All of these fall back to Original.
        for (const char *unknown : {"free", "1:1 ", "", "16:9"})
            QCOMPARE(cropAspectFromName(unknown), CropAspect::Original);
    }

    void aspectRatio_data()
    {
        QTest::addColumn<CropAspect>("aspect");
        QTest::addColumn<std::optional<bool>>("portrait");
        QTest::addColumn<double>("customWidth");
        QTest::addColumn<double>("customHeight");
        QTest::addColumn<PointD>("size");
        QTest::addColumn<double>("expected"); // NaN: no ratio
        const std::optional<bool> unset;
        const PointD tall{300, 400};
        QTest::newRow("original landscape")
            << CropAspect::Original << unset << 1.0 << 1.0 << landscape << 4.0 / 3;
        QTest::newRow("original tall follows the picture")
            << CropAspect::Original << unset << 1.0 << 1.0 << tall << 0.75;
        // A set portrait flag wins over the shape of the picture: 300 x 400 would give 0.75, but
        // portrait off turns it to 4/3.
        QTest::newRow("original tall, portrait off")
            << CropAspect::Original << std::optional<bool>(false) << 1.0 << 1.0 << tall << 4.0 / 3;
        // The height counts as at least one pixel, so the ratio is 400 / 1 and not a division by
        // zero.
        QTest::newRow("original of a zero-high picture")
            << CropAspect::Original << unset << 1.0 << 1.0 << PointD{400, 0} << 400.0;
        QTest::newRow("3:2 landscape") << CropAspect::Ratio3x2 << unset << 1.0 << 1.0 << landscape << 1.5;
        QTest::newRow("3:2 tall") << CropAspect::Ratio3x2 << unset << 1.0 << 1.0 << tall << 2.0 / 3;
        QTest::newRow("3:2 portrait on landscape")
            << CropAspect::Ratio3x2 << std::optional<bool>(true) << 1.0 << 1.0 << landscape << 2.0 / 3;
        QTest::newRow("4:3") << CropAspect::Ratio4x3 << unset << 1.0 << 1.0 << landscape << 4.0 / 3;
        QTest::newRow("5:4") << CropAspect::Ratio5x4 << unset << 1.0 << 1.0 << landscape << 1.25;
        QTest::newRow("65:24") << CropAspect::Ratio65x24 << unset << 1.0 << 1.0 << landscape
                               << 2.7083333333333335;
        QTest::newRow("1:1 portrait")
            << CropAspect::Square << std::optional<bool>(true) << 1.0 << 1.0 << landscape << 1.0;
        // Custom sides are taken as they are given. A tall picture turns 3:2 into 2:3, yet a
        // custom 3 x 2 stays 1.5, and the next row shows that the portrait flag does not change it
        // either.
        QTest::newRow("custom 3x2 never inverted")
            << CropAspect::Custom << unset << 3.0 << 2.0 << tall << 1.5;
        QTest::newRow("custom with portrait set")
            << CropAspect::Custom << std::optional<bool>(true) << 3.0 << 2.0 << landscape << 1.5;
        // The zero height is raised to a tiny positive one: 3 / 1e-6 gives 3e6, large but finite.
        QTest::newRow("custom zero height") << CropAspect::Custom << unset << 3.0 << 0.0 << landscape << 3e6;
        QTest::newRow("free") << CropAspect::Free << unset << 1.0 << 1.0 << landscape
                              << std::numeric_limits<double>::quiet_NaN();
    }

    void aspectRatio()
    {
        QFETCH(CropAspect, aspect);
        QFETCH(std::optional<bool>, portrait);
        QFETCH(double, customWidth);
        QFETCH(double, customHeight);
        QFETCH(PointD, size);
        QFETCH(double, expected);
        FrameGeometry g;
        g.aspect = aspect;
        g.portrait = portrait;
        g.customWidth = customWidth;
        g.customHeight = customHeight;
        const std::optional<double> ratio = geometry::aspectRatio(g, size);
        // NaN equals nothing, itself included, so the marker has to be found with isnan. The early
        // return keeps the empty optional from being dereferenced below.
        if (std::isnan(expected)) {
            QVERIFY(!ratio);
            return;
        }
        QVERIFY(ratio);
        QVERIFY2(near(*ratio, expected, 1e-6), qPrintable(QString::number(*ratio)));
    }

    void turned()
    {
        FrameGeometry g;
        for (int turns : {0, 1, 2, 3}) {
            g.quarterTurns = turns;
            const PointD size = geometry::turned(g, 400, 300);
            // Odd turns swap the sides, even ones keep them. The extra parentheses are needed
            // because the macro would otherwise split its arguments at the commas inside the
            // braces.
            QCOMPARE(size, (turns % 2 ? PointD{300, 400} : PointD{400, 300}));
        }
    }

    void cropRect_data()
    {
        QTest::addColumn<FrameGeometry>("geometry");
        QTest::addColumn<QRectF>("expected");
        FrameGeometry free;
        free.aspect = CropAspect::Free;
        QTest::newRow("free, level: whole picture") << free << QRectF(0, 0, 400, 300);
        // The row above already holds its own copy, so changing the variable here affects only the
        // rows that follow. With g as half the height, the crop is 2 x 123.3209 = 246.6418 high
        // and 4/3 of that, 328.8558, wide, which leaves (400 - 328.8558) / 2 = 35.5721 at each
        // side.
        free.straighten = 10;
        // Worked out by hand: g = 150 / (cos 10 + 4/3 sin 10) = 123.3209.
        QTest::newRow("free, straightened: largest of the picture's ratio")
            << free << QRectF(35.572109, 26.679082, 328.855782, 246.641836);
        FrameGeometry original;
        QTest::newRow("original, level") << original << QRectF(0, 0, 400, 300);
        // The opposite angle has to give the same rectangle, because a centred crop meets the
        // turned picture's edges symmetrically.
        original.straighten = -10;
        QTest::newRow("original, straightened either way")
            << original << QRectF(35.572109, 26.679082, 328.855782, 246.641836);
        FrameGeometry square;
        square.aspect = CropAspect::Square;
        QTest::newRow("1:1") << square << QRectF(50, 0, 300, 300);
        FrameGeometry custom;
        custom.aspect = CropAspect::Custom;
        custom.customWidth = 1;
        custom.customHeight = 2;
        // The full height of 300 allows a width of 150, centred at (400 - 150) / 2 = 125.
        QTest::newRow("custom 1:2") << custom << QRectF(125, 0, 150, 300);
        QTest::newRow("stored crop inside") << withCrop(0.1, 0.2, 0.5, 0.6) << QRectF(40, 60, 200, 180);
        // Its centre lies outside the picture: no scaling about it fits, so
        // the crop falls back to the largest centred one of its ratio (1:1).
        QTest::newRow("stored crop hopelessly outside")
            << withCrop(0.975, 0.9667, 0.25, 1.0 / 3) << QRectF(50, 0, 300, 300);
    }

    void cropRect()
    {
        QFETCH(FrameGeometry, geometry);
        QFETCH(QRectF, expected);
        const QRectF actual = geometry::cropRect(geometry, landscape);
        QVERIFY2(nearRect(actual, expected, 1e-3), describe(actual).constData());
    }

    void cropInside_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("straighten");
        QTest::addColumn<bool>("inside");
        // About 0.098 pixels. The rows below step just under and just over it, at 0.9 and 1.1
        // times the value.
        const double t = 400.0 / 4096; // the tolerance
        QTest::newRow("whole picture") << QRectF(0, 0, 400, 300) << 0.0 << true;
        // Shifted left by 0.9 t and widened by 1.8 t, so the left and right edges each stick out
        // by 0.9 t.
        QTest::newRow("over by less than the tolerance")
            << QRectF(-0.9 * t, 0, 400 + 1.8 * t, 300) << 0.0 << true;
        QTest::newRow("over by more") << QRectF(0, 0, 400 + 1.1 * t, 300) << 0.0 << false;
        // This rectangle and the next lie within the picture but have no area, and they are
        // refused for that alone.
        QTest::newRow("zero width") << QRectF(10, 10, 0, 10) << 0.0 << false;
        QTest::newRow("negative height") << QRectF(10, 10, 10, -5) << 0.0 << false;
        QTest::newRow("whole picture, straightened") << QRectF(0, 0, 400, 300) << 10.0 << false;
        QTest::newRow("largest crop, straightened")
            << QRectF(35.5722, 26.6791, 328.8557, 246.6418) << 10.0 << true;
        // Half a pixel further out at the top and at the bottom. Measured across the tilted edge
        // that is 0.5 x cos 10, about 0.49, well beyond the tolerance.
        QTest::newRow("largest crop, straightened, a pixel taller")
            << QRectF(35.5722, 26.1791, 328.8557, 247.6418) << 10.0 << false;
    }

    void cropInside()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, straighten);
        QFETCH(bool, inside);
        FrameGeometry g;
        g.straighten = straighten;
        QCOMPARE(geometry::cropInside(g, rect, landscape), inside);
    }

    void fitCropShrinksAboutCentre()
    {
        FrameGeometry g;
        g.straighten = 5;
        const QRectF largest = geometry::largestCentredCrop(4.0 / 3, landscape, 5);
        // Grown by 12 x 9, which is again 4:3, and by equal amounts on opposite sides. Centre and
        // ratio are therefore those of the largest crop, and the fitted result can be held against
        // it.
        const QRectF over(largest.x() - 6, largest.y() - 4.5, largest.width() + 12, largest.height() + 9);
        QVERIFY(!geometry::cropInside(g, over, landscape));
        const QRectF fitted = geometry::fitCrop(g, over, landscape);
        QVERIFY(geometry::cropInside(g, fitted, landscape));
        QVERIFY(near(fitted.center().x(), over.center().x()) && near(fitted.center().y(), over.center().y()));
        QVERIFY(near(fitted.width() / fitted.height(), 4.0 / 3));
        // The bisection finds the edge: within the tolerance of the largest.
        QVERIFY2(near(fitted.width(), largest.width(), 0.3), describe(fitted).constData());
        // Inside already: unchanged.
        const QRectF small(100, 100, 50, 50);
        // Compared without a tolerance: a crop that already fits must come back as it was, not
        // scaled by a factor close to one.
        QCOMPARE(geometry::fitCrop(g, small, landscape), small);
    }

    void setCropRect_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("straighten");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QRectF>("normalised");
        QTest::newRow("whole picture clears") << QRectF(0, 0, 400, 300) << 0.0 << false << QRectF();
        // The edges are off by 0.05, 0.05, 0.05 and 0.03 pixels, all under the tolerance of 0.098,
        // so this counts as the whole picture.
        QTest::newRow("nearly whole clears")
            << QRectF(0.05, -0.05, 399.9, 300.02) << 0.0 << false << QRectF();
        // With an angle set, having no stored crop means the largest one that fits, not the whole
        // picture. A request for the whole picture must therefore be stored and not cleared.
        QTest::newRow("whole picture, straightened")
            << QRectF(0, 0, 400, 300) << 0.5 << true << QRectF(0, 0, 1, 1);
        QTest::newRow("a crop") << QRectF(40, 60, 200, 180) << 0.0 << true << QRectF(0.1, 0.2, 0.5, 0.6);
    }

    void setCropRect()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, straighten);
        QFETCH(bool, stored);
        QFETCH(QRectF, normalised);
        // Starts with some other crop, so that clearing can be told from never having stored
        // anything.
        FrameGeometry g = withCrop(0.3, 0.3, 0.1, 0.1);
        g.straighten = straighten;
        geometry::setCropRect(g, rect, landscape);
        QCOMPARE(bool(g.crop), stored);
        if (!stored)
            return;
        const NormalizedRect &c = *g.crop;
        // Rounding an edge to a multiple of 2^-40 moves it by at most 4.6e-13, and a width, being
        // the difference of two edges, by at most 9.1e-13. Both stay under 1e-12.
        QVERIFY(nearRect(QRectF(c.x, c.y, c.w, c.h), normalised, 1e-12));
        // Edges are whole multiples of 2^-40, so they survive text round trips.
        for (double edge : {c.x, c.y, c.x + c.w, c.y + c.h})
            QCOMPARE(std::ldexp(edge, 40), std::round(std::ldexp(edge, 40)));
    }

    void setAspectRefits()
    {
        // 200 x 180 about (140, 150) becomes a square of the same area.
        FrameGeometry g = withCrop(0.1, 0.2, 0.5, 0.6);
        // The area is 200 x 180 = 36000, so the side is 189.737. Its left edge lies at 140 -
        // 94.868 = 45.132, or 0.112829 of 400, and its top at 150 - 94.868 = 55.132, or 0.183772
        // of 300.
        geometry::setAspect(g, CropAspect::Square, landscape);
        QCOMPARE(g.aspect, CropAspect::Square);
        QVERIFY(g.crop);
        QVERIFY(nearRect(QRectF(g.crop->x, g.crop->y, g.crop->w, g.crop->h),
                         QRectF(0.112829175, 0.183772234, 0.474341649, 0.632455532), 1e-8));

        // Too big for the picture: capped to the widest square (300), then
        // fitted, which keeps its centre at y 135 and trims it to 270.2.
        FrameGeometry big = withCrop(0, 0, 1, 0.9);
        // The crop is 400 x 270, and a square of that area would have a side of 328.6, hence the
        // cap of 300. About y 135 such a square would begin at -15, so it shrinks to 2 x (135 +
        // 400 / 4096) = 270.1953: the fit uses up the tolerance.
        geometry::setAspect(big, CropAspect::Square, landscape);
        const QRectF r = geometry::cropRect(big, landscape);
        QVERIFY2(near(r.width(), r.height(), 1e-6) && near(r.height(), 270.1953, 1e-3),
                 describe(r).constData());
        QVERIFY(near(r.center().y(), 135, 1e-6));

        // Free keeps the crop; no crop stays no crop.
        FrameGeometry free = withCrop(0.1, 0.2, 0.5, 0.6);
        geometry::setAspect(free, CropAspect::Free, landscape);
        QCOMPARE(free.crop, withCrop(0.1, 0.2, 0.5, 0.6).crop);
        FrameGeometry none;
        geometry::setAspect(none, CropAspect::Ratio3x2, landscape);
        QVERIFY(!none.crop);
    }

    void swapOrientation()
    {
        FrameGeometry custom;
        custom.aspect = CropAspect::Custom;
        custom.customWidth = 3;
        custom.customHeight = 2;
        // A custom ratio is swapped in its two sides, and the portrait flag stays unset.
        geometry::swapOrientation(custom, {300, 400});
        QCOMPARE(custom.customWidth, 2.0);
        QCOMPARE(custom.customHeight, 3.0);
        QVERIFY(!custom.portrait);

        FrameGeometry ratio;
        ratio.aspect = CropAspect::Ratio3x2;
        geometry::swapOrientation(ratio, landscape);
        QCOMPARE(ratio.portrait, std::optional<bool>(true));
        geometry::swapOrientation(ratio, landscape);
        // The second swap stores an explicit false. It does not return to the unset state, in
        // which the flag would follow the picture again.
        QCOMPARE(ratio.portrait, std::optional<bool>(false));

        // With no portrait set, a tall stored crop counts as portrait.
        FrameGeometry tallCrop = withCrop(0.1, 0.1, 0.2, 0.6);
        tallCrop.aspect = CropAspect::Ratio3x2;
        geometry::swapOrientation(tallCrop, landscape);
        QCOMPARE(tallCrop.portrait, std::optional<bool>(false));
        const QRectF r = geometry::cropRect(tallCrop, landscape);
        QVERIFY(near(r.width() / r.height(), 1.5, 1e-9));

        // Free: the crop turns a quarter about its centre (140, 75), then fits.
        FrameGeometry free = withCrop(0.1, 0.1, 0.5, 0.3);
        free.aspect = CropAspect::Free;
        geometry::swapOrientation(free, landscape);
        const QRectF turned = geometry::cropRect(free, landscape);
        QVERIFY2(nearRect(turned, QRectF(140 - 33.7939453, 75 - 75.0976563, 67.5878906, 150.1953125), 1e-4),
                 describe(turned).constData());
    }

    void setStraighten()
    {
        FrameGeometry g;
        geometry::setStraighten(g, 50);
        QCOMPARE(g.straighten, 45.0);
        geometry::setStraighten(g, -60);
        QCOMPARE(g.straighten, -45.0);
        geometry::setStraighten(g, 12.5);
        QCOMPARE(g.straighten, 12.5);
        // Comparisons with NaN are false, so a plain clamp may let it through. It has to end as 0,
        // not as one of the limits.
        geometry::setStraighten(g, std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(g.straighten, 0.0);
    }

    void withoutQuarterTurns()
    {
        FrameGeometry one = withCrop(0.1, 0.2, 0.5, 0.6);
        one.quarterTurns = 1;
        one.portrait = true;
        one.customWidth = 3;
        one.customHeight = 2;
        one.perspectiveVertical = 10;
        one.perspectiveHorizontal = 20;
        // One clockwise turn sends (x, y) to (1 - y, x). Undoing it gives x = 0.2 and y = 1 - (0.1
        // + 0.5) = 0.4 with the sides swapped. The portrait flag flips, the custom sides swap, and
        // the perspective values trade places with one sign changed.
        const FrameGeometry a = geometry::withoutQuarterTurns(one);
        QCOMPARE(a.quarterTurns, 0);
        QCOMPARE(*a.crop, (NormalizedRect{0.2, 0.4, 0.6, 0.5}));
        QCOMPARE(a.portrait, std::optional<bool>(false));
        QCOMPARE(a.customWidth, 2.0);
        QCOMPARE(a.perspectiveVertical, -20.0);
        QCOMPARE(a.perspectiveHorizontal, 10.0);

        FrameGeometry two = withCrop(0.1, 0.2, 0.5, 0.6);
        two.quarterTurns = 2;
        // A half turn keeps the sides and measures from the opposite corner: x = 1 - (0.1 + 0.5) =
        // 0.4 and y = 1 - (0.2 + 0.6) = 0.2.
        const FrameGeometry b = geometry::withoutQuarterTurns(two);
        QVERIFY(near(b.crop->x, 0.4) && near(b.crop->y, 0.2) && near(b.crop->w, 0.5) && near(b.crop->h, 0.6));

        FrameGeometry mirrored = withCrop(0.1, 0.2, 0.5, 0.6);
        mirrored.mirrored = true;
        mirrored.straighten = 5;
        mirrored.quarterTurns = 1;
        // The mirroring is taken out along with the turn, which reverses the direction of the
        // straightening. The sign bits are checked below because -0.0 compares equal to 0.0 and
        // QCOMPARE would not tell them apart.
        const FrameGeometry c = geometry::withoutQuarterTurns(mirrored);
        QVERIFY(!c.mirrored);
        QCOMPARE(c.straighten, -5.0);
        QVERIFY(near(c.crop->x, 1 - (0.2 + 0.6)) && near(c.crop->y, 0.4));
        // Zeros stay positive, so the JSON form writes no "-0".
        QVERIFY(!std::signbit(c.perspectiveVertical) && !std::signbit(c.perspectiveHorizontal));
    }

    void jsonWrite()
    {
        const QJsonObject plain = frameGeometryToJson(FrameGeometry{});
        // Keys come back sorted, hence this order. Crop, portrait flag and the perspective
        // settings are left out while they hold their defaults.
        QCOMPARE(plain.keys(), (QStringList{"aspect", "customHeight", "customWidth", "mirrored",
                                            "quarterTurns", "straighten"}));
        QCOMPARE(plain.value("aspect").toString(), QString("Original"));

        FrameGeometry full = withCrop(0.125, 0.25, 0.5, 0.375);
        full.quarterTurns = 3;
        full.mirrored = true;
        full.straighten = -7.25;
        full.aspect = CropAspect::Ratio65x24;
        full.portrait = false;
        full.customWidth = 16;
        full.customHeight = 9;
        full.perspectiveVertical = -12;
        full.perspectiveHorizontal = 30;
        full.constrainPerspective = false;
        const QJsonObject json = frameGeometryToJson(full);
        // A crop is written as two pairs, position first and then size.
        QCOMPARE(json.value("crop").toArray(), (QJsonArray{QJsonArray{0.125, 0.25}, QJsonArray{0.5, 0.375}}));
        QCOMPARE(json.value("aspect").toString(), QString("65:24"));
        QCOMPARE(json.value("constrainPerspective"), QJsonValue(false));
        QCOMPARE(frameGeometryFromJson(json), full);
    }

    void jsonRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<FrameGeometry>("expected");
        QTest::newRow("empty") << QByteArray("{}") << FrameGeometry{};
        FrameGeometry g;
        g.quarterTurns = 1;
        // The lowest two bits are kept: 5 & 3 is 1, and in the next row -1 & 3 is 3, that is, one
        // turn the other way.
        QTest::newRow("quarter turns masked") << QByteArray(R"({"quarterTurns": 5})") << g;
        g.quarterTurns = 3;
        QTest::newRow("negative quarter turns") << QByteArray(R"({"quarterTurns": -1})") << g;
        QTest::newRow("crop with three entries ignored")
            << QByteArray(R"({"crop": [[0.1, 0.1], [0.5, 0.5], [1, 1]]})") << FrameGeometry{};
        // The outer list has its two entries, so the crop is accepted, and whatever is missing or
        // not a number inside a pair reads as 0.
        QTest::newRow("crop with missing numbers")
            << QByteArray(R"({"crop": [[0.1], [0.5, "x"]]})") << withCrop(0.1, 0, 0.5, 0);
        QTest::newRow("portrait not a bool ignored")
            << QByteArray(R"({"portrait": "yes"})") << FrameGeometry{};
        g = FrameGeometry{};
        g.perspectiveVertical = 100;
        g.perspectiveHorizontal = -100;
        QTest::newRow("perspective clamped")
            << QByteArray(R"({"perspectiveVertical": 250, "perspectiveHorizontal": -1e9})") << g;
        g = FrameGeometry{};
        g.straighten = 80;
        // Reading keeps the 80, although setStraighten would limit it to 45. Code that uses a
        // geometry from a file cannot count on the setter's range.
        QTest::newRow("straighten not clamped") << QByteArray(R"({"straighten": 80})") << g;
        QTest::newRow("unknown aspect") << QByteArray(R"({"aspect": "free"})") << FrameGeometry{};
        g = FrameGeometry{};
        g.aspect = CropAspect::Square;
        QTest::newRow("aspect by name") << QByteArray(R"({"aspect": "1:1"})") << g;
    }

    void jsonRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(FrameGeometry, expected);
        // Malformed text would parse to an empty object and so to a default geometry, so the JSON
        // in a row has to be valid for its result to mean anything.
        QCOMPARE(frameGeometryFromJson(QJsonDocument::fromJson(json).object()), expected);
    }
};

// Runs the tests without a GUI application, as nothing here needs one. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFrameGeometry)
#include "tst_frame_geometry.moc"
