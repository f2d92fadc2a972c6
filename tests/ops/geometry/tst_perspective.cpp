// The perspective transform of a frame geometry (its golden matrices, when it
// is inactive, the focal length, turns and mirror) and the two warps through
// it: sampling, edges, black outside, hostile values and the split of rows.

#include "GeometryPictures.h"
#include "HomographyMaths.h"

#include "ops/geometry/Perspective.h"
#include "ops/geometry/PerspectiveWarp.h"
#include "platform/WorkerPool.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

using namespace geometry;
using testmaths::apply;
using testmaths::invert;
using testpictures::Picture;

// Checks with fixed numbers, symmetries and bit comparisons how perspective corrections become a
// matrix and how that matrix resamples RGBA pictures of floats. The helpers build the inputs: a
// geometry from its corrections, a plain translation and a noise picture. perspectiveTransform
// turns geometry, picture size and focal length into a Homography whose matrix leads from an
// output pixel to the source point it reads. warpPerspective follows that matrix over a whole
// picture, warpPerspectiveRows over a run of pixels that it gets through a callback. The warp
// tests that need exact sample positions pass a hand-made matrix instead.
Q_DECLARE_METATYPE(Matrix3Of<double>)

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Takes the turns as given, without wrapping them into 0 to 3, so that settingsKey can hand in 5.
FrameGeometry perspective(double vertical, double horizontal, bool constrain = false, int turns = 0,
                          bool mirrored = false)
{
    FrameGeometry g;
    g.perspectiveVertical = vertical;
    g.perspectiveHorizontal = horizontal;
    g.constrainPerspective = constrain;
    g.quarterTurns = turns;
    g.mirrored = mirrored;
    return g;
}

// Compares bytes, not values: 0 and -0 count as different, and a NaN matches a NaN of the same
// bits.
bool sameBits(std::span<const float> a, std::span<const float> b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The translation is added to the output position to get the source position: with shift(0.5, 0),
// output pixel 3 reads the source at 3.5. It is marked active by hand because it does not come
// from perspectiveTransform.
Homography shift(double dx, double dy)
{
    return {true, matrixFromRows<double>({1, 0, dx, 0, 1, dy, 0, 0, 1})};
}

// The fixed seed gives the same picture on every call, and neighbouring pixels differ, so a sample
// taken from the wrong place changes the result. Colours stay within 0 to 1, which hostileValues
// relies on for its range check. Alpha is 0.25 so that the opaque 1 written by the warp cannot be
// a copy of the source.
Picture texture(int w, int h)
{
    Picture picture(w, h);
    testpictures::Noise noise(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *p = picture.at(x, y);
            p[0] = noise.next(0, 1);
            p[1] = noise.next(0, 1);
            p[2] = noise.next(0, 1);
            p[3] = 0.25f;
        }
    return picture;
}

} // namespace

