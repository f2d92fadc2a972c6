// Luminance noise reduction: the cases where it does nothing, what it keeps
// (colour ratios, the fourth channel), that it smooths, and hostile input.

#include "DetailFixtures.h"
#include "ops/detail/LuminanceNoise.h"
#include "ops/detail/Noise.h"

#include <QtTest>

using detailfixtures::Picture;

namespace {

// Variance of the luminance of 8-pixel-apart neighbours along rows.
double roughness(const Picture &p)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 1; x < p.width; ++x, ++n) {
            const double d = double(p.luminance(x, y)) - double(p.luminance(x - 1, y));
            sum += d * d;
        }
    return sum / n;
}

// The reduction worked plane by plane as written out: five levels of the
// B3 a-trous smoothing with reflected edges, each detail shrunk by the
// non-negative garrote against the model fitted to Y'0 (the fit is the noise
// model's own, tested with it), then R, G, B rescaled.
std::vector<float> plainReduction(std::vector<float> pixels, int w, int h, double amount)
{
    const auto reflect = [](int i, int n) {
        while (i < 0 || i >= n)
            i = i < 0 ? -i : 2 * n - 2 - i;
        return i;
    };
    const float taps[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};
    const float factor[5] = {0.8908f, 0.2007f, 0.0856f, 0.0413f, 0.0205f};
    const float weight[5] = {1.0f, 1.0f, 0.9f, 0.75f, 0.6f};
    const size_t n = size_t(w) * size_t(h);
    std::vector<float> y0(n), acc(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const float *p = &pixels[i * 4];
        y0[i] = std::cbrt(std::max(0.0f, 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2]));
    }
    std::vector<NoiseSample> samples;
    noiseSamples(y0, w, h, samples);
    const Noise model = fitNoise(samples);
    const float k = float(std::min(100.0, amount) * 3.2 / 100.0);
    std::vector<float> cur = y0;
    for (int level = 0; level < 5; ++level) {
        const int step = 1 << level;
        std::vector<float> rows(n), next(n);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (int t = 0; t < 5; ++t)
                    sum += taps[t] * cur[size_t(y) * w + reflect(x + (t - 2) * step, w)];
                rows[size_t(y) * w + x] = sum;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (int t = 0; t < 5; ++t)
                    sum += taps[t] * rows[size_t(reflect(y + (t - 2) * step, h)) * w + x];
                next[size_t(y) * w + x] = sum;
            }
        for (size_t i = 0; i < n; ++i) {
            const float d = cur[i] - next[i];
            if (d * d > 1e-20f) {
                const double v = std::max(1e-12, model.slope * std::max(0.0, double(next[i])) + model.offset);
                const float t = std::sqrt(float(v)) * factor[level] * (weight[level] * k);
                acc[i] += d * std::max(0.0f, 1.0f - t * t / (d * d));
            }
        }
        cur = next;
    }
    for (size_t i = 0; i < n; ++i)
        if (y0[i] > 1e-4f) {
            const float r = std::max(0.0f, acc[i] + cur[i]) / y0[i];
            for (int c = 0; c < 3; ++c)
                pixels[i * 4 + size_t(c)] *= std::min(8.0f, r * r * r);
        }
    return pixels;
}

} // namespace

