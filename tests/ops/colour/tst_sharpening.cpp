// Sharpening and high-pass sharpening: neutral cases, the soft limit, black
// pixels, masking, the high-pass limits, margins, worker counts, hostile
// values.
#include "ColourScene.h"
#include "ops/colour/Sharpening.h"

#include <QtTest>

#include "NonFinite.h"
#include <limits>

namespace {

// Vertical stripes: dark and light halves with a hard edge, plus a gentle
// ramp on the right.
std::vector<float> edges(int w, int h)
{
    // Filling with 0.5 also sets the fourth float of each pixel, which the loops below never
    // write, so softLimit can check that sharpening leaves it alone.
    std::vector<float> p(std::size_t(w) * std::size_t(h) * 4, 0.5f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *q = &p[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // With w = 80, columns 0 to 19 hold 0.05, columns 20 to 39 hold 0.6, and the ramp
            // starts at 0.2 in column 40, reaching 0.22 in column 60.
            const float v = x < w / 4 ? 0.05f : x < w / 2 ? 0.6f : 0.2f + 0.001f * float(x - w / 2);
            q[0] = q[1] = q[2] = v;
        }
    return p;
}

// Luminance on a 1 / 2.2 gamma scale, the scale on which softLimit measures added detail. Negative
// luminance is cut to zero first, because a fractional power of a negative number is not a number.
float gammaOf(const float *p)
{
    return std::pow(std::max(0.0f, 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2]), 1 / 2.2f);
}

// Sets only the two fields the tests vary; anything else in the struct keeps its default.
Recipe::Sharpening sharpening(double amount, double masking)
{
    Recipe::Sharpening s;
    s.amount = amount;
    s.masking = masking;
    return s;
}

} // namespace

// The picture tests hand over four floats a pixel and the operations write in place, so each test
// that compares with the input takes its copy before the call.
class SharpeningTest : public QObject {
    Q_OBJECT

private slots:
    void tapsAndBlur()
    {
        // Seven taps put the centre at index 3 with three on either side; the impulse check below
        // relies on that.
        const std::vector<float> taps = gaussianTaps(1.0);
        QCOMPARE(taps.size(), std::size_t(7));
        double sum = 0;
        for (float t : taps)
            sum += t;
        QVERIFY(std::fabs(sum - 1) < 1e-6);
        QCOMPARE(taps[0], taps[6]);
        QCOMPARE(gaussianTaps(0.1).size(), std::size_t(3)); // at least one tap either side
        // An impulse spreads into the taps; edges repeat their sample.
        std::vector<float> impulse(9 * 9, 0.0f), out;
        impulse[4 * 9 + 4] = 1;
        convolveSeparable(impulse, out, 9, 9, taps);
        // One column right of the impulse and on its row, the result is the centre tap of the
        // vertical pass times the first tap off centre of the horizontal one.
        QVERIFY(std::fabs(out[4 * 9 + 5] - taps[3] * taps[4]) < 1e-7f);
        // Three taps either side reach past an edge from every sample of a 5 x 3 plane, so 2
        // survives everywhere only if edge samples repeat and the taps sum to one. The output
        // vector still has its 9 x 9 size here and must shrink, or the old values would fail the
        // loop.
        std::vector<float> ones(5 * 3, 2.0f);
        convolveSeparable(ones, out, 5, 3, taps);
        for (float v : out)
            QVERIFY(std::fabs(v - 2) < 1e-6f);
    }

    void margins()
    {
        QCOMPARE(sharpenMargin(1), 9);
        QCOMPARE(sharpenMargin(0.1), 9); // acts as 0.7
        QCOMPARE(sharpenMargin(3), 21);
        QCOMPARE(highPassMargin(4), 15);
        QCOMPARE(highPassMargin(0.2), 5); // acts as 0.5
        // An infinite radius has no defined conversion to int, so it has to be limited before the
        // margin is computed.
        QVERIFY(sharpenMargin(std::numeric_limits<double>::infinity()) > 0);
        QCOMPARE(highPassMargin(std::numeric_limits<double>::quiet_NaN()), 5);
    }

    void neutralAmounts()
    {
        const int w = 40, h = 20;
        std::vector<float> p = edges(w, h);
        const std::vector<float> before = p;
        applySharpening(sharpening(0, 100), 3, p.data(), w, h);
        applySharpening(sharpening(-5, 0), 1, p.data(), w, h);
        applySharpening(sharpening(std::numeric_limits<double>::quiet_NaN(), 0), 1, p.data(), w, h);
        applyHighPass(0, 4, true, p.data(), w, h);
        applyHighPass(-1, 4, false, p.data(), w, h);
        // Vector equality is exact, so even the rounding of a trip to gamma and back would fail
        // here.
        QVERIFY(p == before);
    }

