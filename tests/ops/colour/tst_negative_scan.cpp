// Negative scan inversion: a negative of known densities comes back as light
// with its mid tone on 0.184 in every channel; edge cases and hostile pixels.
#include "ColourScene.h"
#include "ops/colour/NegativeScan.h"

#include <QtTest>

#include <limits>

class NegativeScanTest : public QObject {
    Q_OBJECT

private slots:
    void uniformGivesMidGrey()
    {
        for (float v : {0.0f, 0.02f, 0.7f, 5.0f}) {
            std::vector<float> p(std::size_t(9 * 5) * 4, v);
            for (std::size_t i = 3; i < p.size(); i += 4)
                p[i] = 0.75f;
            invertNegativeScan(p, 9, 5);
            for (std::size_t i = 0; i < p.size(); ++i)
                QVERIFY(std::fabs(p[i] - (i % 4 == 3 ? 0.75f : 0.184f)) < 1e-5f);
        }
    }

    // A negative made as base * 10^(-0.6 d) per channel, with its own orange
    // base: densities come back as light 0.184 * 10^(d - median d).
    void knownDensities()
    {
        const int w = 200, h = 100;
        const float base[3] = {0.9f, 0.55f, 0.3f};
        std::vector<float> p(std::size_t(w * h) * 4, 1.0f);
        std::vector<float> density(std::size_t(w * h));
        for (int i = 0; i < w * h; ++i) {
            density[std::size_t(i)] = 2.0f * float(i) / float(w * h - 1); // 0 .. 2, median 1
            for (int c = 0; c < 3; ++c)
                p[std::size_t(i) * 4 + std::size_t(c)] =
                    base[c] * std::pow(10.0f, -0.6f * density[std::size_t(i)]);
        }
        std::vector<float> given = p;
        invertNegativeScan(given, w, h, base);
        invertNegativeScan(p, w, h); // the measured base sits at the 99.7th percentile: about density 0.006
        const float median = density[std::size_t((w * h - 1) / 2)];
        for (int i = 0; i < w * h; i += 997)
            for (int c = 0; c < 3; ++c) {
                const float expected = 0.184f * std::pow(10.0f, density[std::size_t(i)] - median);
                QVERIFY(std::fabs(given[std::size_t(i) * 4 + std::size_t(c)] / expected - 1) < 1e-3f);
                QVERIFY(std::fabs(p[std::size_t(i) * 4 + std::size_t(c)] / expected - 1) < 0.02f);
            }
    }

    void darkAndBrightEnds()
    {
        // Zero, negative, not-a-number and very dark values map to the same
        // brightest output; values at or above the base to the darkest.
        std::vector<float> p = {
            0.0f, -1, std::numeric_limits<float>::quiet_NaN(), 1, 1e-9f, 1e-9f, 1e-9f, 1, 0.5f, 0.5f,
            0.5f, 1,  std::numeric_limits<float>::infinity(),  9, 9,     1};
        const float base[3] = {0.5f, 0.5f, 0.5f};
        invertNegativeScan(p, 4, 1, base);
        // Pixel by pixel, channel by channel (each channel has its own reference).
        QCOMPARE(p[0], p[4]);  // zero and very dark
        QCOMPARE(p[1], p[5]);  // negative
        QCOMPARE(p[2], p[6]);  // not a number
        QCOMPARE(p[12], p[8]); // infinite and the base itself
        QCOMPARE(p[13], p[9]); // above the base
        for (int c = 0; c < 3; ++c)
            QVERIFY(std::isfinite(p[c]) && p[c] > p[8 + c]);
        QCOMPARE(p[3], 1.0f);
    }

    void refusesShortOrEmpty()
    {
        std::vector<float> p(4 * 6 - 1, 0.3f);
        const std::vector<float> before = p;
        invertNegativeScan(p, 3, 2);
        QVERIFY(p == before);
        invertNegativeScan(p, 0, 2);
        invertNegativeScan(p, -3, -2);
        QVERIFY(p == before);
        const float hostile[3] = {std::numeric_limits<float>::quiet_NaN(), -1, 1e30f};
        std::vector<float> one = {0.2f, 0.2f, 0.2f, 1};
        invertNegativeScan(one, 1, 1, hostile);
        QVERIFY(std::isfinite(one[0]) && std::isfinite(one[1]) && std::isfinite(one[2]));
    }

    void anyWorkerCount()
    {
        const std::vector<float> picture = colourtest::scene(1001, 900); // sampled every second pixel
        QVERIFY(colourtest::sameWithAnyWorkers(
            picture, [](std::vector<float> &p) { invertNegativeScan(p, 1001, 900); }));
    }
};

QTEST_APPLESS_MAIN(NegativeScanTest)
#include "tst_negative_scan.moc"
