// Filmic highlight rebuild: its noise, tint, scales and white level, when it
// rebuilds and what it leaves alone, on both the direct and the reduced path.
#include "TonePictures.h"
#include "ops/tone/Filmic.h"

#include <QTest>

#include <cmath>

using namespace filmichl;

namespace {

// Grey 0.05 with a clipped block (channels at 1.2 of a white of 1) in the
// top left corner.
std::vector<float> clippedBlock(int w, int h, int blockW, int blockH)
{
    std::vector<float> p = tonetest::flat(w, h, 0.05f);
    for (int y = 0; y < blockH; ++y)
        for (int x = 0; x < blockW; ++x)
            for (int c = 0; c < 3; ++c)
                p[(std::size_t(y) * w + x) * 4 + c] = 1.2f;
    for (std::size_t i = 3; i < p.size(); i += 4)
        p[i] = 0.5f + float(i % 7) / 10; // alpha that must survive
    return p;
}

} // namespace

class TestFilmic : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { workers::setPoolSize(0); }

    // Worked out separately from the generator's definition.
    void noiseFirstValues_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QVector<float>>("g");
        QTest::newRow("0, 0") << 0 << 0 << QVector<float>{0.259400f, 0.043026f, 0.645075f, -1.021014f};
        QTest::newRow("1, 0") << 1 << 0 << QVector<float>{-1.065670f, -0.341272f, -1.670403f, -1.662486f};
        QTest::newRow("0, 1") << 0 << 1 << QVector<float>{0.625556f, -0.586688f, 0.113510f, -0.247640f};
        QTest::newRow("123, 456") << 123 << 456
                                  << QVector<float>{-1.041973f, 0.324472f, -1.092852f, 1.249574f};
    }
    void noiseFirstValues()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QVector<float>, g);
        const auto got = pixelNoise(std::uint32_t(x), std::uint32_t(y));
        for (int c = 0; c < 4; ++c)
            QVERIFY2(std::abs(got[std::size_t(c)] - g[c]) < 2e-5f,
                     qPrintable(QString::number(got[std::size_t(c)])));
    }

    void scaleCounts_data()
    {
        QTest::addColumn<int>("longSide");
        QTest::addColumn<int>("scales");
        QTest::newRow("79") << 79 << 1;
        QTest::newRow("80") << 80 << 2;
        QTest::newRow("1000") << 1000 << 5;
        QTest::newRow("2048") << 2048 << 6;
        QTest::newRow("2560") << 2560 << 7;
        QTest::newRow("3072") << 3072 << 7;
        QTest::newRow("81920") << 81920 << 12;
        QTest::newRow("empty") << 0 << 1;
    }
    void scaleCounts()
    {
        QFETCH(int, longSide);
        QFETCH(int, scales);
        QCOMPARE(scaleCount(longSide, 3), scales);
    }

    void fillTints_data()
    {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QVector<float>>("tint");
        QTest::newRow("amount 0: neutral") << 0.0 << 0.0 << QVector<float>{1, 1, 1, 0};
        QTest::newRow("red, full") << 0.0 << 100.0 << QVector<float>{1.855238f, 0.704020f, 0.595341f, 1};
        QTest::newRow("sky blue, 40 %")
            << 210.0 << 40.0 << QVector<float>{0.711566f, 1.031005f, 1.923280f, 0.4f};
        QTest::newRow("hue -150 is 210, amount clamped")
            << -150.0 << 400.0 << QVector<float>{0.711566f, 1.031005f, 1.923280f, 1};
    }
    void fillTints()
    {
        QFETCH(double, hue);
        QFETCH(double, amount);
        QFETCH(QVector<float>, tint);
        filmichl::Settings s;
        s.fillHue = hue;
        s.fillAmount = amount;
        const FillTint t = fillTint(s);
        const float got[4] = {t.r, t.g, t.b, t.strength};
        for (int c = 0; c < 4; ++c)
            QVERIFY2(std::abs(got[c] - tint[c]) < 1e-5f, qPrintable(QString::number(got[c])));
    }

    void whiteLevels()
    {
        const Matrix3 identity = identityMatrix();
        const float gains[3] = {2.0f, 1.0f, 1.5f};
        QCOMPARE(whiteLevel(gains, identity), 1.0f);
        const Matrix3 m =
            matrixFromRows<float, float>({1.5f, -0.4f, 0.1f, -0.2f, 1.3f, -0.2f, 0.0f, -0.3f, 1.3f});
        const float gains2[3] = {2.0f, 1.5f, 1.8f};
        QVERIFY(std::abs(whiteLevel(gains2, m) - 1.5f * 1.2f) < 1e-6f);
    }

    // Nine clipped pixels are too few; ten start a rebuild. Unusable input
    // changes nothing.
    void whenItRebuilds()
    {
        for (int clipped : {9, 10}) {
            std::vector<float> p = clippedBlock(40, 30, clipped, 1);
            const std::vector<float> before = p;
            const bool rebuilt = rebuild(p, 40, 30, 1.0f, filmichl::Settings{});
            QCOMPARE(rebuilt, clipped == 10);
            QCOMPARE(tonetest::sameBits(p, before), clipped == 9);
        }
        std::vector<float> p = clippedBlock(40, 30, 10, 3);
        const std::vector<float> before = p;
        QVERIFY(!rebuild(p, 40, 30, 0.0f, filmichl::Settings{}));
        QVERIFY(!rebuild(p, 40, 30, qQNaN(), filmichl::Settings{}));
        QVERIFY(!rebuild(p, 0, 30, 1.0f, filmichl::Settings{}));
        QVERIFY(!rebuild(p, 41, 30, 1.0f, filmichl::Settings{}));
        QVERIFY(tonetest::sameBits(p, before));
    }

    // A direct rebuild: alpha kept, every value finite and not negative,
    // the clipped block filled below its clipped level, the same bits with 1
    // and 16 workers.
    void directRebuild()
    {
        const std::vector<float> start = clippedBlock(120, 90, 20, 14);
        filmichl::Settings s;
        s.iterations = 2;
        const auto [one, sixteen] = tonetest::withOneAndSixteen<std::vector<float>>([&] {
            std::vector<float> p = start;
            if (!rebuild(p, 120, 90, 1.0f, s))
                p.clear();
            return p;
        });
        QVERIFY(!one.empty());
        QVERIFY(tonetest::sameBits(one, sixteen));
        for (std::size_t i = 0; i < one.size(); ++i) {
            if (i % 4 == 3)
                QCOMPARE(one[i], start[i]);
            else
                QVERIFY(std::isfinite(one[i]) && one[i] >= 0);
        }
        QVERIFY(one[(5 * 120 + 5) * 4 + 1] < 1.2f);
    }

    void iterationsAndTint()
    {
        const std::vector<float> start = clippedBlock(60, 40, 12, 10);
        auto run = [&](const filmichl::Settings &s) {
            std::vector<float> p = start;
            rebuild(p, 60, 40, 1.0f, s);
            return p;
        };
        filmichl::Settings ten, many, none;
        ten.iterations = 10;
        many.iterations = 25;
        none.iterations = 0;
        QVERIFY(tonetest::sameBits(run(ten), run(many)));
        QVERIFY(!tonetest::sameBits(run(ten), run(none)));
        // A fully masked pixel takes the tint colour at its own luminance.
        filmichl::Settings tinted;
        tinted.fillAmount = 100;
        tinted.fillHue = 0;
        tinted.threshold = -3; // the block far above the threshold: mask 1
        const std::vector<float> p = run(tinted);
        const FillTint t = fillTint(tinted);
        const float *px = p.data() + (5 * 60 + 5) * 4;
        QVERIFY(std::abs(px[0] / px[1] - t.r / t.g) < 1e-3f);
        QVERIFY(std::abs(px[2] / px[1] - t.b / t.g) < 1e-3f);
    }

    void reconstructWithoutMask()
    {
        std::vector<float> in = tonetest::scene(50, 30);
        in[7] = -0.5f;
        std::vector<float> out;
        reconstruct(in, std::vector<float>(1500, 0.0f), out, 50, 30, false, 0.5f, 1, 1);
        for (std::size_t i = 0; i < in.size(); ++i)
            QCOMPARE(out[i], std::max(0.0f, in[i]));
    }

    // Reduced path (long side over 3072): a small highlight far from the
    // rebuilt area has no fill under it and keeps its brightness.
    void reducedPathKeepsUnfilledHighlights()
    {
        const int w = 3100, h = 40;
        std::vector<float> p = clippedBlock(w, h, 200, 40);
        float *lamp = p.data() + (std::size_t(21) * w + 2500) * 4;
        lamp[0] = lamp[1] = lamp[2] = 1.0f;
        const std::vector<float> before = p;
        QVERIFY(rebuild(p, w, h, 1.0f, filmichl::Settings{}));
        QCOMPARE(lamp[1], 1.0f);
        QVERIFY(p[(std::size_t(10) * w + 50) * 4 + 1] != before[(std::size_t(10) * w + 50) * 4 + 1]);
        // Pixels whose mask stays below 0.001 are untouched; alpha too.
        for (std::size_t i = 0; i < p.size(); i += 4 * 97)
            if (before[i + 1] == 0.05f)
                QCOMPARE(p[i + 1], 0.05f);
        for (std::size_t i = 3; i < p.size(); i += 4)
            QCOMPARE(p[i], before[i]);
        // Factors: 3073 halves, 6145 thirds.
        QCOMPARE(reduceBox(std::vector<float>(3073 * 16 * 4, 1.0f), 3073, 16, 2).size(),
                 std::size_t(1536 * 8 * 4));
        QVERIFY(reduceBox(std::vector<float>(6145 * 2 * 4, 1.0f), 6145, 2, 3).empty()); // 2 / 3 rows: nothing
    }

    // Which path a long side takes: a direct rebuild writes every pixel (a
    // negative value becomes 0), the reduced one leaves unmasked pixels; with
    // factor 3 a picture of 2 rows has no reduced copy and is not rebuilt.
    void reductionFactors_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<bool>("direct");
        QTest::newRow("3072: direct") << 3072 << 16 << true << true;
        QTest::newRow("3073: halved") << 3073 << 16 << true << false;
        QTest::newRow("6144 x 2: halved") << 6144 << 2 << true << false;
        QTest::newRow("6145 x 2: thirds, no rows left") << 6145 << 2 << false << false;
    }
    void reductionFactors()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, rebuilt);
        QFETCH(bool, direct);
        std::vector<float> p = clippedBlock(w, h, 64, h);
        float *dark = p.data() + (std::size_t(h - 1) * w + std::size_t(w - 5)) * 4;
        dark[0] = -0.01f;
        QCOMPARE(rebuild(p, w, h, 1.0f, filmichl::Settings{}), rebuilt);
        QCOMPARE(dark[0], direct ? 0.0f : -0.01f);
    }

    void hostileSettings()
    {
        filmichl::Settings s;
        s.threshold = qQNaN();
        s.transition = qInf();
        s.noise = -qInf();
        s.bloomReconstruct = qQNaN();
        s.iterations = -5;
        s.fillHue = qInf();
        s.fillAmount = qQNaN();
        std::vector<float> p = clippedBlock(40, 30, 10, 3);
        p[4 * 100] = qQNaN();
        rebuild(p, 40, 30, 1.0f, s);
        for (std::size_t i = 0; i < p.size(); ++i)
            if (i != 400)
                QVERIFY(std::isfinite(p[i]));
    }
};

QTEST_GUILESS_MAIN(TestFilmic)
#include "tst_filmic.moc"
