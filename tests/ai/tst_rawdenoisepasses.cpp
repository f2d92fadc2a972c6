// The finishing passes of the enhanced raw noise remover on small made-up
// pictures whose outcome is worked out by hand.

#include "ai/RawDenoiseLoops.h"
#include "ai/RawDenoisePasses.h"

#include <QTest>

#include <cmath>

using namespace rawdenoise;

namespace {

// W x H of one grey value, its measured planes all m, and its luminance.
struct Scene {
    // W and H must be even where setMeasured is used: planes holds four quarter pictures of W / 2
    // by H / 2 values, one after the other.
    int W, H;
    std::vector<float> rgb, planes, L;
    Scene(int w, int h, float value, float measured)
        : W(w), H(h), rgb(size_t(w) * h * 3, value), planes(size_t(w) * h, measured), L(size_t(w) * h, value)
    {
    }
    void setMeasured(int x, int y, float m)
    {
        // The parity of x and y picks the quarter, the halved coordinates the place in it. In a 64
        // x 64 scene, (5, 3) goes to quarter 3, row 1, column 2: 3 * 1024 + 32 + 2 = 3106.
        const size_t plane = size_t(W / 2) * (H / 2);
        planes[size_t((x % 2) + 2 * (y % 2)) * plane + size_t(y / 2) * (W / 2) + x / 2] = m;
    }
    void setPixel(int x, int y, float r, float g, float b)
    {
        // Keeps L in step with rgb but leaves planes alone, so a test can set the picture and its
        // measurement apart from each other.
        float *p = &rgb[(size_t(y) * W + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        L[size_t(y) * W + x] = luma(r, g, b);
    }
};

NoiseTable uniformTable(float sigma)
{
    // With one deviation for every colour and brightness, the expected results do not depend on
    // which bin a pixel falls into.
    NoiseTable t;
    for (auto &colour : t.sigma)
        colour.fill(sigma);
    return t;
}

} // namespace

class TestRawDenoisePasses : public QObject {
    Q_OBJECT

private slots:
    void noiseBins_data()
    {
        // The rows fit 24 times the square root of the value, rounded down and held to 0..23: 0.25
        // gives 12, 1/576 gives 1, and white would give 24 but stays at 23.
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("bin");
        QTest::newRow("black") << 0.0f << 0;
        QTest::newRow("negative") << -0.5f << 0;
        QTest::newRow("not a number") << std::nanf("") << 0;
        QTest::newRow("first step") << 1.0f / 576 << 1;
        QTest::newRow("a quarter") << 0.25f << 12;
        QTest::newRow("white") << 1.0f << 23;
        QTest::newRow("beyond white") << 40.0f << 23;
        QTest::newRow("infinite") << INFINITY << 23;
    }
    void noiseBins()
    {
        QFETCH(float, value);
        QFETCH(int, bin);
        QCOMPARE(noiseBin(value), bin);
    }

    void radii_data()
    {
        // The bias radius in these rows fits the longer side over 150, rounded, and not below 16:
        // 2474 gives 16.49 and so 16, 6000 gives 40. Width and height swap roles between rows to
        // show that the longer one counts.
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<float>("color");
        QTest::addColumn<int>("bias");
        QTest::addColumn<int>("colour");
        QTest::newRow("small") << 64 << 64 << 1.0f << 16 << 2;
        QTest::newRow("2474 long") << 2474 << 100 << 0.0f << 16 << 2;
        QTest::newRow("2475 long, 16.5 goes up") << 100 << 2475 << 0.0f << 17 << 2;
        QTest::newRow("6000 long, colour 0.25") << 6000 << 4000 << 0.25f << 40 << 6;
        QTest::newRow("6000 long, colour 1") << 6000 << 4000 << 1.0f << 40 << 16;
    }
    void radii()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(float, color);
        QFETCH(int, bias);
        QFETCH(int, colour);
        QCOMPARE(biasRadius(W, H), bias);
        QCOMPARE(colorRadius(W, H, color), colour);
    }

