// The gain estimate and the merge accumulator: identities that hold whatever
// the weights are, clipped pixels, moving objects and shifted frames.

#include "HdrFixtures.h"
#include "ops/hdr/BracketMerge.h"
#include "ops/hdr/PlaneHelpers.h"

#include <QtTest>

using hdrfixtures::frame;

namespace {

hdr::HdrFrame scaled(const hdr::HdrFrame &f, float factor, double gain)
{
    hdr::HdrFrame out = f;
    for (float &v : out.rgb)
        v *= factor;
    out.gain = gain;
    return out;
}

// Bright values along the first row lift the frame's clip level above the
// rest of it.
void brightenFirstRow(hdr::HdrFrame &f, float value)
{
    std::fill(f.rgb.begin(), f.rgb.begin() + std::ptrdiff_t(f.width) * 3, value);
}

float maxDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    float d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]) / std::max(1e-3f, std::fabs(b[i])));
    return d;
}

} // namespace

class HdrMergeTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { workers::setPoolSize(0); }

    void gainOfABrighterFrame()
    {
        const int w = 64, h = 48;
        std::vector<float> ref(std::size_t(w) * h), f(ref.size());
        for (std::size_t i = 0; i < ref.size(); ++i) {
            ref[i] = 0.05f + 0.35f * float(i % 97) / 96.0f;
            f[i] = ref[i] * 1.5f;
        }
        QVERIFY(std::fabs(hdr::estimateFrameGain(ref, f, w, h, 0, 0) - 1.5) < 1e-6);

        // Shifted previews: pairs are formed across the shift.
        std::vector<float> moved(ref.size(), 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x + 3 < w && y - 2 >= 0)
                    moved[std::size_t((y - 2) * w + x + 3)] = ref[std::size_t(y * w + x)] * 1.5f;
        QVERIFY(std::fabs(hdr::estimateFrameGain(ref, moved, w, h, 3, -2) - 1.5) < 1e-6);
    }

    void gainNeedsTwoPercentOfMidTones()
    {
        const int w = 50, h = 50; // 2 % is 50 pairs
        std::vector<float> ref(std::size_t(w) * h, 0.9f), f(ref.size(), 0.9f);
        for (int i = 0; i < 49; ++i)
            ref[std::size_t(i)] = f[std::size_t(i)] = 0.3f;
        QCOMPARE(hdr::estimateFrameGain(ref, f, w, h, 0, 0), 0.0);
        ref[49] = f[49] = 0.3f;
        QCOMPARE(hdr::estimateFrameGain(ref, f, w, h, 0, 0), 1.0);
        // Previews that do not overlap at all.
        QCOMPARE(hdr::estimateFrameGain(ref, f, w, h, w, 0), 0.0);
    }

    void settingsAreClamped_data()
    {
        QTest::addColumn<int>("deghost");
        QTest::addColumn<double>("edges");
        QTest::addColumn<double>("darkBlend");
        QTest::addColumn<int>("deghostUsed");
        QTest::addColumn<double>("edgesUsed");
        QTest::addColumn<double>("darkBlendUsed");
        QTest::newRow("above") << 5 << 1.7 << 1.5 << 3 << 1.0 << 1.0;
        QTest::newRow("below") << -1 << -0.5 << -0.2 << 0 << -0.5 << 0.0;
        QTest::newRow("inside") << 2 << 0.5 << 0.3 << 2 << 0.5 << 0.3;
    }
    void settingsAreClamped()
    {
        QFETCH(int, deghost);
        QFETCH(double, edges);
        QFETCH(double, darkBlend);
        const hdr::HdrFrame ref = frame(16, 16, 0, 0, 0);
        const hdr::HdrMerge merge(ref, deghost, edges, darkBlend);
        QTEST(merge.deghostLevel(), "deghostUsed");
        QTEST(merge.edgeSetting(), "edgesUsed");
        QTEST(merge.darkBlendSetting(), "darkBlendUsed");
    }

    void referenceAloneComesBack_data()
    {
        QTest::addColumn<double>("edges");
        QTest::newRow("clip map") << 0.5;
        QTest::newRow("per-pixel ramp") << -1.0;
    }
    void referenceAloneComesBack()
    {
        QFETCH(double, edges);
        hdr::HdrFrame ref = frame(90, 70, 1.5, 0, 0, 0.01f); // some pixels clipped at 1
        const hdr::HdrMerge merge(ref, 2, edges, 0.3);
        const std::vector<float> out = merge.result();
        QVERIFY(maxDifference(out, ref.rgb) < 1e-6f);
    }

    // The same scene exactly twice as bright with gain 2: a weighted mean of
    // equal values, so the reference comes back wherever the weights go.
    void exactDoubleFrameChangesNothing_data()
    {
        QTest::addColumn<int>("deghost");
        QTest::addColumn<double>("edges");
        QTest::addColumn<int>("threads");
        QTest::newRow("clip map, no deghost") << 0 << 0.5 << 1;
        QTest::newRow("ramp, deghost high") << 3 << -1.0 << 1;
        QTest::newRow("clip map, deghost, 16 workers") << 2 << 0.5 << 16;
    }
    void exactDoubleFrameChangesNothing()
    {
        QFETCH(int, deghost);
        QFETCH(double, edges);
        QFETCH(int, threads);
        workers::setPoolSize(threads);
        const hdr::HdrFrame ref = frame(130, 90, 0, 0, 0); // values below 0.5
        const hdr::HdrFrame bright = scaled(ref, 2.0f, 2.0);
        hdr::HdrMerge merge(ref, deghost, edges, 0.3);
        merge.add(bright, 0, 0);
        QVERIFY(maxDifference(merge.result(), ref.rgb) < 1e-5f);
    }

    // Clipped in every frame: no weight anywhere, and the darkest frame's value
    // divided by its gain.
    void pixelClippedEverywhereTakesTheDarkestFrame()
    {
        const int w = 40, h = 40;
        hdr::HdrFrame ref = hdrfixtures::uniform(w, h, 0.2f, 0.2f, 0.2f);
        hdr::HdrFrame dark = hdrfixtures::uniform(w, h, 0.1f, 0.1f, 0.1f);
        dark.gain = 0.5;
        hdr::HdrFrame bright = hdrfixtures::uniform(w, h, 0.4f, 0.4f, 0.4f);
        bright.gain = 2;
        // One clipped pixel in every frame, with 1 as every frame's clip value.
        const std::size_t p = std::size_t(20 * w + 20) * 3;
        for (hdr::HdrFrame *f : {&ref, &dark, &bright})
            f->rgb[p] = f->rgb[p + 1] = f->rgb[p + 2] = 1.0f;
        // The dark frame's clip level is 0.25 (its floor): 0.6 is clipped there.
        dark.rgb[p] = dark.rgb[p + 1] = dark.rgb[p + 2] = 0.6f;
        hdr::HdrMerge merge(ref, 0, -1, 0);
        merge.add(bright, 0, 0);
        merge.add(dark, 0, 0);
        const std::vector<float> out = merge.result();
        QCOMPARE(out[p], 0.6f / 0.5f);
        QCOMPARE(out[p + 1], 0.6f / 0.5f);
        // Elsewhere the frames agree on 0.2.
        QVERIFY(std::fabs(out[0] - 0.2f) < 1e-6f);
    }

    // A patch 25 % brighter than the reference in the second frame: dropped at
    // High (threshold 0.2), kept at Low (threshold 0.6).
    void ghostIsDroppedAtHighKeptAtLow_data()
    {
        QTest::addColumn<int>("deghost");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("high") << 3 << true;
        QTest::newRow("medium") << 2 << false;
        QTest::newRow("low") << 1 << false;
        QTest::newRow("off") << 0 << false;
    }
    void ghostIsDroppedAtHighKeptAtLow()
    {
        QFETCH(int, deghost);
        QFETCH(bool, dropped);
        const int w = 200, h = 200;
        const hdr::HdrFrame ref = hdrfixtures::uniform(w, h, 0.2f, 0.2f, 0.2f);
        hdr::HdrFrame f = hdrfixtures::uniform(w, h, 0.4f, 0.4f, 0.4f);
        f.gain = 2;
        for (int y = 60; y < 140; ++y)
            for (int x = 60; x < 140; ++x)
                for (int c = 0; c < 3; ++c)
                    f.rgb[std::size_t(y * w + x) * 3 + std::size_t(c)] = 0.5f; // 0.25 after its gain
        brightenFirstRow(f, 0.9f); // a clip level of 0.882, so the patch is not near clipping
        hdr::HdrMerge merge(ref, deghost, -1, 0);
        merge.add(f, 0, 0);
        const float centre = merge.result()[std::size_t(100 * w + 100) * 3];
        if (dropped)
            QVERIFY(std::fabs(centre - 0.2f) < 1e-6f);
        else
            QVERIFY(centre > 0.225f); // the brighter frame weighs about twice
    }

    // The frame shifted by (10, 0) has nothing for the last 10 columns: the
    // reference alone covers them.
    void shiftedFrameLeavesTheEdgeToTheReference()
    {
        const int w = 80, h = 64;
        const hdr::HdrFrame ref = hdrfixtures::uniform(w, h, 0.2f, 0.2f, 0.2f);
        hdr::HdrFrame f = hdrfixtures::uniform(w, h, 0.6f, 0.6f, 0.6f);
        f.gain = 2; // 0.3 once normalised: it disagrees with the reference
        brightenFirstRow(f, 1.0f);
        hdr::HdrMerge merge(ref, 0, -1, 0);
        merge.add(f, 10, 0);
        const std::vector<float> out = merge.result();
        for (int y = 1; y < h; ++y) {
            QCOMPARE(out[std::size_t(y * w + (w - 1)) * 3], 0.2f);
            QCOMPARE(out[std::size_t(y * w + (w - 10)) * 3], 0.2f);
            QVERIFY(out[std::size_t(y * w + (w - 11)) * 3] > 0.25f);
        }
    }

    void frameOfAnotherSizeIsIgnored()
    {
        const hdr::HdrFrame ref = frame(40, 30, 0, 0, 0);
        hdr::HdrMerge merge(ref, 2, 0.5, 0.3);
        hdr::HdrFrame other = frame(41, 30, 1, 0, 0);
        other.gain = 2;
        merge.add(other, 0, 0);
        hdr::HdrFrame broken = frame(40, 30, 1, 0, 0);
        broken.rgb.resize(10); // fewer values than its size says
        merge.add(broken, 0, 0);
        QVERIFY(maxDifference(merge.result(), ref.rgb) < 1e-6f);
    }

    void oneByOneBracket()
    {
        const hdr::HdrFrame ref = hdrfixtures::uniform(1, 1, 0.3f, 0.2f, 0.1f);
        hdr::HdrFrame f = hdrfixtures::uniform(1, 1, 0.6f, 0.4f, 0.2f);
        f.gain = 2;
        hdr::HdrMerge merge(ref, 3, 0.5, 0.3);
        merge.add(f, 0, 0);
        const std::vector<float> out = merge.result();
        QCOMPARE(out.size(), std::size_t(3));
        QVERIFY(std::fabs(out[0] - 0.3f) < 1e-6f);
    }

    void clipLevelIsClamped()
    {
        QCOMPARE(hdr::clipLevel(hdrfixtures::uniform(10, 10, 0.1f, 0.1f, 0.1f)), 0.25f);
        QCOMPARE(hdr::clipLevel(hdrfixtures::uniform(10, 10, 20, 1, 1)), 8.0f);
        QCOMPARE(hdr::clipLevel(hdrfixtures::uniform(10, 10, 0.5f, 1.0f, 0.2f)), 0.98f);
    }

    // The level of a textured frame: the sorted largest channels of every
    // fifth pixel, on one worker and on sixteen.
    void clipLevelOfEveryFifthPixel()
    {
        const hdr::HdrFrame f = hdrfixtures::frame(203, 117, 2.3, 0, 0, 0.02f, 9);
        std::vector<float> peaks;
        for (std::size_t i = 0; i < std::size_t(f.width) * std::size_t(f.height); i += 5)
            peaks.push_back(std::max({f.rgb[i * 3], f.rgb[i * 3 + 1], f.rgb[i * 3 + 2]}));
        std::sort(peaks.begin(), peaks.end());
        const float expected =
            std::clamp(0.98f * peaks[std::size_t(0.9995 * double(peaks.size() - 1))], 0.25f, 8.0f);
        for (const int workers : {1, 16}) {
            workers::setPoolSize(workers);
            QCOMPARE(hdr::clipLevel(f), expected);
        }
    }
};

QTEST_MAIN(HdrMergeTest)
#include "tst_hdrmerge.moc"
