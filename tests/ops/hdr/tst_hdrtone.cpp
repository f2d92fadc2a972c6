// Shadow noise reduction, the suggested tone and the two tone mappers of a
// merged picture.

#include "HdrFixtures.h"
#include "ops/hdr/AutoTone.h"
#include "ops/hdr/ShadowNoise.h"
#include "ops/hdr/ToneMapDramatic.h"
#include "ops/hdr/ToneMapNatural.h"
#include "platform/WorkerPool.h"

#include <QtTest>

#include <cstring>
#include <limits>

namespace {

std::vector<float> uniformRgb(int w, int h, float r, float g, float b)
{
    return hdrfixtures::uniform(w, h, r, g, b).rgb;
}

// Compares the raw bytes, so two NaNs of the same bits count as equal while 0 and -0 do not, which
// float == would judge the other way round. The sizes are compared first, so memcmp cannot run
// past the shorter buffer. Two template types let a std::vector be held against an unset::Buffer;
// both must hold floats, as the byte count assumes.
template <typename A, typename B> bool bitIdentical(const A &a, const B &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A merged scene of a wide range: the textured scene times 2^(4 x/w - 2), so
// about eight stops from left to right.
std::vector<float> wideScene(int w, int h)
{
    hdr::HdrFrame f = hdrfixtures::frame(w, h, 0, 0, 0);
    // The exponent runs from -3 at the left edge to just under 5 at the right: with w = 120 the
    // gain is 1/8 at x = 0 and 2^1 = 2 at x = 60. The three channels of a pixel share one gain, so
    // its colour ratios stay.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                f.rgb[std::size_t(y * w + x) * 3 + std::size_t(c)] *=
                    std::exp2(8.0f * float(x) / float(w) - 3.0f);
    return f.rgb;
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name plus that ending and runs it once per
// row; the others run once. Names and types in QFETCH must match the columns added there.
class HdrToneTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives one reason alone to do nothing: the rows with an amount of 0 or less have
    // ample size, and the 7 pixel rows ask for the full amount.
    void shadowNoiseLeavesPicturesAlone_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<double>("amount");
        QTest::newRow("amount 0") << 32 << 32 << 0.0;
        QTest::newRow("negative amount") << 32 << 32 << -0.5;
        QTest::newRow("7 pixels wide") << 7 << 32 << 1.0;
        QTest::newRow("7 pixels high") << 32 << 7 << 1.0;
    }
    void shadowNoiseLeavesPicturesAlone()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(double, amount);
        std::vector<float> rgb = hdrfixtures::frame(w, h, -4, 0, 0, 0.002f).rgb;
        const std::vector<float> before = rgb;
        hdr::reduceHdrShadowNoise(rgb, w, h, amount);
        // Exact bits are asked for because even a pass over a flat picture scales it by Y / (Y +
        // 0.00001), as shadowNoiseKeepsAUniformPicture shows. A tolerance could hide that.
        QVERIFY(bitIdentical(rgb, before));
    }

    void shadowNoiseWorksOnlyInTheShadows()
    {
        const int w = 64, h = 64;
        // Left half deep shadow with noise, right half at luminance 0.07.
        std::vector<float> rgb = hdrfixtures::frame(w, h, -5, 0, 0, 0.002f).rgb;
        // The right half becomes 0.07, 0.071 or 0.072, all above 1/16 = 0.0625. The small diagonal
        // pattern matters: any smoothing there would change values, where a flat area might hide
        // it.
        for (int y = 0; y < h; ++y)
            for (int x = 32; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[std::size_t(y * w + x) * 3 + std::size_t(c)] = 0.07f + 0.001f * float((x + y) % 3);
        const std::vector<float> before = rgb;
        hdr::reduceHdrShadowNoise(rgb, w, h, 0.8);
        int changedShadows = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const std::size_t i = std::size_t(y * w + x) * 3 + std::size_t(c);
                    QVERIFY(rgb[i] >= 0);
                    // Columns 24 to 31 lie beside the jump to the bright half and are held only to
                    // be non-negative, neither to change nor to stay.
                    if (x >= 32)
                        QCOMPARE(rgb[i], before[i]); // above 1/16: untouched, bit for bit
                    else if (x < 24 && rgb[i] != before[i])
                        ++changedShadows;
                }
        // Columns 0 to 23 hold 24 x 64 x 3 = 4608 channel values, so more than a third of them
        // must have changed.
        QVERIFY(changedShadows > 24 * 64);

        // Above 1 acts as 1.
        std::vector<float> one = before, more = before;
        hdr::reduceHdrShadowNoise(one, w, h, 1.0);
        hdr::reduceHdrShadowNoise(more, w, h, 7.0);
        QVERIFY(bitIdentical(one, more));
    }