class LuminanceNoiseTest : public QObject {
    Q_OBJECT
private slots:
    void changesNothing_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("amount");
        QTest::newRow("7 pixels wide") << 7 << 100 << 50.0;
        QTest::newRow("7 pixels high") << 100 << 7 << 50.0;
        QTest::newRow("amount 0") << 64 << 64 << 0.0;
        QTest::newRow("negative amount") << 64 << 64 << -20.0;
        QTest::newRow("amount not a number") << 64 << 64 << std::nan("");
    }
    void changesNothing()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, amount);
        Picture p = detailfixtures::noisyRamp(width, height, 1e-3, 1e-5, 1);
        const Picture before = p;
        reduceLuminanceNoise(p.v.data(), width, height, amount);
        QCOMPARE(p.v, before.v);
    }

    // Noise goes down, more with more amount; colour ratios and A stay; the
    // gain never passes 8; an amount past 100 is 100.
    void smoothsAndKeepsColour()
    {
        const Picture p = detailfixtures::noisyRamp(200, 150, 1e-3, 1e-5, 2);
        double last = roughness(p);
        for (double amount : {25.0, 100.0}) {
            Picture q = p;
            reduceLuminanceNoise(q.v.data(), 200, 150, amount);
            QVERIFY(roughness(q) < last * 0.8);
            last = roughness(q);
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x) {
                    const float *a = p.at(x, y), *b = q.at(x, y);
                    QCOMPARE(b[3], 0.5f);
                    if (p.luminance(x, y) <= 1e-12f) {
                        QCOMPARE(b[0], a[0]);
                        continue;
                    }
                    const float gain = b[1] / a[1];
                    QVERIFY(gain >= 0.0f && gain <= 8.0f);
                    QVERIFY(std::fabs(b[0] - a[0] * gain) <= 1e-5f * std::fabs(b[0]) + 1e-12f);
                    QVERIFY(std::fabs(b[2] - a[2] * gain) <= 1e-5f * std::fabs(b[2]) + 1e-12f);
                }
        }
        Picture hundred = p, more = p;
        reduceLuminanceNoise(hundred.v.data(), 200, 150, 100.0);
        reduceLuminanceNoise(more.v.data(), 200, 150, 250.0);
        QCOMPARE(more.v, hundred.v);
    }

    // Against the plane-by-plane working, on a picture big enough for a
    // fitted model and on strips lower and narrower than the coarsest
    // level's reach, where every edge reflects; one worker and sixteen.
    void matchesThePlainWorking_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("threads");
        QTest::newRow("220 x 170") << 220 << 170 << 1;
        QTest::newRow("220 x 170, 16 workers") << 220 << 170 << 16;
        QTest::newRow("3000 x 9") << 3000 << 9 << 1;
        QTest::newRow("9 x 3000, 16 workers") << 9 << 3000 << 16;
    }
    void matchesThePlainWorking()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, threads);
        const Picture p = detailfixtures::noisyRamp(width, height, 2e-3, 2e-5, 9);
        const std::vector<float> want = plainReduction(p.v, width, height, 70.0);
        const Picture got = detailfixtures::runWith(
            threads, p, [](Picture &q) { reduceLuminanceNoise(q.v.data(), q.width, q.height, 70.0); });
        double changed = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            QVERIFY2(std::fabs(got.v[i] - want[i]) <= 1e-6f * std::max(1.0f, std::fabs(want[i])),
                     qPrintable(QString("value %1: %2, expected %3").arg(i).arg(got.v[i]).arg(want[i])));
            changed = std::max(changed, std::fabs(double(want[i]) - double(p.v[i])));
        }
        QVERIFY(changed > 1e-3); // the reduction did work
    }

    void constantPictureStays()
    {
        Picture p(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                p.set(x, y, 0.4f, 0.3f, 0.2f);
        const Picture before = p;
        reduceLuminanceNoise(p.v.data(), 40, 30, 100.0);
        for (size_t i = 0; i < p.v.size(); ++i)
            QVERIFY(std::fabs(p.v[i] - before.v[i]) < 1e-6f);
    }

    // Too small a picture for any noise bin: the model is (0, 0), the
    // thresholds tiny, and the picture nearly as it was.
    void unmeasuredNoiseChangesLittle()
    {
        Picture p = detailfixtures::noisyRamp(24, 24, 1e-3, 1e-5, 5);
        const Picture before = p;
        reduceLuminanceNoise(p.v.data(), 24, 24, 100.0);
        for (size_t i = 0; i < p.v.size(); ++i)
            QVERIFY(std::fabs(p.v[i] - before.v[i]) <= 1e-4f * std::fabs(before.v[i]) + 1e-7f);
    }

    // Pixels of luminance at most 1e-12, zero or negative are never changed.
    void darkPixelsStay()
    {
        Picture p = detailfixtures::noisyRamp(64, 64, 1e-3, 1e-5, 3);
        p.set(10, 10, 0.0f, 0.0f, 0.0f);
        p.set(20, 20, -0.3f, -0.1f, 0.2f);
        p.set(30, 30, 1e-13f, 1e-13f, 1e-13f);
        const Picture before = p;
        reduceLuminanceNoise(p.v.data(), 64, 64, 100.0);
        for (int k : {10, 20, 30})
            for (int c = 0; c < 4; ++c)
                QCOMPARE(p.at(k, k)[c], before.at(k, k)[c]);
    }

    void sameWithOneAndSixteenWorkers()
    {
        const Picture p = detailfixtures::noisyRamp(257, 190, 1e-3, 1e-5, 4);
        const auto op = [](Picture &q) { reduceLuminanceNoise(q.v.data(), q.width, q.height, 60.0); };
        QVERIFY(detailfixtures::sameBits(detailfixtures::runWith(1, p, op).v,
                                         detailfixtures::runWith(16, p, op).v));
    }

    void hostileInput()
    {
        for (double amount : {1e300, double(INFINITY), 50.0})
            for (auto [w, h] : {std::pair{8, 8}, {9, 8}, {8, 40}, {33, 21}}) {
                Picture p = detailfixtures::hostilePicture(w, h, 4, unsigned(w * h));
                reduceLuminanceNoise(p.v.data(), w, h, amount);
                for (size_t i = 3; i < p.v.size(); i += 4)
                    QCOMPARE(p.v[i], 0.5f);
            }
        reduceLuminanceNoise(nullptr, 0, 0, 50.0);
    }
};

QTEST_MAIN(LuminanceNoiseTest)
#include "tst_luminancenoise.moc"
