// Oklab against its published reference values, the box blur, and the colour
// step's infrared, channel mixer and colour contrast, with hostile values.
#include "ColourScene.h"
#include "ops/colour/BoxBlur.h"
#include "ops/colour/ColourStep.h"
#include "ops/colour/Oklab.h"

#include <QtTest>

#include "NonFinite.h"
#include <limits>

namespace {

// Linear BT.2020 to CIE XYZ (D65), rows.
void toXYZ(const float rgb[3], double xyz[3])
{
    // The rows are X, Y and Z. The Y row sums to 1, so rgb (1, 1, 1) gives about (0.9505, 1,
    // 1.0891), the white row of the reference table.
    const double m[3][3] = {
        {0.636958, 0.1446169, 0.168881}, {0.2627002, 0.6779981, 0.0593017}, {0.0, 0.0280727, 1.0609851}};
    for (int i = 0; i < 3; ++i)
        xyz[i] = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
}

// One RGBA pixel. Its alpha of 0.25 is unlike the other inputs, so a step that writes the fourth
// channel shows up.
std::vector<float> pixel(float r, float g, float b)
{
    return {r, g, b, 0.25f};
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs first and fills the rows
// for the slot of the same name, which then runs once per row.
class ColourStepTest : public QObject {
    Q_OBJECT

private slots:
    // The published table: XYZ (D65) and its Oklab values to three places.
    void oklabReference_data()
    {
        QTest::addColumn<QList<double>>("xyz");
        QTest::addColumn<QList<double>>("lab");
        QTest::newRow("white") << QList<double>{0.950, 1.000, 1.089} << QList<double>{1.000, 0.000, 0.000};
        // The three unit rows lie outside BT.2020, so their linear values have negative channels.
        // They come back only if the conversion leaves those unclamped.
        QTest::newRow("X") << QList<double>{1.000, 0.000, 0.000} << QList<double>{0.450, 1.236, -0.019};
        QTest::newRow("Y") << QList<double>{0.000, 1.000, 0.000} << QList<double>{0.922, -0.671, 0.263};
        QTest::newRow("Z") << QList<double>{0.000, 0.000, 1.000} << QList<double>{0.153, -1.415, -0.449};
    }
    void oklabReference()
    {
        QFETCH(QList<double>, xyz);
        QFETCH(QList<double>, lab);
        float rgb[3];
        // Runs from Lab to XYZ, so this checks oklabToRec2020 alone. The round trip in the next
        // test ties rec2020ToOklab to it.
        oklabToRec2020(float(lab[0]), float(lab[1]), float(lab[2]), rgb[0], rgb[1], rgb[2]);
        double back[3];
        toXYZ(rgb, back);
        // Half a unit in the third place of L, a and b moves XYZ by up to
        // about 0.004 at these values.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::fabs(back[i] - xyz[i]) < 0.005,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(back[0]).arg(back[1]).arg(back[2])));
    }

    void oklabWhiteAndRoundTrip()
    {
        float L, a, b;
        rec2020ToOklab(1, 1, 1, L, a, b);
        QVERIFY(std::fabs(L - 1) < 5e-4f && std::fabs(a) < 5e-4f &&
                std::fabs(b) < 5e-4f); // the table's rounding
        // 36 colours, with black and pure primaries among them, where one or more channels are
        // exactly 0.
        for (float r : {0.0f, 0.03f, 0.4f, 1.0f})
            for (float g : {0.0f, 0.2f, 0.9f})
                for (float bl : {0.0f, 0.05f, 0.7f}) {
                    float back[3];
                    rec2020ToOklab(r, g, bl, L, a, b);
                    oklabToRec2020(L, a, b, back[0], back[1], back[2]);
                    QVERIFY(std::fabs(back[0] - r) < 2e-5f && std::fabs(back[1] - g) < 2e-5f &&
                            std::fabs(back[2] - bl) < 2e-5f);
                }
        rec2020ToOklab(kNan, -kInf, kInf, L, a, b); // all count as 0: black
        QVERIFY(L == 0 && a == 0 && b == 0);
    }

    void boxBlurs()
    {
        // Against the clipped window mean, computed directly.
        const int w = 13, h = 7, r = 2;
        std::vector<float> plane(w * h);
        // 37 leaves 4 modulo 11, so the samples run 0, 4, 8, 1, 5 and so on. Neighbours differ
        // everywhere, and a window off by one sample gives another mean.
        for (int i = 0; i < w * h; ++i)
            plane[std::size_t(i)] = float((i * 37) % 11);
        // boxBlur works in place, so plane stays as the source for the direct means.
        std::vector<float> blurred = plane;
        boxBlur(blurred, w, h, r);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double sum = 0;
                int count = 0;
                // The window is cut at the borders and divided by what is left: 9 samples at a
                // corner, 25 in the middle. Dividing by 25 throughout would darken the edges.
                for (int v = std::max(0, y - r); v <= std::min(h - 1, y + r); ++v)
                    for (int u = std::max(0, x - r); u <= std::min(w - 1, x + r); ++u)
                        sum += plane[std::size_t(v * w + u)], ++count;
                QVERIFY(std::fabs(blurred[std::size_t(y * w + x)] - sum / count) < 1e-5);
            }
        // A radius beyond both sides gives the mean everywhere.
        blurred = plane;
        boxBlur(blurred, w, h, 50);
        double mean = 0;
        for (float v : plane)
            mean += v;
        mean /= plane.size();
        for (float v : blurred)
            QVERIFY(std::fabs(v - mean) < 1e-5);
    }

    void infrared_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("strength");
        QTest::newRow("yellow 12") << 12 << 1.0f;
        QTest::newRow("orange 21") << 21 << 0.55f;
        QTest::newRow("red 25") << 25 << 0.2f;
        // A mode that is neither 0 nor one of the three above acts at full strength, like 12.
        QTest::newRow("any other mode") << 7 << 1.0f;
    }
    void infrared()
    {
        QFETCH(int, mode);
        QFETCH(float, strength);
        std::vector<float> p = pixel(0.3f, -0.2f, 0.5f); // green counts as 0
        applyInfrared(mode, p.data(), 1, 1, 1);
        QCOMPARE(p[1], 0.3f); // red prints as green
        // Expected blue is (1 - strength) * (0.09 + 0.05): 0 for mode 12, 0.063 for 21 and 0.112
        // for 25.
        QVERIFY(std::fabs(p[2] - (1 - strength) * (0.3f * 0.3f + 0.1f * 0.5f)) < 1e-6f);
        QCOMPARE(p[3], 0.25f);
        // A grey pixel has no foliage: IR = (0.08 + 0.95) R / 1.03 = R.
        p = pixel(0.4f, 0.4f, 0.4f);
        applyInfrared(mode, p.data(), 1, 1, 1);
        QVERIFY(std::fabs(p[0] - 0.4f) < 1e-6f);
    }

