// Automatic level and crop: the angle of turned stripes, pictures that give no
// angle, the histogram peak, and the plain borders that the crop finds or leaves.

#include "GeometryPictures.h"

#include "ops/geometry/AutoCrop.h"
#include "ops/geometry/AutoLevel.h"
#include "platform/WorkerPool.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace geometry;
using testpictures::Picture;
// QTest::addColumn and QFETCH pass a CropRect through QVariant, so its type is registered here, at
// global scope, where the macro has to stand.
Q_DECLARE_METATYPE(CropRect)

namespace {

// Preview values are square roots of the block's luma, so a pixel of grey v * v
// shows as v in the preview.
void fillRows(Picture &picture, int first, int last, float previewValue)
{
    // The row `last` is left out, so fillRows(p, 0, 40, v) covers rows 0 to 39 and the number of
    // rows is last - first.
    for (int y = first; y < last; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.set(x, y, previewValue * previewValue);
}

// Every call starts from the same seed, so two pictures of one size are identical and each
// expected crop is repeatable. The greys from 0.1 to 0.6 show as about 0.32 to 0.77 in an
// unreduced preview, well above the dark bands drawn over them.
Picture textured(int w, int h)
{
    Picture picture(w, h);
    testpictures::Noise noise(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.set(x, y, noise.next(0.1f, 0.6f));
    return picture;
}

} // namespace

// Qt Test calls each _data slot once and then the slot of the same name for every row of the
// table. Pictures are built afresh for each case; what the tests share is the size of the worker
// pool, which a test that changes it has to put back.
class TestLevelAndCrop : public QObject {
    Q_OBJECT

private slots:
    void previewSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("longest");
        QTest::addColumn<int>("previewWidth");
        QTest::addColumn<int>("previewHeight");
        QTest::newRow("fits") << 800 << 600 << 1024 << 800 << 600;
        QTest::newRow("halved") << 2048 << 1000 << 1024 << 1024 << 500;
        // The block side is the long side over the limit, rounded up: 2049 / 1024 gives 3. Then
        // 2049 / 3 = 683 columns and 10 / 3 = 3 whole rows, with the tenth row dropped.
        QTest::newRow("one over: thirds, leftovers unused") << 2049 << 10 << 1024 << 683 << 3;
        // Blocks of 5 make 1000 rows, but a width of 2 holds no whole block; the preview must
        // still be one column wide, not empty.
        QTest::newRow("thin side below one block") << 2 << 5000 << 1024 << 1 << 1000;
    }
    void previewSizes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, longest);
        QFETCH(int, previewWidth);
        QFETCH(int, previewHeight);
        const Picture picture(width, height);
        const FloatPlane p = greyPreview(picture.data(), width, height, longest);
        QCOMPARE(p.width, previewWidth);
        QCOMPARE(p.height, previewHeight);
        QCOMPARE(p.values.size(), std::size_t(previewWidth) * previewHeight);
    }

    // BT.2020 luma, block means with non-finite values counted but not added,
    // square roots, and 0 for a negative mean.
    void previewValues()
    {
        Picture picture(4, 2, 0);
        picture.at(0, 0)[0] = 1; // red alone: 0.2627 in a block of four
        picture.set(2, 0, 1);
        picture.set(3, 0, 1);
        picture.set(2, 1, 1);
        // This pixel adds nothing to the sum but stays in the divisor, so the block's mean is 3 /
        // 4 and not 3 / 3.
        picture.set(3, 1, std::numeric_limits<float>::quiet_NaN());
        const FloatPlane p = greyPreview(picture.data(), 4, 2, 2);
        QCOMPARE(p.width, 2);
        QCOMPARE(p.height, 1);
        QCOMPARE(p.values[0], float(std::sqrt(0.2627 / 4)));
        QCOMPARE(p.values[1], float(std::sqrt(0.75)));
        Picture negative(2, 2, -1);
        QCOMPARE(greyPreview(negative.data(), 2, 2, 1).values[0], 0.0f);
        QVERIFY(greyPreview(nullptr, 4, 4, 2).values.empty());
    }

    // The window is cut at the edge and divided by the values it really holds. With radius 1 the
    // row 0, 3, 6 gives (0 + 3) / 2 = 1.5, then 3, then (3 + 6) / 2 = 4.5; both rows are equal, so
    // blurring down the columns changes nothing. In the column, radius 3 reaches all four values
    // from anywhere: 18 / 4 = 4.5.
    void blurCutAtBorder()
    {
        std::vector<float> plane{0, 3, 6, 0, 3, 6};
        boxBlur(plane, 3, 2, 1);
        QCOMPARE(plane, (std::vector<float>{1.5f, 3, 4.5f, 1.5f, 3, 4.5f}));
        std::vector<float> column{0, 3, 6, 9};
        boxBlur(column, 1, 4, 3);
        QCOMPARE(column, (std::vector<float>{4.5f, 4.5f, 4.5f, 4.5f}));
    }

    // The expected angle is the lines' turn from the nearer axis, positive when clockwise.
    // Uprights are therefore measured from 90 degrees: 92 gives 2 and 83 gives -7.
    void levelAngle_data()
    {
        QTest::addColumn<double>("lines");
        QTest::addColumn<double>("expected");
        QTest::newRow("3 degrees clockwise") << 3.0 << 3.0;
        QTest::newRow("5 degrees anticlockwise") << -5.0 << -5.0;
        QTest::newRow("uprights 2 degrees clockwise") << 92.0 << 2.0;
        QTest::newRow("uprights 7 degrees anticlockwise") << 83.0 << -7.0;
    }
    void levelAngle()
    {
        QFETCH(double, lines);
        QFETCH(double, expected);
        const Picture picture = testpictures::stripes(1200, 900, lines, 23);
        const auto angle = findLevelAngle(picture.data(), 1200, 900);
        QVERIFY(angle);
        QVERIFY2(std::abs(*angle - expected) < 0.1, qPrintable(QString::number(*angle)));
    }

    void noLevelAngle_data()
    {
        QTest::addColumn<Picture>("picture");
        QTest::newRow("15 pixels wide") << testpictures::stripes(15, 400, 3, 7);
        QTest::newRow("flat") << Picture(400, 300, 0.3f);
        // The histogram of angles spans -12 to 12 degrees, so these clear, regular lines lie
        // outside it from either axis.
        QTest::newRow("lines at 20 degrees") << testpictures::stripes(600, 400, 20, 17);
        QTest::newRow("noise") << textured(600, 400);
        QTest::newRow("not a number") << Picture(300, 200, std::numeric_limits<float>::quiet_NaN());
    }
    void noLevelAngle()
    {
        QFETCH(Picture, picture);
        QVERIFY(!findLevelAngle(picture.data(), picture.width, picture.height));
        QVERIFY(!findLevelAngle(nullptr, picture.width, picture.height));
    }

    void levelSameOnOneAndManyThreads()
    {
        const Picture picture = testpictures::stripes(2500, 1700, 4, 31);
        workers::setPoolSize(1);
        const auto one = findLevelAngle(picture.data(), 2500, 1700);
        workers::setPoolSize(16);
        const auto many = findLevelAngle(picture.data(), 2500, 1700);
        // Reset before the checks: a failing QVERIFY returns from the function at once, and the
        // tests after this one would run with 16 workers.
        workers::setPoolSize(0);
        QVERIFY(one && many);
        QCOMPARE(*one, *many);
    }

    // A bin stands for the angle bin * 0.05 - 12, so 240 is level and 0 is -12 degrees. The
    // concentration is the mass near the peak divided by a twelfth of the total, hence 12 when
    // every vote lies near the peak.
    void peak_data()
    {
        QTest::addColumn<QList<int>>("bins");
        QTest::addColumn<bool>("found");
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("concentration");
        QTest::newRow("empty") << QList<int>{} << false << 0.0 << 0.0;
        // One vote in the middle bin: all the mass against 1/12 of it.
        QTest::newRow("one bin at 0") << QList<int>{240} << true << 0.0 << 12.0;
        // At the first bin there is no parabola.
        QTest::newRow("first bin") << QList<int>{0} << true << -12.0 << 12.0;
        // Two equal neighbours: the parabola puts the peak half-way.
        QTest::newRow("between bins 100 and 101")
            << QList<int>{100, 101} << true << 100.5 * 0.05 - 12 << 12.0;
    }
    void peak()
    {
        QFETCH(QList<int>, bins);
        QFETCH(bool, found);
        QFETCH(double, angle);
        QFETCH(double, concentration);
        AngleHistogram h;
        for (int bin : bins) {
            h.bins[std::size_t(bin)] += 1;
            // The total is kept by hand beside the bins, because the concentration is measured
            // against it. The empty list leaves it at 0 and must give no peak.
            h.total += 1;
        }
        const auto p = histogramPeak(h);
        QCOMPARE(bool(p), found);
        if (p) {
            QVERIFY2(std::abs(p->angle - angle) < 1e-12, qPrintable(QString::number(p->angle, 'g', 15)));
            QVERIFY(std::abs(p->concentration - concentration) < 1e-12);
        }
    }

    // An even spread has a peak in name only. The window reaches 20 bins to each side of bin 12
    // but is cut at bin 0, which leaves 33 votes against 481 / 12, about 40.1: a concentration
    // near 0.82.
    void evenSpreadHasNoConcentration()
    {
        AngleHistogram h;
        for (double &bin : h.bins)
            bin = 1;
        h.total = 481;
        const auto p = histogramPeak(h);
        QVERIFY(p);
        // The smoothed values are level from bin 12 on, so the first of them is
        // the peak and the mass takes bins 0 to 32.
        QVERIFY(std::abs(p->concentration - 33 / (481.0 / 12)) < 1e-12);
        QVERIFY(p->concentration < 2);
    }

    // CropRect holds left, top, width and height as fractions of the picture. A border is cut with
    // one preview row or column more than it covers, so 40 dark rows out of 600 give a top of 41 /
    // 600 and a height of 1 - 41 / 600.
    void crop_data()
    {
        QTest::addColumn<Picture>("picture");
        QTest::addColumn<bool>("found");
        QTest::addColumn<CropRect>("expected");
        Picture band = textured(800, 600);
        fillRows(band, 0, 40, 0);
        QTest::newRow("black band of 40 rows") << band << true << CropRect{0, 41.0 / 600, 1, 1 - 41.0 / 600};
        Picture large = textured(1600, 1200);
        // The preview halves this picture to 800 x 600, so the 80 rows become 40. As the band is
        // at the bottom, the top stays 0 and just the height shrinks.
        fillRows(large, 1120, 1200, 0.02f);
        QTest::newRow("band of 40 preview rows at the bottom, twice the size")
            << large << true << CropRect{0, 0, 1, 1 - 41.0 / 600};
        Picture quarter = textured(800, 600);
        fillRows(quarter, 0, 150, 0);
        QTest::newRow("band of a quarter") << quarter << false << CropRect{};
        // A mount's bevel: four rows where the picture shows through on
        // two fifths of the width go with the border.
        Picture bevel = textured(800, 600);
        fillRows(bevel, 0, 40, 0);
        // With 480 of 800 pixels black, the median of these rows is still black although their
        // spread is wide. The cut is 40 + 4 rows and the extra one, 45.
        for (int y = 40; y < 44; ++y)
            for (int x = 0; x < 480; ++x)
                bevel.set(x, y, 0);
        QTest::newRow("band with a soft inner edge")
            << bevel << true << CropRect{0, 45.0 / 600, 1, 1 - 45.0 / 600};
        // A dark, textured picture beyond the band: no more than 12 rows (a
        // fiftieth) of it are taken for the band's edge.
        Picture night = textured(800, 600);
        fillRows(night, 0, 40, 0);
        testpictures::Noise dim(5);
        // Squaring the noise makes the preview values run evenly from 0 to 0.11, close to the
        // black band. The expected 53 is 40 rows of band, the 12 allowed for its edge and the
        // extra one.
        for (int y = 40; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                night.set(x, y, std::pow(dim.next(0.0f, 0.11f), 2.0f));
        QTest::newRow("dark picture below a band")
            << night << true << CropRect{0, 53.0 / 600, 1, 1 - 53.0 / 600};
        Picture rising = textured(800, 600);
        // The rows rise from 0.02 to 0.10 in the preview. The expected 31 is 30 rows and the extra
        // one: row 29 shows as about 0.0795, row 30 as about 0.0815.
        for (int y = 0; y < 40; ++y)
            fillRows(rising, y, y + 1, float(0.02 + 0.08 * y / 39));
        QTest::newRow("band getting brighter")
            << rising << true << CropRect{0, 31.0 / 600, 1, 1 - 31.0 / 600};
        Picture sides = textured(800, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 30; ++x) {
                sides.set(x, y, 0.95f * 0.95f);
                // x / 2 is an integer division, so the 30 steps write columns 785 to 799 twice
                // each: 15 dark columns, cut as 16, against 30 bright ones on the left, cut as 31.
                // Each side gets its own extra column.
                sides.set(799 - x / 2, y, 0.01f);
            }
        QTest::newRow("bright left, dark right")
            << sides << true << CropRect{31.0 / 800, 0, 1 - 31.0 / 800 - 16.0 / 800, 1};
        Picture rough = textured(800, 600);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 800; ++x)
                rough.set(x, y, x % 2 ? 0.01f : 0.0f);
        QTest::newRow("dark but textured band") << rough << false << CropRect{};
        QTest::newRow("no border") << textured(800, 600) << false << CropRect{};
        QTest::newRow("15 pixels wide") << Picture(15, 600, 0) << false << CropRect{};
        QTest::newRow("not a number")
            << Picture(200, 100, std::numeric_limits<float>::quiet_NaN()) << false << CropRect{};
    }
    void crop()
    {
        QFETCH(Picture, picture);
        QFETCH(bool, found);
        QFETCH(CropRect, expected);
        const auto rect = findAutoCrop(picture.data(), picture.width, picture.height);
        QCOMPARE(bool(rect), found);
        // The rows without a crop end here, as there is no rectangle to read; QCOMPARE has already
        // matched this against `found`.
        if (!rect)
            return;
        QVERIFY2(
            std::abs(rect->left - expected.left) < 1e-12 && std::abs(rect->top - expected.top) < 1e-12 &&
                std::abs(rect->width - expected.width) < 1e-12 &&
                std::abs(rect->height - expected.height) < 1e-12,
            qPrintable(
                QString("%1 %2 %3 %4").arg(rect->left).arg(rect->top).arg(rect->width).arg(rect->height)));
    }

    void lineStatistics()
    {
        // 100 values 0.00, 0.01 .. 0.99 in a shuffled row: median index 50,
        // spread between the order statistics at 98 and 2.
        FloatPlane plane{100, 2, unset::Buffer<float>(200, 0.0f)};
        // 37 and 100 share no factor, so i * 37 % 100 meets each index once and the row holds all
        // hundred values. The second row stays 0.
        for (int i = 0; i < 100; ++i)
            plane.values[std::size_t((i * 37) % 100)] = float(i) / 100;
        const LineStats row = lineStats(plane, LineKind::Row, 0);
        QCOMPARE(row.median, double(0.5f));
        // The expected numbers go through float like the stored ones; 0.98 as a plain double
        // differs from 0.98f by more than QCOMPARE lets pass.
        QCOMPARE(row.spread, double(0.98f) - double(0.02f));
        const LineStats column = lineStats(plane, LineKind::Column, 0);
        QCOMPARE(column.median, double(plane.values[0]));
        // The plane has two rows, so row 5 does not exist; such a line must give a spread of 0.
        QCOMPARE(lineStats(plane, LineKind::Row, 5).spread, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestLevelAndCrop)
#include "tst_level_and_crop.moc"