    // The guided filter of a constant is that constant: each channel only
    // comes back times Y / (Y + 0.00001).
    void shadowNoiseKeepsAUniformPicture()
    {
        const int w = 40, h = 30;
        std::vector<float> rgb = uniformRgb(w, h, 0.012f, 0.01f, 0.006f);
        hdr::reduceHdrShadowNoise(rgb, w, h, 0.65);
        // These are the Rec. 2020 luminance weights. Here Y is about 0.010288 and k about 0.99903,
        // so red drops by about 1.2e-5 and blue by 5.8e-6. Both exceed the tolerance of 2e-6, so
        // leaving the factor out would fail the test.
        const float Y = 0.2627f * 0.012f + 0.678f * 0.01f + 0.0593f * 0.006f;
        const float k = Y / (Y + 0.00001f);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            QVERIFY(std::fabs(rgb[i] - 0.012f * k) < 2e-6f);
            QVERIFY(std::fabs(rgb[i + 1] - 0.01f * k) < 2e-6f);
            QVERIFY(std::fabs(rgb[i + 2] - 0.006f * k) < 2e-6f);
        }
    }

    void autoToneSuggestions_data()
    {
        QTest::addColumn<std::vector<float>>("rgb");
        QTest::addColumn<int>("w");
        QTest::addColumn<std::vector<double>>("expected");
        // exposure, highlights, shadows, whites, blacks, contrast,
        // midHighlights, highlightsRange, edgeCleanup
        QTest::newRow("empty picture")
            << std::vector<float>{} << 0 << std::vector<double>{0, 0, 0, 0, 0, 0, 0, 50, 0};
        QTest::newRow("uniform 0.18") << uniformRgb(20, 10, 0.18f, 0.18f, 0.18f) << 20
                                      << std::vector<double>{-0.6008, -30, 5, -6.611, -10, 15, 10, 55, 0};
    }
    void autoToneSuggestions()
    {
        QFETCH(std::vector<float>, rgb);
        QFETCH(int, w);
        QFETCH(std::vector<double>, expected);
        // The height is worked out from the data: 600 floats / 3 / 20 = 10 rows. The empty picture
        // has w = 0 and must skip that division.
        const hdr::HdrAutoSettings s = hdr::hdrAutoTone(rgb, w, w ? int(rgb.size()) / 3 / w : 0);
        // The order here must follow the columns of numbers in the data rows, since the loop pairs
        // them by index alone.
        const double got[9] = {s.exposure, s.highlights,    s.shadows,         s.whites,     s.blacks,
                               s.contrast, s.midHighlights, s.highlightsRange, s.edgeCleanup};
        // Some expected values are written to three decimals, such as -6.611, which may be off by
        // 0.0005 from rounding; 6e-4 just covers that.
        for (int i = 0; i < 9; ++i)
            QVERIFY2(std::fabs(got[i] - expected[std::size_t(i)]) < 6e-4,
                     qPrintable(QString("field %1: %2").arg(i).arg(got[i])));
    }

    void autoToneExposureStops()
    {
        // The two greys lie about 15 stops apart (20 / 0.0005 = 40000), yet the suggestions differ
        // by only 5: the exposure stops at 2.5 either way.
        QCOMPARE(hdr::hdrAutoTone(uniformRgb(10, 10, 0.0005f, 0.0005f, 0.0005f), 10, 10).exposure, 2.5);
        QCOMPARE(hdr::hdrAutoTone(uniformRgb(10, 10, 20.0f, 20.0f, 20.0f), 10, 10).exposure, -2.5);
        // A NaN pixel counts as black rather than upsetting the percentiles.
        std::vector<float> rgb = uniformRgb(10, 10, 0.18f, 0.18f, 0.18f);
        // Only the red value of the first pixel is spoilt, which is enough to make any luminance
        // summed from its channels NaN.
        rgb[0] = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(std::isfinite(hdr::hdrAutoTone(rgb, 10, 10).exposure));
    }

    void toneValuesFromASuggestion()
    {
        // The values are all different, so two fields swapped in the conversion would show. They
        // are filled in by position, so this also depends on the order in which the struct
        // declares its fields.
        hdr::HdrAutoSettings s{1, 2, 3, 4, 5, 6, 7, 8, 9};
        const HdrTone::Values v = hdr::hdrToneFromAuto(s);
        QCOMPARE(v.exposure, 1.0);
        QCOMPARE(v.highlights, 2.0);
        QCOMPARE(v.shadows, 3.0);
        QCOMPARE(v.whites, 4.0);
        QCOMPARE(v.blacks, 5.0);
        QCOMPARE(v.contrast, 6.0);
        QCOMPARE(v.midHighlights, 7.0);
        QCOMPARE(v.highlightsRange, 8.0);
    }

    void naturalExposures()
    {
        // The first exposure is log2(0.85 / 4) = -2.234, which brings the upper value to 0.85; the
        // last is log2(0.25 / 0.005) = 5.644, which brings the lower one to 0.25. The others lie
        // between them in even steps of about 1.97.
        const std::vector<double> five = hdr::naturalExposures(0.005, 4.0);
        const double expected[5] = {-2.234, -0.265, 1.705, 3.674, 5.644};
        QCOMPARE(five.size(), std::size_t(5));
        for (int i = 0; i < 5; ++i)
            QVERIFY(std::fabs(five[std::size_t(i)] - expected[i]) < 1e-3);
        // A range of at most 1.77 stops: three equal exposures.
        const std::vector<double> three = hdr::naturalExposures(0.1, 0.34);
        // 0.34 / 0.1 = 3.4 is the same ratio as 0.85 / 0.25, so the exposures that suit the two
        // ends meet at log2(2.5) = 1.32 and there is nothing left to spread.
        QCOMPARE(three.size(), std::size_t(3));
        QCOMPARE(three[0], three[2]);
        QVERIFY(std::fabs(three[0] - std::log2(0.85 / 0.34)) < 1e-12);
    }

    void naturalLevels_data()
    {
        // The expected count is 1 plus the halvings needed to bring the shorter side to 12 or
        // less, up to 12 levels: 100 takes four halvings and gives 5. As 12 x 2^10 = 12288, that
        // size gives 11 and one pixel more gives 12; 50000 would need more and stays at 12.
        QTest::addColumn<int>("shorter");
        QTest::addColumn<int>("levels");
        QTest::newRow("12") << 12 << 1;
        QTest::newRow("13") << 13 << 2;
        QTest::newRow("25") << 25 << 3;
        QTest::newRow("100") << 100 << 5;
        QTest::newRow("4000") << 4000 << 10;
        QTest::newRow("12288") << 12288 << 11;
        QTest::newRow("12289") << 12289 << 12;
        QTest::newRow("50000") << 50000 << 12;
    }
    void naturalLevels()
    {
        QFETCH(int, shorter);
        // QTEST compares with the column named in the string, so that column needs no QFETCH.
        QTEST(hdr::naturalLevels(shorter), "levels");
    }

    void pyramidKeepsAConstant()
    {
        FloatPlane flat{13, 7, unset::Buffer<float>(13 * 7, 0.25f)};
        const std::vector<FloatPlane> g = hdr::gaussianPyramid(flat, 4);
        // Level 0 has the size of the input and each further one halves it, rounding up: 13 x 7, 7
        // x 4, 4 x 2, 2 x 1.
        QCOMPARE(g.size(), std::size_t(4));
        QCOMPARE(g[1].width, 7);
        QCOMPARE(g[1].height, 4);
        QCOMPARE(g[3].width, 2);
        QCOMPARE(g[3].height, 1);
        // The value survives at the borders only if the filter weights add up to 1 there too,
        // which small odd sizes put to the test.
        for (const FloatPlane &level : g)
            for (float v : level.values)
                QVERIFY(std::fabs(v - 0.25f) < 1e-6f);
        // The target size has to be given, because a width of 7 may come from 13 or from 14.
        const FloatPlane up = hdr::expandLevel(g[1], 13, 7);
        for (float v : up.values)
            QVERIFY(std::fabs(v - 0.25f) < 1e-6f);
    }

    void naturalResultRangeAndProgress_data()
    {
        // By naturalLevels a shorter side of 12 gives one level and one of 100 gives five, so the
        // blend is run both without and with coarser levels.
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("one level (12 high)") << 40 << 12;
        QTest::newRow("five levels") << 120 << 100;
    }
    void naturalResultRangeAndProgress()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        const std::vector<float> rgb = wideScene(w, h);
        std::vector<double> reports;
        const std::vector<float> out =
            hdr::toneMapNatural(rgb, w, h, [&](double f) { reports.push_back(f); });
        QCOMPARE(out.size(), rgb.size());
        for (float v : out)
            QVERIFY(v >= 0 && v < 1);
        // N reports up to 0.25, then 3 N up to exactly 1, always rising.
        QVERIFY(reports.size() % 4 == 0);
        // With N = 5 there are 20 reports: index 4 must be 0.25 and index 19 must be 1. The bounds
        // on N take in both counts that naturalExposures returned above, 3 and 5.
        const std::size_t N = reports.size() / 4;
        QVERIFY(N >= 3 && N <= 5);
        QCOMPARE(reports[N - 1], 0.25);
        QCOMPARE(reports.back(), 1.0);
        QVERIFY(std::is_sorted(reports.begin(), reports.end()));
        // is_sorted lets equal neighbours pass, so this check is what makes the rise strict.
        QVERIFY(std::adjacent_find(reports.begin(), reports.end()) == reports.end());
    }

    void onePixelPicture()
    {
        std::vector<float> rgb{0.01f, 0.02f, 0.005f};
        const std::vector<float> before = rgb;
        hdr::reduceHdrShadowNoise(rgb, 1, 1, 1.0);
        QVERIFY(bitIdentical(rgb, before));
        // The dramatic mapper returns a Buffer, so its values are copied into a vector below; that
        // lets one loop check both results. The empty braces pass no progress callback.
        const unset::Buffer<float> dramatic = hdr::toneMapDramatic(rgb, 1, 1, 0.5, {});
        for (const std::vector<float> &out :
             {hdr::toneMapNatural(rgb, 1, 1, {}), std::vector<float>(dramatic.begin(), dramatic.end())}) {
            QCOMPARE(out.size(), std::size_t(3));
            for (float v : out)
                QVERIFY(v >= 0 && v <= 1);
        }
    }

    void naturalOfBlackAndOfNothing()
    {
        // Black has neither a ratio nor a logarithm to work with, so this guards against NaN as
        // well as against a lifted black: the result must be 0.
        const std::vector<float> black(30 * 20 * 3, 0.0f);
        const std::vector<float> out = hdr::toneMapNatural(black, 30, 20, {});
        QCOMPARE(out.size(), black.size());
        for (float v : out)
            QCOMPARE(v, 0.0f);
        QVERIFY(hdr::toneMapNatural({}, 0, 0, {}).empty());
    }

    // Both bases equal the log luminance and the coarse range is 0, so a
    // uniform grey Y comes out as 0.18 Y / (Y + 0.00001) whatever the strength.
    void dramaticGrey_data()
    {
        QTest::addColumn<float>("Y");
        QTest::addColumn<double>("strength");
        QTest::newRow("0.18, strength 0.7") << 0.18f << 0.7;
        QTest::newRow("4.0, strength 0") << 4.0f << 0.0;
        QTest::newRow("0.0002, strength 1") << 0.0002f << 1.0;
    }
    void dramaticGrey()
    {
        QFETCH(float, Y);
        QFETCH(double, strength);
        const std::vector<float> rgb = uniformRgb(70, 50, Y, Y, Y);
        const unset::Buffer<float> out = hdr::toneMapDramatic(rgb, 70, 50, strength, {});
        // The small term shows only in the dark: Y = 0.0002 gives about 0.1714, while 4.0 gives
        // practically 0.18. The tolerance is relative, with a small absolute part added.
        const float expected = 0.18f * Y / (Y + 0.00001f);
        for (float v : out)
            QVERIFY2(std::fabs(v - expected) < 2e-4f * expected + 1e-7f, qPrintable(QString::number(v)));
    }

    void dramaticRangeStrengthAndProgress()
    {
        const int w = 160, h = 90;
        std::vector<float> rgb = wideScene(w, h);
        rgb[5] = -0.3f; // a negative channel counts as 0
        std::vector<double> reports;
        const unset::Buffer<float> out =
            hdr::toneMapDramatic(rgb, w, h, 1.0, [&](double f) { reports.push_back(f); });
        QCOMPARE(reports, (std::vector<double>{0.3, 0.6, 1.0}));
        for (float v : out)
            QVERIFY(v >= 0 && v <= 1);
        // The first result was made at strength 1, so 3 must act as 1; the next check does the
        // same for -2 and 0.
        QVERIFY(bitIdentical(out, hdr::toneMapDramatic(rgb, w, h, 3.0, {})));
        QVERIFY(bitIdentical(hdr::toneMapDramatic(rgb, w, h, 0.0, {}),
                             hdr::toneMapDramatic(rgb, w, h, -2.0, {})));
        QVERIFY(hdr::toneMapDramatic({}, 0, 0, 0.5, {}).empty());
        // Over the picture itself it reports the same and gives the same
        // bits; a picture shorter than its sizes is emptied.
        std::vector<float> overItself = rgb;
        reports.clear();
        hdr::toneMapDramaticInPlace(overItself, w, h, 1.0, [&](double f) { reports.push_back(f); });
        QCOMPARE(reports, (std::vector<double>{0.3, 0.6, 1.0}));
        QVERIFY(bitIdentical(out, overItself));
        // One float less than 160 x 90 x 3 = 43200, the smallest shortfall there can be.
        std::vector<float> tooShort(std::size_t(w * h * 3 - 1), 0.5f);
        hdr::toneMapDramaticInPlace(tooShort, w, h, 0.5, {});
        QVERIFY(tooShort.empty());
    }

    // The dramatic look, bit for bit, as the code made it before its passes
    // were fused, its percentiles counted on the pool and its log luminance
    // made twice (the hashes were taken then), on one worker and on sixteen. The larger picture's coarse
    // base gives 100000 samples, so its percentiles take the counting road.
    void dramaticKeepsItsBits_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<quint64>("hash");
        QTest::newRow("97 x 61") << 97 << 61 << Q_UINT64_C(0xcdb0939dfbfc200f);
        QTest::newRow("1000 x 700") << 1000 << 700 << Q_UINT64_C(0x9fd15a730e5bb0a8);
    }
    void dramaticKeepsItsBits()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(quint64, hash);
        std::vector<float> rgb(std::size_t(width) * std::size_t(height) * 3);
        // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same noise on
        // every run. The stored hashes depend on the seed, the constants and the order of the
        // loops.
        std::uint32_t s = 11;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    s = s * 1664525u + 1013904223u;
                    // Tiles of 13 x 7 pixels take eleven levels from 0.02 to about 2.75, and green
                    // and blue are 1.2 and 1.4 times red. The top 24 bits of s over 2^24 lie in 0
                    // to 1, which makes a noise factor from 0.9 to about 1.1.
                    rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + std::size_t(c)] =
                        (0.02f + 3.0f * float((x / 13 + y / 7) % 11) / 11.0f) * (1 + 0.2f * float(c)) *
                        (0.9f + 0.2f * float(s >> 8) / 16777216.0f);
                }
        // These three land in different pixels of the first row: the blue of pixel 1, the green of
        // pixel 33 and the blue of pixel 66. They hold the handling of absurd input to the same
        // bits as well.
        rgb[5] = std::numeric_limits<float>::quiet_NaN();
        rgb[100] = std::numeric_limits<float>::infinity();
        rgb[200] = -1;
        for (const int workers : {1, 16}) {
            // The loop variable does not hide the namespace here, because a name before :: is
            // looked up among namespaces and types only.
            workers::setPoolSize(workers);
            const auto hashOf = [](const auto &out) {
                // A hash in the manner of FNV-1a, but taking a whole 32-bit float per step instead
                // of a byte. It depends on the order of the values, and changing it would make
                // both stored hashes useless.
                quint64 h = Q_UINT64_C(1469598103934665603);
                for (const float v : out) {
                    std::uint32_t b;
                    std::memcpy(&b, &v, sizeof b);
                    h = (h ^ b) * Q_UINT64_C(1099511628211);
                }
                return h;
            };
            QCOMPARE(hashOf(hdr::toneMapDramatic(rgb, width, height, 0.7, {})), hash);
            // Written over the picture, band after band on the pool.
            std::vector<float> overItself = rgb;
            // The same hash is expected although input and output share memory, so a band must not
            // overwrite values that a later step still needs as input.
            hdr::toneMapDramaticInPlace(overItself, width, height, 0.7, {});
            QCOMPARE(hashOf(overItself), hash);
        }
        workers::setPoolSize(0);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in this .cpp;
// without it the class's meta-object code would be missing when linking.
QTEST_MAIN(HdrToneTest)
#include "tst_hdrtone.moc"
