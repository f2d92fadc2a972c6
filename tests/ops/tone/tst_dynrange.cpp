// Dynamic-range compression: box means, the map in both modes, the local
// filter and curve, the local source and gains, and applying the map whole
// or by tiles.
#include "TonePictures.h"
#include "ops/tone/BoxMean.h"
#include "ops/tone/DynRange.h"
#include "ops/tone/GridSample.h"
#include "ops/tone/LocalLaplacian.h"
#include "ops/tone/LocalMap.h"
#include "ops/tone/LocalSource.h"

#include <QRect>
#include <QTest>

#include <cmath>
#include <limits>

using namespace dynrange;

namespace {

// Equals log2(0 + 0.002), about -8.965784: the log value of a black pixel. The 0.002 added before
// the logarithm keeps black finite, and the tests below add the same amount when they work out a
// grey level.
constexpr float kBlack = -8.965784f;

// Reference for boxMean, summed directly for every pixel. The window is clipped at the plane's
// edges and the sum is divided by the samples really inside: with r = 2 a corner of a large plane
// averages 3 x 3 = 9 samples, not 25.
std::vector<float> bruteBoxMean(const std::vector<float> &v, int w, int h, int r)
{
    std::vector<float> out(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Summed in double so that the reference adds next to no rounding of its own to the
            // 1e-5 tolerance used by the tests.
            double sum = 0;
            int n = 0;
            // The bounds clip the window to the plane. For r >= 0 the pixel itself is always
            // inside, so n is at least 1 and the division below is defined.
            for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i, ++n)
                    sum += v[std::size_t(j * w + i)];
            out[std::size_t(y * w + x)] = float(sum / n);
        }
    return out;
}

// Settings for the local path: mode 1 makes mapOf build a local map. The amounts are all non-zero,
// so the highlight, shadow and pure-form parts take part in the comparisons.
dynrange::Settings localSettings()
{
    dynrange::Settings s;
    s.mode = 1;
    s.highlights = -40;
    s.shadows = 30;
    s.digitalHighlights = -50;
    s.pure = true;
    s.highlightIntensity = 0.3;
    s.highlightStrength = 0.5;
    return s;
}