// Qt Test runs each private slot as a test; a slot with the suffix _data fills the table for its
// namesake, which then runs once per row. A failed QVERIFY or QCOMPARE returns from the function
// it stands in, so nothing after it in that function runs.
class TestPerspective : public QObject {
    Q_OBJECT

private slots:
    void goldenMatrices_data()
    {
        QTest::addColumn<bool>("constrain");
        QTest::addColumn<Matrix3Of<double>>("expected");
        // Without the constraint the output corner (0, 0) reads (-49.4, -25.6), which lies outside
        // the picture and comes out black. With it, the same corner reads (0, 116.9) and the
        // corner (0, 3000) reads about (119, 2999.7), both inside.
        QTest::newRow("constrain off")
            << false
            << matrixFromRows<double>(
                   {1.02472393, 0.0432259061, -49.4478634, 0, 1.04950522, -25.6286924, 0, 2.16129531e-05, 1});
        // s = 0.978744824, offset (0, 104.296875) folded into the matrix.
        QTest::newRow("constrain on")
            << true
            << matrixFromRows<double>({1, 0.0421829771, 0, 0, 1.02418338, 116.948343, 0, 2.10914885e-05, 1});
    }
    void goldenMatrices()
    {
        QFETCH(bool, constrain);
        QFETCH(Matrix3Of<double>, expected);
        const Homography h = perspectiveTransform(perspective(20, 0, constrain), 4000, 3000, 50);
        QVERIFY(h.active);
        for (int i = 0; i < 9; ++i) {
            // A homography is only defined up to a common factor, so each element is divided by
            // the bottom right one before comparing. Index i runs row by row: i = 5 is row 1,
            // column 2, the vertical offset.
            const double got = at(h.matrix, i / 3, i % 3) / at(h.matrix, 2, 2);
            const double want = at(expected, i / 3, i % 3);
            // The allowance is relative for elements above 1 and absolute below: about 4.9e-7 for
            // -49.4478634, about 1e-8 for the zeros and the small bottom row.
            QVERIFY2(std::abs(got - want) <= 1e-8 * std::max(1.0, std::abs(want)) + 1e-12,
                     qPrintable(QString("element %1: %2, expected %3")
                                    .arg(i)
                                    .arg(got, 0, 'g', 12)
                                    .arg(want, 0, 'g', 12)));
        }
    }

    void inactiveTransforms_data()
    {
        QTest::addColumn<FrameGeometry>("geometry");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("no correction, turned and mirrored") << perspective(0, 0, true, 3, true) << 400 << 300;
        QTest::newRow("one pixel wide") << perspective(20, 10) << 1 << 300;
        QTest::newRow("one pixel high") << perspective(20, 10) << 300 << 1;
        QTest::newRow("empty") << perspective(20, 10) << 0 << 0;
    }
    void inactiveTransforms()
    {
        QFETCH(FrameGeometry, geometry);
        QFETCH(int, width);
        QFETCH(int, height);
        const Homography h = perspectiveTransform(geometry, width, height, 35);
        QVERIFY(!h.active);
        // An inactive transform still carries a usable matrix, the identity, even for an empty
        // picture.
        QCOMPARE(h.matrix, identityMatrix<double>());
    }

    void settingsKey()
    {
        // Turning or mirroring an uncorrected picture never asks for a new warp.
        QCOMPARE(perspectiveSettingsOf(perspective(0, 0, false, 1, true), 50), PerspectiveSettings{});
        // Five quarter turns are stored as one, so geometries that differ by whole turns share the
        // same settings.
        const PerspectiveSettings s = perspectiveSettingsOf(perspective(-12.5, 3, false, 5, true), 24);
        QCOMPARE(s, (PerspectiveSettings{-12.5, 3, false, 1, true, 24}));
        // A correction that is not a number counts as made.
        QVERIFY(std::isnan(perspectiveSettingsOf(perspective(notANumber, 0), 0).vertical));
    }

    void focalLength_data()
    {
        QTest::addColumn<double>("focal35");
        QTest::addColumn<double>("expected");
        const double d = 5000; // the diagonal of 4000 x 3000
        // The factor is 28 / 43.2666, the 28 mm default: 5000 pixels of diagonal give about
        // 3235.8. Values up to and including 1, and NaN, fall back to it, while 1.5 is already
        // taken at its word. For 50 mm the result is about 5778.1.
        QTest::newRow("unknown") << 0.0 << d * 0.647150457858949;
        QTest::newRow("exactly 1") << 1.0 << d * 0.647150457858949;
        QTest::newRow("negative") << -35.0 << d * 0.647150457858949;
        QTest::newRow("not a number") << notANumber << d * 0.647150457858949;
        QTest::newRow("1.5 counts") << 1.5 << d * 1.5 / 43.2666;
        QTest::newRow("50 mm") << 50.0 << d * 50 / 43.2666;
    }
    void focalLength()
    {
        QFETCH(double, focal35);
        QFETCH(double, expected);
        QCOMPARE(focalPixels(5000, focal35), expected);
    }