    void infraredOffKeepsEverything()
    {
        // A negative and a NaN channel would both change under even a plain clamp, so mode 0 has
        // to leave before touching pixels.
        std::vector<float> p = pixel(-0.3f, kNan, 2);
        applyInfrared(0, p.data(), 1, 1, 1);
        QCOMPARE(p[0], -0.3f);
        QVERIFY(std::isnan(p[1]));
    }

    void channelMixer()
    {
        std::vector<float> p = pixel(-0.3f, 0.5f, 0.2f);
        // Coefficients are percentages, three per output channel in the order red, green, blue.
        applyChannelMixer({100, 0, 0, 0, 100, 0, 0, 0, 100}, p.data(), 1, 1);
        QCOMPARE(p[0], -0.3f); // identity: untouched
        // As a float, 100.000001 rounds to exactly 100, so the identity check has to be made on
        // the doubles, before any narrowing.
        applyChannelMixer({100, 0, 0, 0, 100, 0, 0, 0, 100.000001}, p.data(), 1, 1);
        QCOMPARE(p[0], 0.0f); // any other: clamped to 0
        p = pixel(0.2f, 0.5f, 0.1f);
        // Red is 0.1 + 0.25 = 0.35 and green is twice blue, 0.2. Blue would be -0.2 and is clamped
        // to 0.
        applyChannelMixer({50, 50, 0, 0, 0, 200, -100, 0, 0}, p.data(), 1, 1);
        QCOMPARE(p[0], 0.5f * 0.2f + 0.5f * 0.5f);
        QCOMPARE(p[1], 2.0f * 0.1f);
        QCOMPARE(p[2], 0.0f);
        QCOMPARE(p[3], 0.25f);
    }