    void noiseMeasuredPerBrightness()
    {
        // Left half at 0.25 (bin 12) measured 0.01 off, right half at 0.64
        // (bin 19) 0.03 off: bins up to 12 take the left deviation, the rest
        // the right one, for every colour.
        Scene s(240, 240, 0, 0);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x) {
                // 0.64 falls into bin 19, as 24 * 0.8 = 19.2.
                const float e = x < 120 ? 0.25f : 0.64f;
                s.setPixel(x, y, e, e, e);
                s.setMeasured(x, y, e + ((x + y) % 2 ? 1 : -1) * (x < 120 ? 0.01f : 0.03f));
            }
        // Every absolute difference within a half is the same, so their median is exactly 0.01 or
        // 0.03; 1.4826 turns a median absolute deviation into a standard deviation for normal
        // noise. Only bins 12 and 19 hold samples: 13 to 18 are expected to take the value of 19,
        // although 13 lies nearer to 12.
        const NoiseTable t = measureNoise(s.rgb, s.planes, 240, 240);
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 24; ++b)
                QVERIFY2(
                    std::abs(t.sigma[size_t(c)][size_t(b)] - (b <= 12 ? 0.01f : 0.03f) * 1.4826f) < 1e-5f,
                    qPrintable(
                        QString("colour %1 bin %2: %3").arg(c).arg(b).arg(t.sigma[size_t(c)][size_t(b)])));
        // Near-clipped photosites take no part: a table of zeros.
        Scene clipped(240, 240, 0.5f, 0.99f);
        // The picture is 0.5 and the measurement 0.99, so counting these photosites would give a
        // large deviation instead of zeros.
        const NoiseTable none = measureNoise(clipped.rgb, clipped.planes, 240, 240);
        for (const auto &colour : none.sigma)
            QVERIFY(std::all_of(colour.begin(), colour.end(), [](float v) { return v == 0; }));
    }

    void biasPullsTowardsMeasurements_data()
    {
        QTest::addColumn<float>("measured");
        QTest::addColumn<float>("expected");
        // The gain is measured over picture: 0.33 / 0.3 = 1.1. The next two rows ask for 3 and
        // 0.033 and meet the limits, giving 0.3 * 1.5 = 0.45 and 0.3 * 0.5 = 0.15.
        QTest::newRow("10 % above") << 0.33f << 0.33f;
        QTest::newRow("gain held at 1.5") << 0.9f << 0.45f;
        QTest::newRow("gain held at 0.5") << 0.01f << 0.15f;
        QTest::newRow("clipped photosites ignored") << 0.985f << 0.3f;
    }
    void biasPullsTowardsMeasurements()
    {
        QFETCH(float, measured);
        QFETCH(float, expected);
        Scene s(96, 80, 0.3f, measured);
        correctBias(s.rgb, s.L, s.planes, s.W, s.H, uniformTable(0.01f));
        // Picture and measurement are both flat, so every pixel, borders included, must get the
        // same gain.
        for (size_t i = 0; i < s.rgb.size(); ++i)
            QVERIFY2(std::abs(s.rgb[i] - expected) < 1e-5f,
                     qPrintable(QString("value %1: %2").arg(i).arg(s.rgb[i])));
        QVERIFY(std::abs(s.L[0] - expected) < 1e-5f);
        // Without a noise measurement nothing counts.
        Scene quietScene(96, 80, 0.3f, measured);
        // A new scene is needed because the first call changed the other one in place. The check
        // after it is exact: the values must not move at all.
        correctBias(quietScene.rgb, quietScene.L, quietScene.planes, 96, 80, NoiseTable{});
        QVERIFY(std::all_of(quietScene.rgb.begin(), quietScene.rgb.end(), [](float v) { return v == 0.3f; }));
    }

    void detailGain_data()
    {
        // A 0.3 picture measured at 0.33 with a deviation of 0.01: rel = 0.1
        // and wt = 900 at every photosite, so t = 8100 and G = kappa / 90.
        QTest::addColumn<float>("strength");
        QTest::addColumn<float>("detail");
        QTest::addColumn<float>("grain");
        QTest::addColumn<float>("gain");
        // The photosites are 10 % brighter than the picture, yet with detail and grain at 0 none
        // of that may come back.
        QTest::newRow("nothing back") << 0.4f << 0.0f << 0.0f << 1.0f;
        // kappa 1.8: G = 0.02, shrunk mean 0.1 (1 - 0.04) = 0.096.
        QTest::newRow("full detail") << 0.4f << 1.0f << 0.0f << 1.096f;
        // kappa 6: G² = 0.00444, shrunk mean 0.05556; all noise let back.
        QTest::newRow("strength 0") << 0.0f << 0.0f << 0.0f << 1.04444f;
        // Shrinking 0.1 to 0.05556 holds back 0.04444. Strength 0 returns all of it, while full
        // grain at strength 0.4 returns half, 0.02222.
        QTest::newRow("half the grain") << 0.4f << 0.0f << 1.0f << 1.02222f;
    }
    void detailGain()
    {
        QFETCH(float, strength);
        QFETCH(float, detail);
        QFETCH(float, grain);
        QFETCH(float, gain);
        Scene s(80, 64, 0.3f, 0.33f);
        restoreDetail(s.rgb, s.L, s.planes, s.W, s.H, uniformTable(0.01f), strength, detail, grain);
        for (size_t i = 0; i < s.rgb.size(); ++i)
            QVERIFY2(std::abs(s.rgb[i] - 0.3f * gain) < 2e-5f,
                     qPrintable(QString("value %1: %2").arg(i).arg(s.rgb[i])));
    }

    void darkPixelsTurnGrey()
    {
        Scene s(64, 64, 0.3f, 0.3f);
        s.setPixel(5, 7, 8e-6f, 0, 0); // luminance 2e-6
        // Detail is asked for but the noise table is empty, so the change checked here comes from
        // the handling of very dark pixels: all three channels take the luminance 2e-6.
        restoreDetail(s.rgb, s.L, s.planes, s.W, s.H, NoiseTable{}, 0.5f, 0.6f, 0);
        const float *p = &s.rgb[(size_t(7) * 64 + 5) * 3];
        QCOMPARE(p[0], 2e-6f);
        QCOMPARE(p[1], 2e-6f);
        QCOMPARE(p[2], 2e-6f);
    }

    void shrinkWithoutNoiseRebuildsLuminance()
    {
        Scene s(90, 70, 0, 0);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 90; ++x)
                s.setPixel(x, y, 0.2f + 0.1f * std::sin(x * 0.7f), 0.3f + 0.2f * std::cos(y * 0.3f + x),
                           0.25f);
        // Copied first, as shrinkLuminance works in place. With no noise to remove, the luminance
        // must come back as it was and the colours with it.
        const std::vector<float> before = s.rgb;
        shrinkLuminance(s.rgb, s.L, s.W, s.H, NoiseTable{}, 1.0f, 1.0f);
        for (size_t i = 0; i < before.size(); ++i)
            QVERIFY2(std::abs(s.rgb[i] - before[i]) < 2e-6f, qPrintable(QString::number(i)));
    }

    void shrinkCleansNoisyLuminance()
    {
        Scene s(128, 128, 0, 0);
        uint32_t state = 99;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise
                // in every run. The top 24 bits fit a float exactly, so v lies between 0.29 and
                // 0.31.
                state = state * 1664525u + 1013904223u;
                const float v = 0.3f + 0.02f * (float(state >> 8) / 16777216.0f - 0.5f);
                s.setPixel(x, y, v, v, v);
            }
        // Standard deviation of the current s.L, captured by reference so that a later call sees
        // the cleaned values. The sums are in double because two nearly equal numbers of about
        // 0.09 are subtracted to leave about 0.00003.
        auto spread = [&] {
            double sum = 0, square = 0;
            for (float v : s.L) {
                sum += v;
                square += double(v) * v;
            }
            const double mean = sum / double(s.L.size());
            return std::sqrt(square / double(s.L.size()) - mean * mean);
        };
        const double before = spread();
        // Uniform noise of width 0.02 has a deviation of 0.0058.
        shrinkLuminance(s.rgb, s.L, s.W, s.H, uniformTable(0.0058f), 1.0f, 0.0f);
        QVERIFY2(spread() < 0.5 * before, qPrintable(QString("%1 from %2").arg(spread()).arg(before)));
    }

    void colourSmoothingKeepsLuminance()
    {
        // A grey field with a red-tinted blotch of the same luminance.
        Scene s(128, 96, 0.4f, 0.4f);
        for (int y = 40; y < 46; ++y)
            for (int x = 60; x < 66; ++x)
                s.setPixel(x, y, 0.6f, 0.4f, 0.2f);
        s.setPixel(3, 3, 0.0f, 0.0f, 0.0f);
        // The starting luminance, kept as the reference for every pixel after smoothing.
        const std::vector<float> L = s.L;
        smoothColor(s.rgb, s.L, s.W, s.H, 0.5f);
        for (size_t i = 0; i < L.size(); ++i) {
            const float *p = &s.rgb[i * 3];
            QVERIFY2(std::abs(luma(p[0], p[1], p[2]) - L[i]) < 1e-5f, qPrintable(QString::number(i)));
        }
        const float *centre = &s.rgb[(size_t(43) * 128 + 63) * 3];
        // Red minus blue was 0.4 in the blotch; smoothing has to spread enough of it into the grey
        // around to bring the centre below 0.3.
        QVERIFY2(centre[0] - centre[2] < 0.3f, qPrintable(QString("tint %1").arg(centre[0] - centre[2])));
        const float *black = &s.rgb[(size_t(3) * 128 + 3) * 3];
        // A black pixel has no luminance to carry a tint, so it must stay exactly 0 despite its
        // grey neighbours.
        QVERIFY(black[0] == 0 && black[1] == 0 && black[2] == 0);
    }

    void sharpeningHeldNearTheEdge()
    {
        // A hard step from 0.2 to 0.6 at column 32: with no noise measured
        // every difference counts, and the pixels beside the step overshoot
        // only by 8 % of the step: 0.168 and 0.632.
        Scene s(64, 64, 0, 0);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float v = x < 32 ? 0.2f : 0.6f;
                s.setPixel(x, y, v, v, v);
            }
        sharpen(s.rgb, s.L, s.W, s.H, NoiseTable{}, 1.0f);
        for (int y = 0; y < 64; ++y) {
            // The step is 0.4 high and 8 % of it is 0.032, taken from the dark side and added to
            // the bright one.
            QVERIFY(std::abs(s.L[size_t(y) * 64 + 31] - 0.168f) < 1e-5f);
            QVERIFY(std::abs(s.L[size_t(y) * 64 + 32] - 0.632f) < 1e-5f);
            // Columns 10 and 50 lie in flat areas far from the step, where there is no difference
            // to sharpen.
            QCOMPARE(s.L[size_t(y) * 64 + 10], 0.2f);
            QCOMPARE(s.L[size_t(y) * 64 + 50], 0.6f);
        }
    }
};

QTEST_GUILESS_MAIN(TestRawDenoisePasses)
#include "tst_rawdenoisepasses.moc"