    // One quarter turn: the vertical correction acts along the stored picture's
    // x axis, with the half sizes of the turned frame, exactly as the same
    // correction on a picture stored upright.
    void quarterTurnMatchesUprightPicture()
    {
        // Both calls see the same diagonal of 5000 pixels and so the same focal length in pixels;
        // only the turn and the swapped sides differ.
        const Matrix3Of<double> turned =
            perspectiveTransform(perspective(20, 0, true, 1), 4000, 3000, 50).matrix;
        const Matrix3Of<double> upright =
            perspectiveTransform(perspective(20, 0, true, 0), 3000, 4000, 50).matrix;
        for (const auto &[x, y] :
             {std::pair(10.0, 20.0), {3990.0, 2900.0}, {2000.0, 1500.0}, {100.0, 2999.0}}) {
            // Turn (x, y) clockwise into the upright picture, map, and turn back.
            const double cx = x - 2000, cy = y - 1500;
            // With y pointing down, a clockwise turn takes the centred (cx, cy) to (-cy, cx), and
            // the upright frame has its centre at (1500, 2000). The point (10, 20) has cx = -1990
            // and cy = -1480 and lands on (2980, 10): top left becomes top right. The next line
            // undoes this turn about the same centres.
            const auto [ux, uy] = apply(upright, -cy + 1500, cx + 2000);
            const double bx = (uy - 2000) + 2000, by = -(ux - 1500) + 1500;
            const auto [tx, ty] = apply(turned, x, y);
            QVERIFY2(std::abs(tx - bx) < 1e-6 && std::abs(ty - by) < 1e-6,
                     qPrintable(QString("%1, %2 vs %3, %4").arg(tx).arg(ty).arg(bx).arg(by)));
        }
    }

    void mirrorTurnsHorizontalCorrection()
    {
        const Matrix3Of<double> mirrored =
            perspectiveTransform(perspective(0, 30, false, 0, true), 600, 400, 35).matrix;
        const Matrix3Of<double> plain =
            perspectiveTransform(perspective(0, 30, false, 0, false), 600, 400, 35).matrix;
        for (const auto &[x, y] : {std::pair(10.0, 20.0), {590.0, 390.0}, {300.0, 17.0}}) {
            const auto [mx, my] = apply(mirrored, x, y);
            // Mirroring the input, mapping and mirroring the result must equal the mirrored
            // transform: x = 10 is looked up at 590, and the answer px is compared as 600 - px.
            const auto [px, py] = apply(plain, 600 - x, y);
            QVERIFY(std::abs(mx - (600 - px)) < 1e-9 && std::abs(my - py) < 1e-9);
        }
        // And the correction does act: the mirror is not a no-op.
        QVERIFY(std::abs(apply(mirrored, 10, 20).first - apply(plain, 10, 20).first) > 1);
    }

    void halfPixelShiftSamples()
    {
        // A ramp is reproduced exactly; a step is held within its neighbours.
        Picture ramp(12, 4), step(12, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x) {
                ramp.set(x, y, 0.1f * x);
                step.set(x, y, x >= 5 ? 1.0f : 0.0f);
            }
        const auto r = warpPerspective(shift(0.5, 0), ramp.data(), 12, 4);
        const auto s = warpPerspective(shift(0.5, 0), step.data(), 12, 4);
        // Row 1 and columns 1 to 9 keep all 4 x 4 neighbours inside the 12 x 4 picture: x = 9 uses
        // columns 8 to 11. At x = 0 or x = 10 one of them would lie past the edge and the ramp
        // would no longer be exact.
        for (int x = 1; x < 10; ++x)
            QVERIFY(std::abs(r[std::size_t(12 + x) * 4] - 0.1f * (x + 0.5f)) < 1e-6f);
        QCOMPARE(s[std::size_t(12 + 3) * 4], 0.0f); // -1/16 without the hold
        QCOMPARE(s[std::size_t(12 + 4) * 4], 0.5f);
        QCOMPARE(s[std::size_t(12 + 5) * 4], 1.0f); // 17/16 without the hold
    }

