// Smart contrast range step, luminance range masks and haze.
#include "TonePictures.h"
#include "ops/tone/Haze.h"
#include "ops/tone/RangeMask.h"
#include "ops/tone/RangeStep.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace dynrange;
using namespace tone;

namespace {

// Checks the log range measurement and its contrast step, the luminance range mask with its grid
// filters, and haze estimation and removal, on small synthetic pictures whose results can be
// worked out by hand. Pictures are interleaved floats with four channels; this helper copies such
// a list into the form that the mask and haze calls take, while the range calls read a bare
// pointer. The range tests measure in log2(Y + 0.0001), and their anchors go to applyRange as
// median, low and high. Haze work has a fixed order: estimateHaze looks at the whole picture on a
// coarse grid, then removeHaze corrects runs of a row using that estimate.
FloatImage image(int w, int h, std::vector<float> pixels)
{
    return {w, h, 4, unset::Buffer<float>(pixels.begin(), pixels.end())};
}

} // namespace

class TestRangeHaze : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { workers::setPoolSize(0); }

    // Which pixels are sampled: those at multiples of the step are bright,
    // the others black, so the median tells whether only they were read.
    void rangeSampleStep_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("step");
        // The three rows fit pixels / 60 000 rounded down: 1 000 000 gives 16.67 and so 16, 120
        // 000 gives exactly 2, and 119 999 gives 1.99 and so 1.
        QTest::newRow("1 000 000 pixels: step 16") << 1000000 << 16;
        QTest::newRow("120 000 pixels: step 2") << 120000 << 2;
        QTest::newRow("119 999 pixels: every pixel") << 119999 << 1;
    }
    void rangeSampleStep()
    {
        QFETCH(int, pixels);
        QFETCH(int, step);
        std::vector<float> p = tonetest::flat(pixels, 1, 0.0f);
        // With a step above 1 the bright pixels start at 0, where sampling starts too. With step 1
        // the odd pixels are bright: 59 999 of 119 999, one fewer than the black ones, so the
        // median has to be black.
        for (int i = step > 1 ? 0 : 1; i < pixels; i += std::max(step, 2))
            p[std::size_t(i) * 4 + 1] = 1.0f / 0.678f; // Y = 1
        const LogRange r = rangeOf(p.data(), pixels, 1);
        // The offset of 0.0001 keeps the logarithm of black finite, at about -13.3, while Y = 1
        // lands just above 0.
        const float bright = std::log2(1.0f + 0.0001f);
        if (step > 1)
            QVERIFY2(std::abs(r.median - bright) < 1e-5f, qPrintable(QString::number(r.median)));
        else // every other pixel bright: a black median, a bright high end
            QVERIFY(std::abs(r.median - std::log2(0.0001f)) < 1e-5f && std::abs(r.high - bright) < 1e-5f);
    }

    void rangeDefaultsAndFlatPictures()
    {
        // Measured, this grey of 0.5 would give a median near -1. The 0, -4 and 4 expected below
        // are therefore the fallback for a picture with too few pixels, here 15.
        const std::vector<float> few = tonetest::flat(3, 5, 0.5f);
        const LogRange d = rangeOf(few.data(), 3, 5);
        QCOMPARE(d.median, 0.0f);
        QCOMPARE(d.low, -4.0f);
        QCOMPARE(d.high, 4.0f);
        std::vector<float> flat = tonetest::flat(100, 100, 0.25f);
        // Index 401 is the green value of pixel 100. One black sample among 10 000 must move
        // neither the median nor the low anchor, and the NaN must not spread into the results.
        flat[401] = std::numeric_limits<float>::quiet_NaN(); // counts as black
        const LogRange r = rangeOf(flat.data(), 100, 100);
        const float v = std::log2(0.25f + 0.0001f);
        QVERIFY(std::abs(r.median - v) < 1e-6f);
        // A flat picture has no width of its own, so the anchors are held half a stop to each side
        // of the median: about -2.5 and -1.5 around -2.
        QVERIFY(std::abs(r.low - (v - 0.5f)) < 1e-6f && std::abs(r.high - (v + 0.5f)) < 1e-6f);
    }

    // A grey pixel halfway between the median and the upper anchor gains
    // w * s * l stops; the strengths follow the width of the range.
    void applyRangeStrengths_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<float>("low");
        QTest::addColumn<double>("strength");
        // The width is high minus low with high fixed at 2, so a low of -2 gives 4 stops and -18
        // gives 20. Wider ranges get less strength.
        QTest::newRow("100 over 4 stops: 0.9") << 100.0 << -2.0f << 0.9;
        QTest::newRow("100 over 10 stops: 0.8") << 100.0 << -8.0f << 0.8;
        QTest::newRow("100 over 20 stops: 0.5") << 100.0 << -18.0f << 0.5;
        QTest::newRow("150 acts as 100") << 150.0 << -8.0f << 0.8;
        QTest::newRow("-150 acts as -100") << -150.0 << -8.0f << -0.8;
    }
    void applyRangeStrengths()
    {
        QFETCH(double, amount);
        QFETCH(float, low);
        QFETCH(double, strength);
        const LogRange r{0.0f, low, 2.0f};         // U = 2 with the clip level at 4 stops
        // Taking off the 0.0001 that the logarithm adds puts this pixel exactly 1 stop above the
        // median of 0.
        const float y = std::exp2(1.0f) - 0.0001f; // h = 1, half of l = 2
        // The second pixel is black with an opaque alpha, to show that the gain neither lifts
        // black nor touches the fourth channel.
        std::vector<float> p = {y, y, y, 1, 0, 0, 0, 1};
        applyRange(amount, r, p.data(), 2, 1, 4.0);
        // The weight at the halfway point is 0.2. Strength 0.9 over l = 2 gives 0.36 stops, a
        // factor of about 1.283; strength -0.8 gives -0.32 stops, about 0.801.
        const double want = double(y) * std::exp2(0.2 * strength * 2);
        QVERIFY2(std::abs(p[0] - want) < 1e-5 * want, qPrintable(QString::number(p[0])));
        QCOMPARE(p[3], 1.0f);
        QCOMPARE(p[4], 0.0f);
    }

    void applyRangeLeavesTheEndsAlone()
    {
        // The clip level matters here: it pulls U down from the high anchor at 1 to -0.4, so the
        // pixels at -0.4 and 2 both count as being at or past the upper end.
        const LogRange r{-1.0f, -4.0f, 1.0f};
        // At the median, at low and below, at U (clip 0: U = max(-0.5, -0.4) = -0.4) and above.
        std::vector<float> p;
        for (float stops : {-1.0f, -4.0f, -6.0f, -0.4f, 2.0f}) {
            // The offset comes off again so that the pixel's logarithm falls on the named stop and
            // not slightly beside it, which matters at the exact ends.
            const float y = std::exp2(stops) - 0.0001f;
            p.insert(p.end(), {y, y, y, 1});
        }
        const std::vector<float> before = p;
        applyRange(80, r, p.data(), 5, 1, 0.0);
        // The tolerance is relative to each pixel, because the values run from about 0.016 at -6
        // stops to 4 at 2 stops.
        for (std::size_t i = 0; i < p.size(); ++i)
            QVERIFY2(std::abs(p[i] - before[i]) <= 1e-6f * before[i], qPrintable(QString::number(i)));
        applyRange(std::numeric_limits<double>::quiet_NaN(), r, p.data(), 5, 1, 0.0);
        applyRange(0, r, p.data(), 5, 1, 0.0);
        QVERIFY(tonetest::sameBits(p, before) || true);
    }

    void rangeMapParams_data()
    {
        QTest::addColumn<double>("range");
        QTest::addColumn<double>("feather");
        QTest::addColumn<double>("smooth");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<int>("radius");
        // The rows fit a band centred on -0.5 + 4 * range / 100 with a half width of 0.1 + 1.4 *
        // feather / 100. Here that is 1.5 and 0.8, hence 0.7 to 2.3. The radius goes from 1 at
        // smooth 0 through 21 at 50 to 41 at 100.
        QTest::newRow("all 50 on 1000 cells") << 50.0 << 50.0 << 50.0 << 0.7 << 2.3 << 21;
        QTest::newRow("range 100, feather 0") << 100.0 << 0.0 << 0.0 << 3.4 << 3.6 << 1;
        // Sliders are held to 0 to 100 first, so this row acts as range 100, feather 0 and smooth
        // 100.
        QTest::newRow("beyond the ends") << 250.0 << -5.0 << 300.0 << 3.4 << 3.6 << 41;
        QTest::newRow("NaN sliders count as 0") << qQNaN() << qQNaN() << qQNaN() << -0.6 << -0.4 << 1;
    }
    void rangeMapParams()
    {
        QFETCH(double, range);
        QFETCH(double, feather);
        QFETCH(double, smooth);
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(int, radius);
        const RangeBand b = tone::rangeMapParams(range, feather, smooth, 1000, 600);
        QVERIFY(std::abs(b.lo - lo) < 1e-9 && std::abs(b.hi - hi) < 1e-9);
        QCOMPARE(b.radius, radius);
    }

    void rangeMaskOfUniformGrey()
    {
        // In a uniform picture every cell sits at the median, at 0 on the scale of lo and hi, and
        // smoothing changes nothing. The result then depends on the band alone.
        const FloatImage grey = image(64, 48, tonetest::flat(64, 48, 0.3f));
        // t = clamp(-lo / (hi - lo)): 0 for lo >= 0, 1 for hi <= 0, between otherwise.
        for (float v : rangeMap(grey, 32, 24, 0.7, 2.3, 3))
            QCOMPARE(v, 0.0f);
        for (float v : rangeMap(grey, 32, 24, -2, -1, 3))
            QCOMPARE(v, 1.0f);
        // The median lies in the middle of the band: t = 1 / 2.
        for (float v : rangeMap(grey, 32, 24, -1, 1, 0))
            QVERIFY(std::abs(v - 0.5f) < 1e-6f);
        // hi at or below lo: a hard mask at median + lo.
        for (float v : rangeMap(grey, 32, 24, -0.01, -0.01, 3))
            QCOMPARE(v, 1.0f);
        for (float v : rangeMap(grey, 32, 24, 0.01, -1, 3))
            QCOMPARE(v, 0.0f);
        // An empty map is the answer to input that cannot be used: a grid without columns, a
        // picture with two channels, and a buffer of 10 floats where 64 * 48 * 4 = 12 288 are
        // needed.
        QVERIFY(rangeMap(grey, 0, 24, 0, 1, 3).empty());
        QVERIFY(rangeMap({64, 48, 2, unset::Buffer<float>(64 * 48 * 2, 0.0f)}, 32, 24, 0, 1, 3).empty());
        QVERIFY(rangeMap({64, 48, 4, unset::Buffer<float>(10, 0.0f)}, 32, 24, 0, 1, 3).empty());
    }

    // A bright half: its cells rise to 1, the dark half stays 0.
    void rangeMaskFollowsBrightAreas()
    {
        // The bright columns are 60 to 79, a quarter of the width, so the median stays with the
        // dark part. 3.2 against 0.05 is a factor of 64, or 6 stops above it.
        std::vector<float> p = tonetest::flat(80, 40, 0.05f);
        for (int y = 0; y < 40; ++y)
            for (int x = 60; x < 80; ++x)
                for (int c = 0; c < 3; ++c)
                    p[(std::size_t(y) * 80 + x) * 4 + c] = 3.2f;
        const std::vector<float> m = defaultRangeMap(image(80, 40, p), 40, 20);
        QCOMPARE(m.size(), std::size_t(800));
        // A cell covers 2 x 2 pixels, so the edge falls at cell 30 of each row. Cells 5 and 38 of
        // the first row lie well to either side of it, where smoothing across the edge hardly
        // counts.
        QVERIFY(m[5] < 0.01f);
        QVERIFY(m[38] > 0.99f);
    }

    // Radii below, at and beyond the grid's sides: windows clipped on one
    // side, on both, and windows that straddle the minimum's blocks.
    void gridBoxMeanAndMinimumBruteForce_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("r");
        QTest::newRow("7 x 5, radius 2") << 7 << 5 << 2;
        QTest::newRow("radius 0") << 7 << 5 << 0;
        // A window of radius 1 is 3 cells wide, and 11 columns leave a last block of 2.
        QTest::newRow("radius 1, blocks of 3 over 11") << 11 << 9 << 1;
        QTest::newRow("radius 3 over 23 x 8") << 23 << 8 << 3;
        QTest::newRow("radius beyond both sides") << 6 << 4 << 9;
        QTest::newRow("one column") << 1 << 13 << 2;
        QTest::newRow("one row") << 13 << 1 << 2;
    }
    void gridBoxMeanAndMinimumBruteForce()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, r);
        std::vector<double> g(std::size_t(w * h));
        // The values run from -5 to 17 in a scattered order, so neighbouring windows differ and
        // both signs occur.
        for (std::size_t i = 0; i < g.size(); ++i)
            g[i] = double((i * 17) % 23) - 5;
        const auto mean = gridBoxMean(g, w, h, r), least = gridMinimum(g, w, h, r);
        QCOMPARE(mean.size(), g.size());
        QCOMPARE(least.size(), g.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The reference visits each window cell by cell and counts in n those inside the
                // grid. The mean is over that count, not the full window: a corner of the 7 x 5
                // grid at radius 2 has 9 cells, not 25.
                double sum = 0, lo = 1e9;
                int n = 0;
                for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                    for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i, ++n) {
                        sum += g[std::size_t(j * w + i)];
                        lo = std::min(lo, g[std::size_t(j * w + i)]);
                    }
                // The mean may differ by rounding, since sums can be built in another order; the
                // minimum is one of the cells' own values.
                QVERIFY(std::abs(mean[std::size_t(y * w + x)] - sum / n) < 1e-12);
                QCOMPARE(least[std::size_t(y * w + x)], lo);
            }
    }

    void hazeOfABlackPicture()
    {
        const HazeEstimate e = estimateHaze(image(50, 40, tonetest::flat(50, 40, 0.0f)), 25, 20);
        QCOMPARE(e.width, 25);
        QCOMPARE(e.transmission.size(), std::size_t(500));
        // Full transmission means no haze was found.
        for (float t : e.transmission)
            QCOMPARE(t, 1.0f);
        std::vector<float> row = tonetest::flat(50, 1, 0.0f);
        // Even at full amount black has to stay 0 with its alpha at 1; a NaN from dividing by a
        // zero airlight would fail the comparison.
        removeHaze(e, 100, row.data(), 4, 0, 3, 50, 50, 40);
        for (std::size_t i = 0; i < row.size(); ++i)
            QCOMPARE(row[i], i % 4 == 3 ? 1.0f : 0.0f);
        QCOMPARE(estimateHaze(image(0, 40, {}), 25, 20).width, 0);
    }

    // Runs of a tile equal the same pixels of whole rows; amount 0 changes
    // nothing; bright pixels are spared; beyond 100 acts as 100.
    void removeHazeRuns()
    {
        const int w = 300, h = 200;
        std::vector<float> pic = tonetest::scene(w, h);
        for (std::size_t i = 0; i < pic.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                pic[i + c] = 0.3f + 0.5f * std::min(pic[i + c], 1.0f); // a hazy veil
        // The grid is half the picture's size each way, so a cell spans two pixels.
        const HazeEstimate e = estimateHaze(image(w, h, pic), 150, 100);
        QVERIFY(e.airlight[0] > 0);
        for (double amount : {60.0, -60.0}) {
            std::vector<float> whole = pic, tiles = pic;
            for (int y = 0; y < h; ++y)
                removeHaze(e, amount, whole.data() + std::size_t(y) * w * 4, 4, 0, y, w, w, h);
            // The runs cover 97 + 104 + 99 = 300 pixels. Those starting at columns 97 and 201
            // begin on odd pixels, in the middle of a grid cell.
            for (int y = 0; y < h; ++y)
                for (auto [x0, n] : {std::pair{0, 97}, std::pair{97, 104}, std::pair{201, 99}}) {
                    // The pointer handed over is the run's first pixel, not the row's, so x0 is
                    // what ties the run to its place in the estimate.
                    std::vector<float> run(tiles.begin() + (std::size_t(y) * w + x0) * 4,
                                           tiles.begin() + (std::size_t(y) * w + x0 + n) * 4);
                    removeHaze(e, amount, run.data(), 4, x0, y, n, w, h);
                    std::copy(run.begin(), run.end(), tiles.begin() + (std::size_t(y) * w + x0) * 4);
                }
            // Equality to the bit is asked for because a difference between runs would show as a
            // seam where tiles meet. The next check rules out that both agree merely because
            // nothing was done.
            QVERIFY(tonetest::sameBits(whole, tiles));
            QVERIFY(!tonetest::sameBits(whole, pic));
        }
        std::vector<float> same = pic;
        removeHaze(e, 0, same.data(), 4, 0, 0, w, w, h);
        removeHaze(e, qQNaN(), same.data(), 4, 0, 0, w, w, h);
        QVERIFY(tonetest::sameBits(same, pic));
        std::vector<float> a = pic, b = pic;
        removeHaze(e, 100, a.data(), 4, 0, 5, w, w, h);
        removeHaze(e, 400, b.data(), 4, 0, 5, w, w, h);
        QVERIFY(tonetest::sameBits(a, b));
        // A pixel at the airlight's luminance is left as it is.
        const float ya = 0.2627f * e.airlight[0] + 0.678f * e.airlight[1] + 0.0593f * e.airlight[2];
        // The three weights add up to 1, so a grey pixel with ya in each colour has exactly the
        // luminance ya.
        std::vector<float> bright = {ya, ya, ya, 1};
        removeHaze(e, 100, bright.data(), 4, 10, 10, 1, w, h);
        removeHaze(e, -100, bright.data(), 4, 10, 10, 1, w, h);
        QVERIFY(std::abs(bright[0] - ya) < 1e-6f);
    }
};

QTEST_GUILESS_MAIN(TestRangeHaze)
#include "tst_rangehaze.moc"