    // The gamma detail added never exceeds 0.09; black stays black.
    void softLimit()
    {
        const int w = 40, h = 12;
        std::vector<float> p = edges(w, h);
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c)
                p[(std::size_t(y) * w + 2) * 4 + std::size_t(c)] = 0; // a black column
        const std::vector<float> before = p;
        // An amount this large drives the detail against its limit instead of scaling with the
        // edge.
        applySharpening(sharpening(1e300, 0), 2, p.data(), w, h);
        float largest = 0;
        for (std::size_t i = 0; i < p.size(); i += 4)
            largest = std::max(largest, std::fabs(gammaOf(&p[i]) - gammaOf(&before[i])));
        // The upper bound allows for rounding; the lower one makes sure the limit is really
        // approached, so an operation that did nothing would fail.
        QVERIFY2(largest <= 0.09f + 1e-5f && largest > 0.05f, qPrintable(QString::number(largest)));
        // QCOMPARE allows floats a relative tolerance, but against zero only an exact zero passes.
        // The black column sits among pixels of 0.05, so the blur around it is not zero.
        for (int y = 0; y < h; ++y)
            QCOMPARE(p[(std::size_t(y) * w + 2) * 4], 0.0f);
        QCOMPARE(p[3], 0.5f);
    }

    // Masking 100 leaves the gentle ramp alone and still sharpens the edge.
    void masking()
    {
        const int w = 80, h = 12;
        std::vector<float> masked = edges(w, h), plain = edges(w, h);
        const std::vector<float> before = masked;
        applySharpening(sharpening(100, 100), 1, masked.data(), w, h);
        applySharpening(sharpening(100, 0), 1, plain.data(), w, h);
        // Row 6, column 60 lies in the ramp at 0.22; column 19 is the last one at 0.05 before the
        // step to 0.6 in column 20.
        const std::size_t ramp = (6 * std::size_t(w) + 60) * 4,
                          edge = (6 * std::size_t(w) + 19) * 4; // dark side of the edge
        QCOMPARE(masked[ramp], before[ramp]);
        QVERIFY(masked[edge] < before[edge]);
        // Exact equality: at a hard edge the mask is fully open, so masking 100 gives the same
        // value as no masking.
        QVERIFY(plain[edge] == masked[edge]);
    }

    // Qt Test calls this first and then runs highPass once for each row, so both blend modes meet
    // the same checks.
    void highPass_data()
    {
        QTest::addColumn<bool>("soft");
        QTest::newRow("overlay") << false;
        QTest::newRow("soft light") << true;
    }
    void highPass()
    {
        QFETCH(bool, soft);
        const int w = 80, h = 10;
        std::vector<float> p = edges(w, h);
        for (int x = 70; x < 80; ++x)
            for (int y = 0; y < h; ++y)
                for (int c = 0; c < 3; ++c)
                    p[(std::size_t(y) * w + std::size_t(x)) * 4 + std::size_t(c)] = 2.0f; // g above 1
        const std::vector<float> before = p;
        applyHighPass(1e300, 3, soft, p.data(), w, h);
        for (std::size_t i = 0; i < p.size(); i += 4) {
            // The input is never below 0.05, so the division is always defined. The bounds are a
            // factor of five either way, with a little room for rounding.
            const float factor = p[i] / before[i];
            QVERIFY(factor >= 0.2f - 1e-6f && factor <= 5 + 1e-5f);
        }
        // Column 5 is fifteen columns away from the edge at column 20; column 75 is in the middle
        // of the block set to 2.0.
        const std::size_t flatPixel = (5 * std::size_t(w) + 5) * 4, bright = (5 * std::size_t(w) + 75) * 4;
        QCOMPARE(p[flatPixel], before[flatPixel]); // L = 0 inside the flat dark area
        QCOMPARE(p[bright], before[bright]);
        // Without this, an operation that changed nothing would satisfy every check above.
        QVERIFY(p != before);
    }

    void anyWorkerCount()
    {
        const int w = 67, h = 450; // several tiles and two high-pass bands
        const std::vector<float> picture = colourtest::scene(w, h, 5);
        QVERIFY(colourtest::sameWithAnyWorkers(picture, [&](std::vector<float> &p) {
            // The high-pass step works on the sharpened result, so a difference from either step
            // shows in the final comparison.
            applySharpening(sharpening(90, 30), 1.3, p.data(), w, h);
            applyHighPass(40, 6, true, p.data(), w, h);
        }));
        // A radius whose margin is about the least band height.
        QVERIFY(colourtest::sameWithAnyWorkers(
            picture, [&](std::vector<float> &p) { applySharpening(sharpening(70, 0), 20, p.data(), w, h); }));
    }

    void hostileValues()
    {
        // No side is longer than 9, the smallest margin sharpenMargin gives above, so the filters
        // run over the edges everywhere.
        for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 9}, std::pair{9, 1}, std::pair{5, 4}}) {
            std::vector<float> p = colourtest::scene(w, h);
            p[0] = kNan, p[1] = std::numeric_limits<float>::infinity();
            applySharpening(sharpening(1e300, kNan), std::numeric_limits<double>::infinity(), p.data(), w, h);
            applySharpening(sharpening(50, 1e300), kNan, p.data(), w, h);
            applyHighPass(std::numeric_limits<double>::infinity(), -1e300, true, p.data(), w, h);
            applyHighPass(50, 1e300, false, p.data(), w, h);
            // Starts at the second pixel, because the first was given the bad values itself. The
            // others must stay finite, so the blur may not spread them. A 1 x 1 picture has
            // nothing left to check and only has to survive.
            for (std::size_t i = 4; i < p.size(); ++i)
                QVERIFY(std::isfinite(p[i]));
        }
    }
};

QTEST_APPLESS_MAIN(SharpeningTest)
#include "tst_sharpening.moc"