    void edgesAndAlpha()
    {
        Picture grey(8, 6, 0.7f);
        for (int i = 0; i < 8 * 6; ++i)
            grey.rgba[std::size_t(i) * 4 + 3] = 0.2f;
        // sx between W-1 and W is still interpolated; at W it is outside.
        const auto inside = warpPerspective(shift(0.6, 0), grey.data(), 8, 6);
        // The last column is 7, so it reads 7.6 under the first shift and exactly 8, the width,
        // under this one. The source alpha of 0.2 must not show in either: pixels inside and
        // outside are both opaque.
        const auto outside = warpPerspective(shift(1.0, 0), grey.data(), 8, 6);
        const float *lastInside = inside.data() + std::size_t(7) * 4;
        const float *lastOutside = outside.data() + std::size_t(7) * 4;
        QCOMPARE(lastInside[0], 0.7f);
        QCOMPARE(lastInside[3], 1.0f);
        QCOMPARE(lastOutside[0], 0.0f);
        QCOMPARE(lastOutside[3], 1.0f);
        const auto gone = warpPerspective(shift(1000, 0), grey.data(), 8, 6);
        for (std::size_t i = 0; i < gone.size(); ++i)
            QCOMPARE(gone[i], i % 4 == 3 ? 1.0f : 0.0f);
    }

    // Converging uprights drawn through the inverse tilt stand straight again.
    void keystoneStraightened()
    {
        const int w = 400, h = 300;
        const double a = focalPixels(std::hypot(w, h), 50);
        // The tilt leads from the picture to the corrected frame, in coordinates centred on the
        // picture. Its inverse therefore puts straight uprights where the tilted camera would have
        // seen them, and the half sizes added below move them to pixel coordinates.
        const Matrix3Of<double> back = invert(tiltHomography(20, 0, a));
        Picture picture(w, h, 0.1f);
        for (double x : {-150.0, -60.0, 60.0, 150.0}) {
            const auto [x0, y0] = apply(back, x, -170);
            const auto [x1, y1] = apply(back, x, 170);
            testpictures::drawLine(picture, x0 + w / 2.0, y0 + h / 2.0, x1 + w / 2.0, y1 + h / 2.0, 1.5,
                                   0.9f);
        }
        const auto out =
            warpPerspective(perspectiveTransform(perspective(20, 0), w, h, 50), picture.data(), w, h);
        // The line near x = +150 from the centre: its column at the top and bottom.
        const auto centreOfLine = [&](int row) {
            // Takes the brightness-weighted mean column, with the 0.1 background removed so that
            // only the line counts. The window 300 to 389 holds the line expected at 150 + 200 =
            // 350 and leaves out its neighbour near 260. If the line were missing, 0 / 0 would
            // give NaN and the checks below would fail.
            double sum = 0, weight = 0;
            for (int x = 300; x < 390; ++x) {
                const double v = std::max(0.0f, out[(std::size_t(row) * w + x) * 4] - 0.1f);
                sum += v * (x + 0.5);
                weight += v;
            }
            return sum / weight;
        };
        const double top = centreOfLine(20), bottom = centreOfLine(280);
        QVERIFY2(std::abs(top - bottom) < 0.3, qPrintable(QString("%1 vs %2").arg(top).arg(bottom)));
        QVERIFY(std::abs(top - 350) < 0.5);
    }

