// Grey previews and the whole-pixel alignment of bracket frames on synthetic
// brackets with known shifts.

#include "HdrFixtures.h"
#include "ops/hdr/BracketAlign.h"
#include "ops/hdr/PlaneHelpers.h"

#include <QtTest>

using hdrfixtures::frame;

namespace {

std::vector<float> greyOf(const hdr::HdrFrame &f)
{
    int w = 0, h = 0;
    return hdr::hdrPreview(f, std::max(f.width, f.height), w, h);
}

} // namespace

class HdrAlignTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { workers::setPoolSize(0); }

    void previewIsBlockMeans()
    {
        // 7 x 4, target 3: factor ceil(7 / 3) = 3, preview 2 x 1; column 6 and
        // the last row are not used.
        hdr::HdrFrame f = hdrfixtures::uniform(7, 4, 0, 0, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x)
                f.rgb[std::size_t(y * 7 + x) * 3 + 1] = float(x + 10 * y); // green only
        int w = 0, h = 0;
        const std::vector<float> p = hdr::hdrPreview(f, 3, w, h);
        QCOMPARE(w, 2);
        QCOMPARE(h, 1);
        // Block means of x + 10 y over x 0..2, y 0..2 and x 3..5, y 0..2.
        QVERIFY(std::fabs(p[0] - 0.678f * 11.0f) < 1e-5f);
        QVERIFY(std::fabs(p[1] - 0.678f * 14.0f) < 1e-5f);

        // Target at least the longer side: factor 1, the grey picture itself.
        const std::vector<float> full = hdr::hdrPreview(f, 7, w, h);
        QCOMPARE(w, 7);
        QCOMPARE(h, 4);
        QCOMPARE(full[std::size_t(3 * 7 + 5)], 0.678f * 35.0f);
    }

    // A side shorter than the factor: the blocks are cut at the picture's edge
    // instead of reading past it.
    void previewOfAnExtremeAspect()
    {
        hdr::HdrFrame f = hdrfixtures::uniform(2, 3000, 0.5f, 0.5f, 0.5f);
        for (int y = 0; y < 3000; ++y)
            f.rgb[std::size_t(y * 2) * 3] = y < 1500 ? 1.0f : 0.0f;
        int w = 0, h = 0;
        const std::vector<float> p = hdr::hdrPreview(f, 100, w, h);
        QCOMPARE(w, 1);
        QCOMPARE(h, 100);
        const float top = (0.2627f * 1.0f + 0.678f * 0.5f + 0.0593f * 0.5f + 0.5f) / 2; // two columns
        QVERIFY(std::fabs(p[0] - top) < 1e-5f);
        QVERIFY(std::fabs(p[99] - (0.678f * 0.5f + 0.0593f * 0.5f + 0.5f) / 2) < 1e-5f);
    }

    void halvingRepeatsAnOddEdge()
    {
        const std::vector<float> grey{1, 2, 3, 4, 5, 6}; // 3 x 2
        int w = 0, h = 0;
        const std::vector<float> half = hdr::halveGrey(grey, 3, 2, w, h);
        QCOMPARE(w, 1);
        QCOMPARE(h, 1);
        QCOMPARE(half[0], 0.25f * (1 + 2 + 4 + 5));
        const std::vector<float> line = hdr::halveGrey({1, 3, 8}, 3, 1, w, h);
        QCOMPARE(h, 1);
        QCOMPARE(line[0], 0.25f * (1 + 3 + 1 + 3));
    }

    void thresholdBitmapAroundTheMedian()
    {
        // Encoded values v^(1/2.2); the median of every third one decides.
        const std::vector<float> grey{0.0f, 0.18f, 0.18f, 0.5f, 0.181f, 0.18f, 1.0f, 0.18f, 0.18f};
        const hdr::ThresholdBitmap b = hdr::makeThresholdBitmap(grey, 3, 3);
        // Elements 0, 3, 6: 0, 0.5 and 1, so the median is 0.5^(1/2.2).
        const std::vector<std::uint8_t> bits{0, 0, 0, 0, 0, 0, 1, 0, 0};
        const std::vector<std::uint8_t> valid{1, 1, 1, 0, 1, 1, 1, 1, 1};
        QVERIFY(b.bits == bits);
        QVERIFY(b.valid == valid);
    }

    void shiftOfASyntheticBracket_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<double>("ev");
        QTest::addColumn<int>("threads");
        QTest::newRow("same frame") << 0 << 0 << 0.0 << 1;
        QTest::newRow("(5, -3), one stop brighter") << 5 << -3 << 1.0 << 1;
        QTest::newRow("(5, -3), 16 workers") << 5 << -3 << 1.0 << 16;
        QTest::newRow("(-7, 4), two stops darker") << -7 << 4 << -2.0 << 1;
    }
    void shiftOfASyntheticBracket()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(double, ev);
        QFETCH(int, threads);
        workers::setPoolSize(threads);
        const int w = 320, h = 240;
        const hdr::HdrFrame ref = frame(w, h, 0, 0, 0, 0.004f, 1);
        // A patch that moves between the frames, as a passer-by would.
        const hdr::HdrFrame f = frame(w, h, ev, dx, dy, 0.004f, 2, {40, 30, 24, 0.4f});
        int sx = 99, sy = 99;
        hdr::findFrameShift(greyOf(ref), greyOf(f), w, h, sx, sy);
        // The coarse search lands within the refinement's reach (a noisy dark
        // frame may miss by a pixel), and the refinement finds the shift.
        QVERIFY2(std::abs(sx - dx) <= 1 && std::abs(sy - dy) <= 1,
                 qPrintable(QString("%1 %2").arg(sx).arg(sy)));
        hdr::refineFrameShift(ref, f, sx, sy, 2);
        QCOMPARE(sx, dx);
        QCOMPARE(sy, dy);
    }

    void refinementCorrectsACoarseShift()
    {
        const int w = 200, h = 160;
        const hdr::HdrFrame ref = frame(w, h, 0, 0, 0);
        const hdr::HdrFrame f = frame(w, h, 0, 5, -3);
        int dx = 3, dy = -1; // two pixels off each way: the window's reach
        hdr::refineFrameShift(ref, f, dx, dy, 2);
        QCOMPARE(dx, 5);
        QCOMPARE(dy, -3);
    }

    void refinementNeedsAPatch()
    {
        // 100 x 100, window 2, coarse shift 20: the patch side 100 - 44 - 4 is
        // below 64.
        const hdr::HdrFrame ref = frame(100, 100, 0, 0, 0);
        const hdr::HdrFrame f = frame(100, 100, 0, 21, 0);
        int dx = 20, dy = 0;
        hdr::refineFrameShift(ref, f, dx, dy, 2);
        QCOMPARE(dx, 20);
        QCOMPARE(dy, 0);
        dx = 20;
        hdr::refineFrameShift(ref, f, dx, dy, 0);
        QCOMPARE(dx, 20);
    }

    // Without usable detail every candidate ties: the frame stays where it is
    // rather than running off to the first candidate of every level.
    void featurelessFrameKeepsItsPlace_data()
    {
        QTest::addColumn<float>("level");
        QTest::newRow("near black") << 0.0005f;
        QTest::newRow("uniform grey") << 0.18f;
    }
    void featurelessFrameKeepsItsPlace()
    {
        QFETCH(float, level);
        const int w = 300, h = 200;
        const hdr::HdrFrame ref = frame(w, h, 0, 0, 0);
        const hdr::HdrFrame dark = hdrfixtures::uniform(w, h, level, level, level);
        int dx = 1, dy = 1;
        hdr::findFrameShift(greyOf(ref), greyOf(dark), w, h, dx, dy);
        QCOMPARE(dx, 0);
        QCOMPARE(dy, 0);
        hdr::refineFrameShift(ref, dark, dx, dy, 2);
        QCOMPARE(dx, 0);
        QCOMPARE(dy, 0);
    }

    void oneByOneFrames()
    {
        const hdr::HdrFrame ref = hdrfixtures::uniform(1, 1, 0.2f, 0.3f, 0.1f);
        const hdr::HdrFrame f = hdrfixtures::uniform(1, 1, 0.4f, 0.6f, 0.2f);
        int w = 0, h = 0;
        const std::vector<float> p = hdr::hdrPreview(f, 1200, w, h);
        QCOMPARE(w, 1);
        QCOMPARE(h, 1);
        int dx = 7, dy = 7;
        hdr::findFrameShift(greyOf(ref), p, 1, 1, dx, dy);
        QCOMPARE(dx, 0);
        QCOMPARE(dy, 0);
        hdr::refineFrameShift(ref, f, dx, dy, 2);
        QCOMPARE(dx, 0);
        QCOMPARE(dy, 0);
    }

    // Previews whose shorter side is below 65 have one level: the search moves
    // at most one pixel.
    void smallPreviewMovesOnePixelAtMost()
    {
        const int w = 120, h = 60;
        const hdr::HdrFrame ref = frame(w, h, 0, 0, 0);
        const hdr::HdrFrame f = frame(w, h, 0, 4, 0);
        int dx = 0, dy = 0;
        hdr::findFrameShift(greyOf(ref), greyOf(f), w, h, dx, dy);
        QVERIFY(std::abs(dx) <= 1 && std::abs(dy) <= 1);
    }
};

QTEST_MAIN(HdrAlignTest)
#include "tst_hdralign.moc"
