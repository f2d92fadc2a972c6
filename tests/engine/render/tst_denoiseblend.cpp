// The picture arithmetic of AI noise removal and the Exif record of derived
// files, on small pictures made here.

#include "engine/render/DenoiseBlend.h"
#include "engine/render/DerivedFile.h"
#include "engine/render/SuperScaleTone.h"
#include "picture/RawMosaic.h"
#include "platform/WorkerPool.h"

#include <QTest>

#include <cmath>

using namespace denoiseblend;

namespace {

std::vector<float> flat(int count, float r, float g, float b)
{
    std::vector<float> v;
    for (int i = 0; i < count; ++i)
        v.insert(v.end(), {r, g, b, 1.0f});
    return v;
}

} // namespace

class TestDenoiseBlend : public QObject {
    Q_OBJECT

private slots:
    // Colour moves to the denoised picture twice as fast as the level, capped
    // at all of it; with no band of 64 samples every difference is detail,
    // so the plain luminance stays.
    void colourFollowsTwiceTheLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<float>("c");
        QTest::newRow("25") << 25 << 0.5f;
        QTest::newRow("100") << 100 << 1.0f;
        QTest::newRow("0") << 0 << 0.0f;
    }
    void colourFollowsTwiceTheLevel()
    {
        QFETCH(int, level);
        QFETCH(float, c);
        std::vector<float> p = flat(100, 0.5f, 0.3f, 0.2f);
        const std::vector<float> d = flat(100, 0.3f, 0.3f, 0.3f);
        const float yp = luminance(p.data()), yd = luminance(d.data());
        blend(p, d, level);
        QCOMPARE_LE(std::fabs(luminance(p.data()) - yp), 1e-5f);
        for (int k = 0; k < 3; ++k) {
            const float plainChroma = std::vector<float>{0.5f, 0.3f, 0.2f}[std::size_t(k)] - yp;
            const float want = yp + plainChroma + c * ((d[std::size_t(k)] - yd) - plainChroma);
            QCOMPARE_LE(std::fabs(p[std::size_t(k)] - want), 1e-5f);
        }
    }

    // Residuals within three noise sigmas are noise: the luminance moves to
    // the denoised one by the level, at most 0.88 of the way.
    void noiseMovesByTheCappedLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<float>("e");
        QTest::newRow("25") << 25 << 0.25f;
        QTest::newRow("100") << 100 << 0.88f;
    }
    void noiseMovesByTheCappedLevel()
    {
        QFETCH(int, level);
        QFETCH(float, e);
        const int n = 64 * 7 * 2;
        std::vector<float> p = flat(n, 0.25f, 0.25f, 0.25f);
        const std::vector<float> d = flat(n, 0.2f, 0.2f, 0.2f);
        blend(p, d, level);
        QCOMPARE_LE(std::fabs(p[1] - (0.25f - 0.05f * e)), 1e-5f);
    }

    // A pixel more than twice as bright as all its neighbours goes at factor
    // 0.5; one 1.5 times as bright stays; so do the border and alpha.
    void impulses()
    {
        for (float bright : {2.5f, 1.5f}) {
            std::vector<float> px = flat(25, 0.2f, 0.2f, 0.2f);
            for (int i = 0; i < 25; ++i)
                px[std::size_t(i) * 4] += 0.001f * float(i); // distinct neighbours
            float *centre = &px[std::size_t(12) * 4];
            centre[0] = centre[1] = centre[2] = 0.2f * bright;
            centre[3] = 0.7f;
            px[0] = 5.0f; // a border pixel is never touched
            suppressImpulses(px.data(), 5, 5, 0.5f);
            if (bright > 2) {
                // The upper median of the eight neighbours: the fifth smallest
                // (neighbour 13, right of the centre).
                QCOMPARE(centre[0], 0.2f + 0.013f);
            } else {
                QCOMPARE(centre[0], 0.2f * bright);
            }
            QCOMPARE(centre[3], 0.7f);
            QCOMPARE(px[0], 5.0f);
        }
        std::vector<float> thin = flat(2 * 5, 0.1f, 0.1f, 0.1f);
        thin[4] = 9;
        suppressImpulses(thin.data(), 2, 5, 0.5f);
        QCOMPARE(thin[4], 9.0f);
    }

    // Outliers are judged on the picture as given, whichever band of rows
    // holds them: of two hot neighbours only the brighter stands out from
    // all of its own, as the dimmer one still has the brighter beside it.
    // Pairs lie down and across, on every few rows of a picture cut into
    // many bands.
    void impulsesJudgedOnTheGivenPicture()
    {
        const int w = 7, h = 48;
        std::vector<float> start = flat(w * h, 0.2f, 0.2f, 0.2f);
        auto at = [&](std::vector<float> &px, int x, int y) { return &px[(std::size_t(y) * w + x) * 4]; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(start, x, y)[1] += 0.0001f * float(x + y);
        for (int y = 1; y + 1 < h - 1; y += 3) {
            at(start, 2, y)[0] = at(start, 2, y)[1] = at(start, 2, y)[2] = 10.0f; // pair down
            at(start, 2, y + 1)[0] = at(start, 2, y + 1)[1] = at(start, 2, y + 1)[2] = 3.0f;
            at(start, 5, y)[0] = at(start, 5, y)[1] = at(start, 5, y)[2] = 10.0f; // pair across
            at(start, 4, y)[0] = at(start, 4, y)[1] = at(start, 4, y)[2] = 3.0f;
        }
        for (int pool : {1, 16}) {
            workers::setPoolSize(pool);
            std::vector<float> px = start;
            suppressImpulses(px.data(), w, h, 0.5f);
            workers::setPoolSize(0);
            for (int y = 1; y + 1 < h - 1; y += 3) {
                QVERIFY2(at(px, 2, y)[0] < 0.3f && at(px, 5, y)[0] < 0.3f, qPrintable(QString::number(y)));
                QCOMPARE(at(px, 2, y + 1)[0], 3.0f);
                QCOMPARE(at(px, 4, y)[0], 3.0f);
            }
            for (int y = 0; y < h; ++y) // the rest is untouched
                for (int x : {0, 1, 3, 6})
                    QCOMPARE(at(px, x, y)[1], at(start, x, y)[1]);
        }
    }

    // The long side: 60 x 40 to 20 gives 20 x 13 (as 6000 x 4000 to 2048
    // gives 2048 x 1365), box means in double precision; 0 and larger sides
    // leave the picture alone.
    void longSide()
    {
        unset::Buffer<float> px;
        for (int i = 0; i < 60 * 40; ++i)
            px.insert(px.end(), {float(i % 60), 1, 2, 1});
        int w = 60, h = 40;
        shrinkToLongSide(px, w, h, 20);
        QCOMPARE(w, 20);
        QCOMPARE(h, 13);
        QCOMPARE(px.size(), std::size_t(20 * 13 * 4));
        QCOMPARE(px[0], 1.0f); // columns 0..2
        QCOMPARE(px[4 * 19], 58.0f);
        for (int side : {0, 60, 100}) {
            shrinkToLongSide(px, w, h, side);
            QCOMPARE(w, 20);
        }
    }

    // The denoised picture's tones come back to the plain decode's band by
    // band; negatives are clamped.
    void bandsMatchThePlainDecode()
    {
        std::vector<float> d = flat(400, 0.3f, 0.3f, 0.3f);
        const std::vector<float> p = flat(400, 0.32f, 0.29f, 0.3f);
        matchBands(d, p);
        QCOMPARE_LE(std::fabs(d[0] - 0.32f), 1e-5f);
        QCOMPARE_LE(std::fabs(d[1] - 0.29f), 1e-5f);
        std::vector<float> dark = flat(400, 0.01f, 0.01f, 0.01f);
        matchBands(dark, flat(400, -0.05f, -0.05f, -0.05f));
        QCOMPARE(dark[0], 0.0f);
    }

    // A lens without a model name is described by its range and apertures.
    void lensText_data()
    {
        QTest::addColumn<float>("shortest");
        QTest::addColumn<float>("longest");
        QTest::addColumn<float>("widest");
        QTest::addColumn<float>("narrowest");
        QTest::addColumn<QString>("text");
        QTest::newRow("zoom") << 24.0f << 70.0f << 2.8f << 2.8f << "24.0-70.0 mm f/2.8";
        QTest::newRow("prime without aperture") << 50.0f << 50.0f << 0.0f << 0.0f << "50.0 mm";
        QTest::newRow("variable aperture") << 18.0f << 55.0f << 3.5f << 5.6f << "18.0-55.0 mm f/3.5-5.6";
        QTest::newRow("nothing known") << 0.0f << 0.0f << 2.0f << 2.0f << "";
    }
    void lensText()
    {
        QFETCH(float, shortest);
        QFETCH(float, longest);
        QFETCH(float, widest);
        QFETCH(float, narrowest);
        QFETCH(QString, text);
        RawMosaic m;
        m.minFocal = shortest;
        m.maxFocal = longest;
        m.maxApertureAtMinFocal = widest;
        m.maxApertureAtMaxFocal = narrowest;
        m.iso = 199.6f;
        QCOMPARE(exifInfoOf(m).lensModel, text);
        QCOMPARE(exifInfoOf(m).iso, 200);
        m.lens = "Named Lens";
        QCOMPARE(exifInfoOf(m).lensModel, QString("Named Lens"));
    }

    // The Super Scale squeeze: exposure alone when nothing needs compressing,
    // a shoulder mapping the brightest value to 1 otherwise, undone exactly.
    void superScaleTone()
    {
        // Mid-grey median, nothing above 1 after scaling: no shoulder.
        std::vector<float> px = flat(100, 0.09f, 0.09f, 0.09f);
        px[0] = 0.3f;
        SuperScaleTone t = SuperScaleTone::fit(px, 10, 10);
        QCOMPARE_LE(std::fabs(t.scale - 2.0f), 1e-5f);
        QVERIFY(!t.shoulder);
        float net[3], back[3];
        t.toNetwork(&px[0], net);
        t.toLinear(net, back);
        QCOMPARE_LE(std::fabs(back[0] - 0.3f), 1e-5f);

        // A bright highlight: the shoulder maps it (with headroom) to 1 and back.
        px[0] = px[1] = px[2] = 20.0f;
        t = SuperScaleTone::fit(px, 10, 10);
        QVERIFY(t.shoulder);
        QCOMPARE_LE(std::fabs(t.peak - 20.0f * t.scale * 1.02f), 1e-3f);
        t.toNetwork(&px[0], net);
        QVERIFY(net[0] < 1.0f && net[0] > 0.99f);
        t.toLinear(net, back);
        QCOMPARE_LE(std::fabs(back[0] / 20.0f - 1), 1e-3f);
        const float white[3] = {1, 1, 1};
        t.toLinear(white, back);
        QCOMPARE_LE(std::fabs(back[0] - t.peak / t.scale), 1e-3f);

        // An infinite sample: no shoulder, enters as 0.
        px[0] = INFINITY;
        t = SuperScaleTone::fit(px, 10, 10);
        QVERIFY(!t.shoulder);
        QCOMPARE(t.peak, 1.0f);
        t.toNetwork(&px[0], net);
        QCOMPARE(net[0], 0.0f);

        // All black: the median of 0 gives the largest scale.
        QCOMPARE(SuperScaleTone::fit(flat(16, 0, 0, 0), 4, 4).scale, 64.0f);
    }
};

QTEST_GUILESS_MAIN(TestDenoiseBlend)
#include "tst_denoiseblend.moc"