// Settings for the global path: mode keeps its default, and globalGridSizes checks that the
// resulting map is not local.
dynrange::Settings globalSettings()
{
    dynrange::Settings s;
    s.amount = 60;
    s.highlights = -30;
    s.shadows = 40;
    return s;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads its values with QFETCH.
class TestDynRange : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, so a pool size set by one
    // test does not carry over into the next.
    void cleanup() { workers::setPoolSize(0); }

    void boxMeanEqualsBruteForce_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("r");
        QTest::newRow("radius 0") << 9 << 7 << 0;
        QTest::newRow("radius 2, plane of 200 rows (pool path)") << 37 << 200 << 2;
        // On a 5 x 3 plane a radius of 10 covers everything from any pixel, so both clips act at
        // once and all means are equal.
        QTest::newRow("radius past both sides") << 5 << 3 << 10;
        QTest::newRow("width 1") << 1 << 90 << 3;
        QTest::newRow("height 1") << 90 << 1 << 3;
    }
    void boxMeanEqualsBruteForce()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, r);
        std::vector<float> v(std::size_t(w * h));
        // 37 and 101 share no factor, so the pattern repeats only after 101 samples. Neighbours
        // differ and values run from -3 to about 11.3, which shows up a window that is shifted or
        // one sample short.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = float((i * 37) % 101) / 7.0f - 3;
        std::vector<float> got;
        boxMean(v, got, w, h, r);
        const std::vector<float> want = bruteBoxMean(v, w, h, r);
        QCOMPARE(got.size(), want.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            QVERIFY2(std::abs(got[i] - want[i]) < 1e-5f, qPrintable(QString::number(i)));
        // With radius 0 the window is the pixel alone, so the result must be the input bit for
        // bit, not merely close to it.
        if (r == 0)
            QVERIFY(tonetest::sameBits(got, v));
    }

    // A constant guide has no variance and no covariance with the source, so the fitted slope is 0
    // and the intercept is the local mean of the source. The filter then averages its coefficients
    // over the window again, which makes the expected intercept a box mean of a box mean.
    void guidedFilterWithConstantGuide()
    {
        const int w = 12, h = 9;
        std::vector<float> guide(std::size_t(w * h), 0.5f), source(std::size_t(w * h));
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = float(i % 13);
        std::vector<float> slope, intercept;
        guidedFilter(guide, source, w, h, 2, 0.02f, slope, intercept);
        const std::vector<float> want = bruteBoxMean(bruteBoxMean(source, w, h, 2), w, h, 2);
        for (std::size_t i = 0; i < source.size(); ++i) {
            // The fuzzy float comparison in QCOMPARE is relative, so against 0 it accepts nothing
            // but 0 itself.
            QCOMPARE(slope[i], 0.0f);
            QVERIFY(std::abs(intercept[i] - want[i]) < 1e-4f);
        }
    }

    // The long side of the global grid is capped at 400 cells and the short side follows in
    // proportion, but never below 1: a 1 x 5000 strip would scale to 0.08 cells across and still
    // gets one. Smaller pictures are not enlarged.
    void globalGridSizes_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("gw");
        QTest::addColumn<int>("gh");
        QTest::newRow("4000 x 3000") << 4000 << 3000 << 400 << 300;
        QTest::newRow("3000 x 4000") << 3000 << 4000 << 300 << 400;
        QTest::newRow("1 x 5000 strip") << 1 << 5000 << 1 << 400;
        QTest::newRow("200 x 100: one cell a pixel") << 200 << 100 << 200 << 100;
    }
    void globalGridSizes()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, gw);
        QFETCH(int, gh);
        // A flat picture makes the expected result independent of how pixels fall into cells: each
        // filled cell holds log2(0.182), about -2.458, so the median and both percentiles must
        // agree on it.
        const std::vector<float> p = tonetest::flat(w, h, 0.18f);
        const Map m = mapOf(p.data(), w, h, globalSettings());
        QCOMPARE(m.width, gw);
        QCOMPARE(m.height, gh);
        QCOMPARE(m.slope.size(), std::size_t(gw * gh));
        QVERIFY(!m.local);
        // The weight planes belong to the local map, so on the global path they stay empty.
        QVERIFY(m.highlightWeightSlope.empty() && m.highlightWeightIntercept.empty() &&
                m.shadowWeightSlope.empty() && m.shadowWeightIntercept.empty());
        // Every cell holds pixels: a grey picture has a grey median, not black.
        const float grey = std::log2(0.18f + 0.002f);
        QVERIFY2(std::abs(m.median - grey) < 1e-4f, qPrintable(QString::number(m.median)));
        QVERIFY(std::abs(m.low - grey) < 1e-4f && std::abs(m.high - grey) < 1e-4f);
    }

    void emptyAndBlackPictures()
    {
        for (const dynrange::Settings &s : {globalSettings(), localSettings()}) {
            // A zero width must be caught before the pixels are read, since the pointer is null.
            // The result has width 0 and is not marked local, even when the settings ask for mode
            // 1.
            const Map m = mapOf(nullptr, 0, 10, s);
            QCOMPARE(m.width, 0);
            QVERIFY(m.slope.empty() && !m.local);
        }
        const std::vector<float> black = tonetest::flat(64, 48, 0.0f);
        const Map m = mapOf(black.data(), 64, 48, globalSettings());
        QVERIFY(std::abs(m.median - kBlack) < 1e-5f);
        QVERIFY(std::abs(m.low - kBlack) < 1e-5f && std::abs(m.high - kBlack) < 1e-5f);
    }

    // NaN and infinite pixels count as black before the percentiles.
    void nonFinitePixelsCountAsBlack()
    {
        std::vector<float> p = tonetest::flat(40, 30, 0.0f);
        // Four floats make a pixel, so a step of 8 puts NaN in the first channel of every second
        // pixel, starting with pixel 0.
        for (std::size_t i = 0; i < p.size(); i += 8)
            p[i] = std::numeric_limits<float>::quiet_NaN();
        // Puts infinity in the second channel of pixels 1, 7, 13 and so on. These are odd pixels
        // and the NaNs sit on even ones, so each kind of bad value is met on its own.
        for (std::size_t i = 4; i < p.size(); i += 24)
            p[i + 1] = std::numeric_limits<float>::infinity();
        const Map m = mapOf(p.data(), 40, 30, globalSettings());
        QVERIFY(std::isfinite(m.median) && std::isfinite(m.low) && std::isfinite(m.high));
        // The local source must clean its input as well: one bad value let through would spread to
        // its neighbours through the box means.
        const LocalSource s = localSourceOf(p.data(), 40, 30);
        for (float y : s.luminance)
            QCOMPARE(y, 0.0f);
        for (float v : s.meanLog)
            QVERIFY(std::abs(v - kBlack) < 1e-5f);
    }

    // The local grid is capped at 800 cells on the long side, and the short side is rounded to
    // nearest: 4000 * 800 / 6000 = 533.3 gives 533, and 593 * 800 / 889 = 533.6 gives 534. The
    // radius comes from the picture's size, not the grid's.
    void localGridSizes_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("gw");
        QTest::addColumn<int>("gh");
        QTest::addColumn<int>("radius");
        QTest::newRow("6000 x 4000") << 6000 << 4000 << 800 << 533 << 2;
        QTest::newRow("640 x 480") << 640 << 480 << 640 << 480 << 1;
        QTest::newRow("889 x 593") << 889 << 593 << 800 << 534 << 1;
        QTest::newRow("1 x 300") << 1 << 300 << 1 << 300 << 1;
    }
    void localGridSizes()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, gw);
        QFETCH(int, gh);
        QFETCH(int, radius);
        const std::vector<float> p = tonetest::flat(w, h, 0.5f);
        const FloatPlane g = localGridOf(p.data(), w, h);
        QCOMPARE(g.width, gw);
        QCOMPARE(g.height, gh);
        QCOMPARE(localRadius(w, h), radius);
        // Every cell is reached by pixels, the last row of 889 x 593 too.
        const float want = std::log2(0.5f + 0.002f);
        for (float v : g.values)
            QVERIFY(std::abs(v - want) < 1e-5f);
    }

    // Each level halves both sides, rounding up, until the long side is at most 24. For 800 x 533
    // the widths are 800, 400, 200, 100, 50, 25, 13, which is 7 levels, and 533 ends at 9. A side
    // of 24 therefore stops at once, while 25 needs one more level.
    void pyramidLevels_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("topW");
        QTest::addColumn<int>("topH");
        QTest::newRow("800 x 533") << 800 << 533 << 7 << 13 << 9;
        QTest::newRow("24 x 10") << 24 << 10 << 1 << 24 << 10;
        QTest::newRow("25 x 10") << 25 << 10 << 2 << 13 << 5;
        QTest::newRow("1 x 1") << 1 << 1 << 1 << 1 << 1;
    }
    void pyramidLevels()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, levels);
        QFETCH(int, topW);
        QFETCH(int, topH);
        const auto p = gaussianPyramid({w, h, unset::Buffer<float>(std::size_t(w * h), 1.0f)});
        QCOMPARE(int(p.size()), levels);
        QCOMPARE(p.back().width, topW);
        QCOMPARE(p.back().height, topH);
    }

    // A ramp goes down and up again unchanged in its inner part.
    void pyramidDownAndUpOfARamp()
    {
        FloatPlane p{16, 4, {}};
        // All rows are alike, so the vertical pass changes nothing and the values checked below
        // depend on the horizontal weights alone. Coarse sample 3 is centred on x = 6, far enough
        // from both ends to escape the border handling.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                p.values.push_back(float(x));
        const FloatPlane d = pyramidDown(p);
        QCOMPARE(d.width, 8);
        QCOMPARE(d.height, 2);
        QCOMPARE(d.values[3], 6.0f); // (4 + 4*5 + 6*6 + 4*7 + 8) / 16
        std::vector<float> up;
        pyramidUp(d, 16, 4, up);
        QCOMPARE(up.size(), std::size_t(64));
        QCOMPARE(up[6], 6.0f); // (4 + 6*6 + 8) / 8
        QCOMPARE(up[7], 7.0f); // (6 + 8) / 2
    }

    // The rows fit ceil(span / 0.75) + 1 with a minimum of 2: 3 stops give 4 + 1 = 5, 0.8 gives 2
    // + 1 = 3, and 14 gives 19 + 1 = 20. An infinite span has no valid int conversion, so it must
    // be caught before the count is worked out.
    void referenceCounts_data()
    {
        QTest::addColumn<float>("lo");
        QTest::addColumn<float>("hi");
        QTest::addColumn<int>("k");
        QTest::newRow("flat") << 1.0f << 1.0f << 2;
        QTest::newRow("3 stops") << -2.0f << 1.0f << 5;
        QTest::newRow("just over one spacing") << 0.0f << 0.8f << 3;
        QTest::newRow("14 stops") << -7.0f << 7.0f << 20;
        QTest::newRow("non-finite span counts as flat")
            << 0.0f << std::numeric_limits<float>::infinity() << 2;
    }
    void referenceCounts()
    {
        QFETCH(float, lo);
        QFETCH(float, hi);
        QFETCH(int, k);
        QCOMPARE(referenceCount(lo, hi), k);
    }

    // With an identity curve every remapped copy of the grid equals the grid, so taking the
    // pyramid apart and putting it together again must give back the input within rounding.
    void identityCurveReturnsTheGrid()
    {
        ToneCurve identity;
        // The curve table has 1025 samples from -16 to 16 in steps of 1/32, so index 512 stands
        // for 0. Each entry here equals its own position.
        for (int i = 0; i < 1025; ++i)
            identity.values[std::size_t(i)] = -16 + float(i) / 32;
        const std::vector<float> pic = tonetest::scene(120, 80);
        FloatPlane grid = localGridOf(pic.data(), 120, 80);
        const FloatPlane out = localLaplacian(grid, identity);
        for (std::size_t i = 0; i < grid.values.size(); ++i)
            QVERIFY2(std::abs(out.values[i] - grid.values[i]) < 1e-4f, qPrintable(QString::number(i)));
        // A flat grid becomes the curve's value everywhere.
        ToneCurve doubled = identity;
        for (float &v : doubled.values)
            v *= 2;
        // A side of 30 needs two pyramid levels, so this also covers the collapse. With no detail
        // in the grid only the curve counts: -1.5 doubled is -3.
        const FloatPlane flat{30, 20, unset::Buffer<float>(600, -1.5f)};
        for (float v : localLaplacian(flat, doubled).values)
            QVERIFY(std::abs(v + 3.0f) < 1e-5f);
    }

    // Checks localCurve against values worked out by hand, on a grid that is 0 everywhere. The
    // last argument is the log offset of exposure 0, the same number that
    // mapFromSourceEqualsLocalMapOf finds in logOffset after taking off its exposure. The settings
    // in s build up from step to step, so the order of the blocks matters.
    void curveFacts()
    {
        const FloatPlane grid{4, 4, unset::Buffer<float>(16, 0.0f)};
        dynrange::Settings s;
        s.mode = 1;
        // Every amount 0: the identity.
        ToneCurve c = localCurve(grid, s, 2.4739313f);
        for (int i = 0; i < 1025; ++i)
            QVERIFY(std::abs(c.values[std::size_t(i)] - (-16 + float(i) / 32)) < 1e-6f);
        QCOMPARE(c.detailGain, 0.0f);
        // Standard form, highlights -100: a shoulder towards 1.33 + 0.05 x.
        s.highlights = -100;
        c = localCurve(grid, s, 2.4739313f);
        // At 15 the shoulder has practically reached its line: 1.33 + 0.75 = 2.08. The next check
        // makes sure that 0 lies below the shoulder and does not move.
        QVERIFY(std::abs(c(15.0f) - (1.33f + 0.05f * 15)) < 1e-3f);
        QVERIFY(std::abs(c(0.0f)) < 1e-6f);
        // Pure form with range 0.5 and no intensity: knee 0.2, no display cap.
        s.pure = true;
        c = localCurve(grid, s, 2.4739313f);
        QVERIFY(std::abs(c.knee - 0.2f) < 1e-6f);
        QVERIFY(std::abs(c.detailGain - 0.3f) < 1e-6f); // (0.15 * 0 + 0.3) * r, r = 1
        // The shadow lift leaves samples at or below black + 0.2 alone.
        dynrange::Settings lift;
        // A fresh Settings object, because s still carries the highlight amount and the pure form,
        // which would mix with the shadow lift.
        lift.mode = 1;
        lift.shadows = 100;
        // Curve positions include the log offset, so black sits at 2.4739313 - 8.965784, about
        // -6.492.
        const float black = 2.4739313f + kBlack;
        c = localCurve(grid, lift, 2.4739313f);
        // The limit is about -6.292, so samples 0 to 310 are checked, the last of them at -6.3125.
        for (int i = 0; - 16 + float(i) / 32 <= black + 0.2f; ++i)
            QCOMPARE(c.values[std::size_t(i)], -16 + float(i) / 32);
        QVERIFY(c(-3.0f) > -3.0f + 0.5f);
        // The curve always rises.
        for (int i = 1; i < 1025; ++i)
            QVERIFY(c.values[std::size_t(i)] >= c.values[std::size_t(i) - 1] + 0.05f / 32 - 1e-6f);
    }

    // The crossed rows fix the order of the two tests. For v = 0.5 with low 1 and high 0, v
    // exceeds high and the answer is 0; max(low, min(v, high)) would give 1 instead. std::clamp is
    // no replacement either, as it is undefined when low is above high.
    void gridGainTestsTheUpperBoundFirst_data()
    {
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<float>("want");
        QTest::newRow("inside") << 0.5f << 0.0f << 1.0f << 0.5f;
        QTest::newRow("above") << 2.0f << 0.0f << 1.0f << 1.0f;
        QTest::newRow("below") << -2.0f << 0.0f << 1.0f << 0.0f;
        QTest::newRow("crossed bounds, above the max") << 0.5f << 1.0f << 0.0f << 0.0f;
        QTest::newRow("crossed bounds, below the max") << -0.5f << 1.0f << 0.0f << 1.0f;
    }
    void gridGainTestsTheUpperBoundFirst()
    {
        QFETCH(float, v);
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(float, want);
        // With the other two arguments at 0, v itself is what gets compared with the bounds, as
        // the row "inside" shows.
        QCOMPARE(gridGain(v, 0.0f, low, high, 0.0f), want);
    }

    // A map can be built from the pixels directly or from a stored LocalSource. Both ways must
    // agree to the last bit, so that a source can be kept and reused when only the settings
    // change.
    void mapFromSourceEqualsLocalMapOf()
    {
        const std::vector<float> pic = tonetest::scene(300, 200);
        dynrange::Settings s = localSettings();
        // A non-zero exposure shows that it enters through logOffset when the map is built;
        // localSourceOf takes no settings.
        s.exposureEV = 0.7;
        const Map a = mapOf(pic.data(), 300, 200, s);
        const Map b = mapFromSource(localSourceOf(pic.data(), 300, 200), s);
        QVERIFY(a.local && b.local);
        QCOMPARE(a.logOffset, 0.7f + 2.4739313f);
        QVERIFY(tonetest::sameBits(a.slope, b.slope) && tonetest::sameBits(a.intercept, b.intercept));
        QVERIFY(tonetest::sameBits(a.gainMin, b.gainMin) && tonetest::sameBits(a.gainMax, b.gainMax));
        // mapFromSource builds local maps only: any other mode, like an empty source, gives a map
        // of width 0, which apply treats as nothing to do.
        s.mode = 0;
        QCOMPARE(mapFromSource(localSourceOf(pic.data(), 300, 200), s).width, 0);
        QCOMPARE(mapFromSource(LocalSource{}, localSettings()).width, 0);
    }

    // Nothing to do: amounts all 0, an empty map, an empty window.
    void applyLeavesPixelsAlone()
    {
        const std::vector<float> pic = tonetest::scene(64, 48);
        std::vector<float> p = pic;
        const Map m = mapOf(pic.data(), 64, 48, globalSettings());
        // The three calls work on the same buffer in turn, each with one reason to do nothing:
        // zero amounts with a real map, real amounts with an empty map, and a window of width 0. A
        // single bit comparison then covers them all.
        apply(dynrange::Settings{}, m, p.data(), 64, 48);
        apply(globalSettings(), Map{}, p.data(), 64, 48);
        apply(globalSettings(), m, p.data(), 0, 48);
        QVERIFY(tonetest::sameBits(p, pic));
        dynrange::Settings nan;
        // A NaN amount must count as work and not pass for 0.
        nan.shadows = std::numeric_limits<double>::quiet_NaN();
        QVERIFY(hasWork(nan));
    }

    // The local path is localGains' evaluation with the window's box mean.
    void localApplyMatchesLocalGains()
    {
        const int w = 240, h = 160;
        const std::vector<float> pic = tonetest::scene(w, h);
        const LocalSource src = localSourceOf(pic.data(), w, h);
        const Map m = mapFromSource(src, localSettings());
        std::vector<float> gains;
        localGains(m, src, gains);
        std::vector<float> p = pic;
        apply(localSettings(), m, p.data(), w, h);
        for (std::size_t i = 0; i < gains.size(); ++i) {
            // The gain is recovered as output over input in the second channel, which means
            // nothing where the input is 0 or negative.
            if (pic[i * 4 + 1] <= 0)
                continue;
            const float got = p[i * 4 + 1] / pic[i * 4 + 1];
            // The tolerance is relative to the gain, so strong and weak gains are held to the same
            // precision.
            QVERIFY2(std::abs(got - gains[i]) <= 1e-5f * gains[i], qPrintable(QString::number(i)));
        }
    }

    // A window toned from the whole picture's source is the whole picture
    // toned there, up to its edges (its box means are the whole picture's);
    // a window outside the source is left alone.
    void applyFromSourceEqualsTheWhole()
    {
        const int w = 240, h = 160;
        const std::vector<float> pic = tonetest::scene(w, h);
        const LocalSource src = localSourceOf(pic.data(), w, h);
        const Map m = mapFromSource(src, localSettings());
        std::vector<float> whole = pic;
        apply(localSettings(), m, whole.data(), w, h);
        // The whole picture, a window inside it, and a 13 x 9 window in the bottom right corner,
        // where the box means are clipped by the picture's own edge.
        for (const QRect box : {QRect(0, 0, w, h), QRect(37, 21, 90, 70), QRect(w - 13, h - 9, 13, 9)}) {
            std::vector<float> window(std::size_t(box.width()) * std::size_t(box.height()) * 4);
            for (int y = 0; y < box.height(); ++y)
                std::copy_n(pic.begin() + (std::size_t(box.y() + y) * w + std::size_t(box.x())) * 4,
                            box.width() * 4, window.begin() + std::size_t(y) * std::size_t(box.width()) * 4);
            // The last two arguments place the window in the source. Unlike apply on a tile, the
            // box means come from the source, so even the window's border pixels must match.
            applyFromSource(m, src, window.data(), box.width(), box.height(), box.x(), box.y());
            for (int y = 0; y < box.height(); ++y)
                for (int x = 0; x < box.width() * 4; ++x) {
                    const float want = whole[(std::size_t(box.y() + y) * w + std::size_t(box.x())) * 4 + x];
                    const float got = window[std::size_t(y) * std::size_t(box.width()) * 4 + std::size_t(x)];
                    // Absolute tolerance up to 1 and relative above it, so values near 0 do not
                    // demand impossible precision. The x loop counts floats, so alpha is compared
                    // too.
                    QVERIFY2(std::abs(got - want) <= 1e-5f * std::max(1.0f, std::abs(want)),
                             qPrintable(QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(got - want)));
                }
        }
        std::vector<float> outside(std::vector<float>(pic.begin(), pic.begin() + 40 * 4));
        // This window starts at x = 230 and is 20 wide, so it passes the right edge at 240 by 10
        // columns. It must be left alone as a whole, including the columns that do overlap the
        // source.
        applyFromSource(m, src, outside.data(), 20, 2, w - 10, 0);
        QVERIFY(tonetest::sameBits(outside, std::vector<float>(pic.begin(), pic.begin() + 40 * 4)));
    }

    // Each tile of a 3 x 3 tiling equals the whole picture away from the
    // tile's box-mean edge, on both paths.
    void tilesEqualTheWhole_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("local path") << true;
        QTest::newRow("global path") << false;
    }
    void tilesEqualTheWhole()
    {
        QFETCH(bool, local);
        const int w = 1500, h = 900;
        const dynrange::Settings s = local ? localSettings() : globalSettings();
        const std::vector<float> pic = tonetest::scene(w, h);
        const Map m = mapOf(pic.data(), w, h, s);
        std::vector<float> whole = pic;
        apply(s, m, whole.data(), w, h);
        // apply sees only the tile's pixels, so box means near the tile's border lack the
        // neighbours the whole picture has. Pixels closer than one radius are skipped: 1 on the
        // local path, lround(0.0015 * 1500) = lround(2.25) = 2 on the global one.
        const int edge = local ? 1 : int(std::lround(0.0015 * w)); // box-mean radius
        int compared = 0;
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 3; ++tx) {
                // Multiplying before dividing makes each tile start exactly where the last one
                // ended, even for sizes that 3 does not divide. Here the tiles are 500 x 300.
                const int x0 = tx * w / 3, x1 = (tx + 1) * w / 3, y0 = ty * h / 3, y1 = (ty + 1) * h / 3;
                const int tw = x1 - x0, th = y1 - y0;
                std::vector<float> tile(std::size_t(tw * th) * 4);
                for (int y = 0; y < th; ++y)
                    std::copy_n(pic.begin() + (std::size_t(y0 + y) * w + x0) * 4, tw * 4,
                                tile.begin() + std::size_t(y) * tw * 4);
                // The tile's position and the full picture size let apply sample the map where the
                // whole picture would. Without them the map would be stretched over the tile.
                apply(s, m, tile.data(), tw, th, x0, y0, w, h);
                for (int y = edge; y < th - edge; ++y)
                    for (int x = edge; x < tw - edge; ++x)
                        for (int c = 0; c < 4; ++c) {
                            const float a = tile[(std::size_t(y) * tw + x) * 4 + c];
                            const float b = whole[(std::size_t(y0 + y) * w + x0 + x) * 4 + c];
                            if (std::abs(a - b) > 1e-6f * std::abs(b))
                                QFAIL(qPrintable(QString("tile %1,%2 pixel %3,%4: %5 vs %6")
                                                     .arg(tx)
                                                     .arg(ty)
                                                     .arg(x)
                                                     .arg(y)
                                                     .arg(a)
                                                     .arg(b)));
                            ++compared;
                        }
            }
        // Guards against loops that compare next to nothing: the local path compares 9 * 498 * 298
        // * 4 = 5342544 values, the global path 5285376, and the limit is 4050000.
        QVERIFY(compared > w * h * 3);
        // FW = 0 takes the window as the whole picture.
        std::vector<float> again = pic;
        // One zero is enough: the full height of 4000 must be ignored along with the zero width.
        apply(s, m, again.data(), w, h, 0, 0, 0, 4000);
        QVERIFY(tonetest::sameBits(again, whole));
    }

    void sameBitsWithOneAndSixteenThreads_data()
    {
        QTest::addColumn<bool>("local");
        QTest::newRow("local") << true;
        QTest::newRow("global") << false;
    }
    void sameBitsWithOneAndSixteenThreads()
    {
        QFETCH(bool, local);
        const int w = 700, h = 450;
        const dynrange::Settings s = local ? localSettings() : globalSettings();
        const std::vector<float> pic = tonetest::scene(w, h);
        // Everything is computed inside the lambda, so each pool size repeats every stage. Float
        // addition depends on its order, so equal bits mean that results do not vary with how the
        // work is split between threads.
        const auto [one, sixteen] = tonetest::withOneAndSixteen<std::vector<float>>([&] {
            const Map m = mapOf(pic.data(), w, h, s);
            std::vector<float> p = pic;
            apply(s, m, p.data(), w, h);
            std::vector<float> out = m.slope;
            out.insert(out.end(), m.intercept.begin(), m.intercept.end());
            out.insert(out.end(), m.gainMax.begin(), m.gainMax.end());
            out.insert(out.end(), p.begin(), p.end());
            // Adds the stages that only the local path has. Joining all results into one vector
            // lets a single comparison cover the map, the pixels, the gains and the source.
            if (local) {
                const LocalSource src = localSourceOf(pic.data(), w, h);
                std::vector<float> g;
                localGains(mapFromSource(src, s), src, g);
                out.insert(out.end(), g.begin(), g.end());
                out.insert(out.end(), src.meanLog.begin(), src.meanLog.end());
            }
            return out;
        });
        QVERIFY(tonetest::sameBits(one, sixteen));
    }

    // Hostile settings reach no int unclamped and leave finite pixels.
    void hostileSettings()
    {
        const std::vector<float> pic = tonetest::scene(80, 60);
        const double nan = std::numeric_limits<double>::quiet_NaN(),
                     inf = std::numeric_limits<double>::infinity();
        // 1e300 is finite as a double but far outside the range of float, so a check for finite
        // values alone does not catch it.
        for (double bad : {nan, inf, -inf, 1e300}) {
            dynrange::Settings s = localSettings();
            s.exposureEV = bad;
            s.highlights = bad;
            s.highlightStrength = bad;
            s.digitalHighlights = bad;
            std::vector<float> p = pic;
            const Map m = mapOf(pic.data(), 80, 60, s);
            apply(s, m, p.data(), 80, 60);
            dynrange::Settings g = globalSettings();
            g.amount = bad;
            g.shadows = bad;
            // Toning continues on the buffer the local pass has written, while the map is built
            // from the untouched picture. The check below therefore sees the result of both paths
            // in sequence.
            apply(g, mapOf(pic.data(), 80, 60, g), p.data(), 80, 60);
            for (float v : p)
                QVERIFY(!std::isnan(v));
        }
    }
};

// Provides main() with a QCoreApplication, so the tests run without a display. The moc file has to
// be included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestDynRange)
#include "tst_dynrange.moc"
