// The pixel probe's code values and the automatic exposure from a metered
// highlight.
#include "ClipFixtures.h"

#include "motion/ClipMetering.h"
#include "motion/MotionLook.h"
#include "motion/VideoColour.h"
#include "motion/VideoFrame.h"

#include <QtTest>

#include <cmath>

namespace {

// Checks the 10-bit R'G'B' codes read from a single pixel, the highlight metered from a clip, and
// the exposure derived from such a highlight. The probe tests build small frames with flatFrame,
// take the coefficients for them from ycbcrCoefficients and hand both to probePixel. The metering
// test reads prepared clips instead, and the exposure test needs no picture at all. The 5×3 frame
// has odd sides on purpose, so that subsampled chroma has to round up.
VideoFrame flatFrame(int bitDepth, bool fullRange, int layout, int y, int chroma)
{
    VideoFrame f;
    f.width = 5;
    f.height = 3;
    f.chromaLayout = layout;
    // Layout 2 keeps chroma at full size; the others halve the width of 5 to 3, and layout 0 also
    // halves the height of 3 to 2.
    f.chromaWidth = layout == 2 ? 5 : 3;
    f.chromaHeight = layout == 0 ? 2 : 3;
    f.bitDepth = bitDepth;
    f.fullRange = fullRange;
    f.matrix = "BT.709";
    f.y.assign(15, std::uint16_t(y));
    f.cb.assign(std::size_t(f.chromaWidth * f.chromaHeight), std::uint16_t(chroma));
    f.cr = f.cb;
    return f;
}

} // namespace

class TestPixelProbe : public QObject {
    Q_OBJECT

private slots:
    void neutralCodes_data()
    {
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<bool>("fullRange");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("chroma");
        QTest::addColumn<double>("code");
        QTest::newRow("10-bit video white") << 10 << false << 940 << 512 << 940.0;
        // For a neutral pixel the range flag does not change the result: code 940 stays 940 in
        // both rows.
        QTest::newRow("10-bit full, same codes") << 10 << true << 940 << 512 << 940.0;
        // Other bit depths are brought to the 10-bit scale: 235 * 4 = 940.
        QTest::newRow("8-bit video white") << 8 << false << 235 << 128 << 940.0;
        QTest::newRow("8-bit full black") << 8 << true << 0 << 128 << 0.0;
        QTest::newRow("12-bit video, divided by 4") << 12 << false << 4 * 502 << 2048 << 502.0;
    }
    void neutralCodes()
    {
        QFETCH(int, bitDepth);
        QFETCH(bool, fullRange);
        QFETCH(int, y);
        QFETCH(int, chroma);
        QFETCH(double, code);
        const VideoFrame f = flatFrame(bitDepth, fullRange, 0, y, chroma);
        // Pixel (4, 2) is the last one of the frame and uses the last chroma sample, at column 2
        // and row 1.
        const PixelCodes p = probePixel(f, ycbcrCoefficients(f, 0, 0, 0), 4, 2);
        QVERIFY(p.inside);
        QVERIFY(std::abs(p.r - code) < 1e-9 && std::abs(p.g - code) < 1e-9 && std::abs(p.b - code) < 1e-9);
    }

    void colourAndChromaSample()
    {
        // BT.709 full range: a red-leaning chroma sample at column 1 of a
        // 4:2:0 frame serves luma columns 2 and 3, row 1 of the chroma serves rows 2 and 3.
        VideoFrame f = flatFrame(10, true, 0, 400, 512);
        // A fourth row needs 4 * 5 = 20 luma samples, while the two chroma rows still suffice.
        f.height = 4;
        f.y.assign(20, 400);
        // Index 4 is row 1, column 1 of the three-wide plane. 612 lies 100 above the neutral 512.
        f.cr[std::size_t(1 * 3 + 1)] = 612;
        const FrameCoding c = ycbcrCoefficients(f, 0, 0, 0);
        const PixelCodes hit = probePixel(f, c, 3, 2);
        const double crp = 100.0 / 1023.0, yp = 400.0 / 1023.0;
        // Red comes to 400 + 1.5748 * 100 = 557.48, and green to about 353.19. Blue stays at 400
        // because Cb is neutral.
        QVERIFY(std::abs(hit.r - 1023 * (yp + 2 * (1 - 0.2126) * crp)) < 1e-9);
        QVERIFY(std::abs(hit.b - 400) < 1e-9);
        QVERIFY(std::abs(hit.g - 1023 * (yp - 0.2126 * (yp + 2 * (1 - 0.2126) * crp) - 0.0722 * yp) /
                                     (1 - 0.2126 - 0.0722)) < 1e-9);
        // Luma column 1 belongs to chroma column 0, which is still neutral, so the tint must not
        // spread there.
        QCOMPARE(probePixel(f, c, 1, 2).r, 400.0);
    }