    void colourContrast()
    {
        const int w = 64, h = 48;
        const std::vector<float> picture = colourtest::scene(w, h);
        std::vector<float> a = picture, b = picture;
        // Amounts beyond 100 act as 100, so both copies must agree bit for bit.
        applyColorContrast(150, a.data(), w, h, 4000);
        applyColorContrast(100, b.data(), w, h, 4000);
        QVERIFY(a == b);
        // a already carries the +100 pass. c is therefore built with +100 and then -100, and
        // equality shows that -1e300 acts as -100.
        applyColorContrast(-1e300, a.data(), w, h, 4000);
        b = picture;
        applyColorContrast(-100, b.data(), w, h, 4000);
        std::vector<float> c = picture;
        applyColorContrast(100, c.data(), w, h, 4000);
        applyColorContrast(-100, c.data(), w, h, 4000);
        QVERIFY(a == c);

        // Dark pixels (Oklab L at most 0.18) keep their colour; the rest gain chroma.
        std::vector<float> two = {0.004f, 0.002f, 0.001f, 1, 0.5f, 0.3f, 0.2f, 1};
        const std::vector<float> before = two;
        // The first pixel has a luminance near 0.0025, whose cube root is about 0.135, below the
        // 0.18 limit. The second lies well above it.
        applyColorContrast(60, two.data(), 2, 1, 2);
        for (int c2 = 0; c2 < 3; ++c2)
            QVERIFY(std::fabs(two[std::size_t(c2)] - before[std::size_t(c2)]) < 1e-6f);
        // Red minus blue stands in for chroma; it starts at 0.3 and must grow.
        QVERIFY(two[4] - two[6] > before[4] - before[6]);
        QCOMPARE(two[7], 1.0f);
    }

    void anyWorkerCount()
    {
        // 97 rows, a prime, cannot be shared out equally among several workers, so uneven bands
        // are covered too.
        const std::vector<float> picture = colourtest::scene(301, 97);
        QVERIFY(colourtest::sameWithAnyWorkers(
            picture, [](std::vector<float> &p) { applyInfrared(21, p.data(), 301, 97, 6000); }));
        // Each row sums to 100, so greys keep their value, but the matrix is not the identity and
        // the pixels really are computed.
        QVERIFY(colourtest::sameWithAnyWorkers(picture, [](std::vector<float> &p) {
            applyChannelMixer({90, 10, 0, 5, 95, 0, 0, -10, 110}, p.data(), 301, 97);
        }));
        QVERIFY(colourtest::sameWithAnyWorkers(
            picture, [](std::vector<float> &p) { applyColorContrast(70, p.data(), 301, 97, 6000); }));
    }

    // Not-a-number and infinite pixels, huge long sides and tiny pictures:
    // nothing breaks, written channels stay at least 0.
    void hostileValues()
    {
        for (const auto &[w, h] : {std::pair{1, 1}, std::pair{1, 9}, std::pair{7, 1}, std::pair{3, 2}}) {
            std::vector<float> p(std::size_t(w * h) * 4, 0.3f);
            // The last index is the blue of the last pixel. In the 1 x 1 picture all three bad
            // values meet in one pixel.
            p[0] = kNan, p[1] = kInf, p[std::size_t(w * h * 4 - 2)] = -kInf;
            applyInfrared(25, p.data(), w, h, std::numeric_limits<int>::max());
            applyColorContrast(40, p.data(), w, h, std::numeric_limits<int>::max());
            applyColorContrast(std::numeric_limits<double>::quiet_NaN(), p.data(), w, h, -5);
            applyChannelMixer({1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), 0, 100, 0, 0, 0, 100},
                              p.data(), w, h);
            // Every fourth value is alpha, which is left out of the check.
            for (std::size_t i = 0; i < p.size(); ++i)
                if (i % 4 != 3)
                    QVERIFY(!(p[i] < 0));
        }
        // A null picture or a zero width must return before any pixel is read; reaching the end of
        // the slot is the check.
        applyInfrared(12, nullptr, 5, 5, 5);
        applyColorContrast(50, nullptr, 0, 5, 5);
    }
};

// No application object is made, as these tests work on plain float buffers. The moc include below
// is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_APPLESS_MAIN(ColourStepTest)
#include "tst_colour_step.moc"