    void rowsMatchWholeWarp()
    {
        const Picture picture = texture(64, 48);
        const Homography h = perspectiveTransform(perspective(35, -20, true), 64, 48, 24);
        const auto whole = warpPerspective(h, picture.data(), 64, 48);
        int calls = 0;
        const PixelFetch fetch = [&](int x, int y, float *rgba) {
            ++calls;
            // A failure here returns from the callback only: the copy is skipped, so no pixel
            // outside the picture is read, and the test is still marked as failed.
            QVERIFY(x >= 0 && x < 64 && y >= 0 && y < 48);
            std::memcpy(rgba, picture.rgba.data() + (std::size_t(y) * 64 + x) * 4, 4 * sizeof(float));
        };
        // Filled with -1, a value the warp of this picture cannot give, so a pixel left unwritten
        // shows up in the comparison.
        std::vector<float> row(std::size_t(50) * 4, -1.0f);
        // Asks for 50 pixels of row 30 from column 7, that is columns 7 to 56, and compares them
        // with the same stretch of the whole warp. Each pixel may fetch at most its 4 x 4
        // neighbours, hence the limit of 800 calls; an empty run must fetch nothing.
        warpPerspectiveRows(h, 7, 30, 50, row.data(), 64, 48, fetch);
        QVERIFY(std::memcmp(row.data(), whole.data() + (std::size_t(30) * 64 + 7) * 4, row.size() * 4) == 0);
        QVERIFY(calls <= 50 * 16 && calls > 0);
        calls = 0;
        warpPerspectiveRows(h, 0, 0, 0, row.data(), 64, 48, fetch);
        QCOMPARE(calls, 0);
    }

    void sameBitsOnOneAndManyThreads()
    {
        const Picture picture = texture(257, 131);
        const Homography h = perspectiveTransform(perspective(-40, 25, true, 1, true), 257, 131, 0);
        workers::setPoolSize(1);
        const auto one = warpPerspective(h, picture.data(), 257, 131);
        workers::setPoolSize(16);
        const auto many = warpPerspective(h, picture.data(), 257, 131);
        // The pool size outlives this call, so it is set back before the check, which would return
        // early on failure and leave 16 threads to the tests that follow.
        workers::setPoolSize(0);
        QVERIFY(sameBits(one, many));
    }

    // Corrections or transforms that are not numbers give black, never a wild read.
    void hostileValues_data()
    {
        QTest::addColumn<double>("vertical");
        QTest::addColumn<double>("horizontal");
        QTest::addColumn<double>("focal35");
        QTest::newRow("NaN vertical") << notANumber << 0.0 << 50.0;
        QTest::newRow("infinite horizontal") << 0.0 << infinity << 50.0;
        QTest::newRow("infinite focal length") << 30.0 << 0.0 << infinity;
        QTest::newRow("huge correction") << 1e300 << -1e300 << 50.0;
    }
    void hostileValues()
    {
        QFETCH(double, vertical);
        QFETCH(double, horizontal);
        QFETCH(double, focal35);
        const Picture picture = texture(40, 30);
        for (const bool constrain : {false, true}) {
            const Homography h =
                perspectiveTransform(perspective(vertical, horizontal, constrain), 40, 30, focal35);
            // Senseless corrections still count as corrections: the transform stays active and the
            // warp itself has to cope with whatever the matrix holds.
            QVERIFY(h.active);
            const auto out = warpPerspective(h, picture.data(), 40, 30);
            QCOMPARE(out.size(), std::size_t(40 * 30 * 4));
            // The noise lies within 0 to 1 and samples are held within their neighbours, so a
            // value outside that range, or one that is not finite, means the matrix leaked into
            // the pixels.
            for (std::size_t i = 0; i < out.size(); ++i)
                QVERIFY(std::isfinite(out[i]) && out[i] >= 0 && out[i] <= 1);
        }
        // An identity with only its first element broken: the source x is NaN for every pixel,
        // even at x = 0, because 0 times NaN is NaN.
        const Homography broken{true, {notANumber, 0, 0, 0, 1, 0, 0, 0, 1}};
        const auto out = warpPerspective(broken, picture.data(), 40, 30);
        QCOMPARE(out[0], 0.0f);
        QCOMPARE(out[3], 1.0f);
        QVERIFY(warpPerspective(broken, picture.data(), 0, 30).empty());
    }
};

// Runs on a QCoreApplication without a display, which is enough as the pictures are plain arrays
// of floats.
QTEST_GUILESS_MAIN(TestPerspective)
#include "tst_perspective.moc"