    void outside()
    {
        const VideoFrame f = flatFrame(10, false, 2, 500, 512);
        const FrameCoding c = ycbcrCoefficients(f, 0, 0, 0);
        // Column 5 and row 3 are the first past the edge, as counting starts at 0.
        QVERIFY(!probePixel(f, c, 5, 0).inside);
        QVERIFY(!probePixel(f, c, 0, -1).inside);
        QVERIFY(!probePixel(f, c, 0, 3).inside);
        QVERIFY(probePixel(f, c, 4, 2).inside);
        VideoFrame cut = f;
        // With three luma samples left, pixel (4, 2) would need index 14. The probe must report it
        // as outside instead of reading past the end.
        cut.y.resize(3);
        QVERIFY(!probePixel(cut, c, 4, 2).inside);
    }

    // The highlight is the 98th percentile of the grid's luminances: a bright
    // last grid row (5 % of the points) counts, bright rows between the
    // grid's rows do not, bright grid columns are all the grid reads.
    void metersTheGridsPoints_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bright");
        QTest::newRow("last grid row") << "meter_lastrow.mkv" << true;
        QTest::newRow("rows off the grid") << "meter_evenrows.mkv" << false;
        QTest::newRow("grid columns") << "meter_oddcolumns.mkv" << true;
    }
    void metersTheGridsPoints()
    {
        QFETCH(QString, name);
        QFETCH(bool, bright);
        const std::optional<double> highlight =
            meterClip(clipfixtures::clip(name.toUtf8().constData()), LevelsFromFile, MatrixBT2020, 0, 3);
        // An empty result must stop the test here, before the value is read below.
        QVERIFY(highlight);
        // Neutral chroma: R'G'B' equal the Y' code, and the luminance weights sum to 1.
        const double code = bright ? 800 : 300;
        const double expected = video::codeValuesToLinear(0, {code, code, code}, false)[0];
        QVERIFY2(std::abs(*highlight - expected) < 1e-9 * expected, qPrintable(QString::number(*highlight)));
    }

    void exposure()
    {
        const double range = 7.5;
        // The highlight that needs no correction lies half a stop below the range: 0.18 * 2^7 =
        // 23.04 for a range of 7.5.
        const double top = 0.18 * std::exp2(range - 0.5);
        QVERIFY(std::abs(autoExposureEV(top, range)) < 1e-12);
        // One stop too bright lowers the exposure by 0.7, not by a full stop.
        QVERIFY(std::abs(autoExposureEV(2 * top, range) + 0.7) < 1e-12);
        // Four stops over would give -2.8, but the correction ends at -2.
        QCOMPARE(autoExposureEV(16 * top, range), -2.0);
        // A highlight below the top is left alone, so the exposure is not raised.
        QCOMPARE(autoExposureEV(top / 8, range), 0.0);
        QCOMPARE(autoExposureEV(0, range), 0.0);
        // A zero or NaN highlight and an infinite range all give 0, so no NaN or infinity reaches
        // the look.
        QCOMPARE(autoExposureEV(std::nan(""), range), 0.0);
        QCOMPARE(autoExposureEV(1.0, std::numeric_limits<double>::infinity()), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestPixelProbe)
#include "tst_pixel_probe.moc"
