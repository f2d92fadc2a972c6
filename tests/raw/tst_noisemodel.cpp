// Fitting the noise model to (signal, deviation) samples, and the kernel
// sizes the GPU decode derives from it.

#include "raw/gpu/NoiseModel.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace {

using Samples = std::vector<std::pair<float, float>>;

// Deviations of a centre pixel from its 3 x 3 mean when the pixels carry
// Gaussian noise of the given variance: their spread is sqrt(8/9) of the noise.
void addSamples(Samples &out, double signal, double variance, int count, std::mt19937 &rng)
{
    std::normal_distribution<double> d(0.0, std::sqrt(variance * 8.0 / 9.0));
    // The absolute value is kept because a sample holds the size of a deviation, not its sign.
    for (int i = 0; i < count; ++i)
        out.push_back({float(signal), float(std::fabs(d(rng)))});
}

// Signals spread over third-of-a-stop bins from 2^-6 to 2^-1.
Samples modelSamples(double a, double b, int perBin)
{
    // The fixed seed makes each run draw the same samples, so the 10 % tolerance below cannot pass
    // one time and fail the next.
    std::mt19937 rng(1);
    Samples out;
    for (int bin = 24; bin < 39; ++bin) {
        // The exponent puts every sample at its bin's centre: bin 24 gives 2^(24.5 / 3 - 14),
        // about 0.0175, and bin 38 about 0.445.
        const double s = std::exp2((bin + 0.5) / 3.0 - 14.0);
        addSamples(out, s, a * s + b, perBin, rng);
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data.
class NoiseModelTest : public QObject {
    Q_OBJECT
private slots:
    void recoversKnownModels_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::newRow("signal and floor") << 2e-4 << 1e-6;
        QTest::newRow("floor only") << 0.0 << 4e-6;
        QTest::newRow("proportional only") << 1e-4 << 0.0;
    }
    void recoversKnownModels()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        const Noise n = fitNoise(modelSamples(a, b, 4000));
        QVERIFY(n.a >= 0 && n.b >= 0);
        // Compares predicted variances, not a and b themselves, at signals inside the sampled
        // range of about 0.0175 to 0.445. Every row gives a variance above zero there, so the
        // division below holds.
        for (double s : {0.02, 0.1, 0.4}) {
            const double want = a * s + b, got = n.a * s + n.b;
            QVERIFY2(std::fabs(got / want - 1) < 0.1,
                     qPrintable(QString("(%1, %2) at %3").arg(n.a).arg(n.b).arg(s)));
        }
    }

    void needsTwoHundredSamplesInABin()
    {
        std::mt19937 rng(2);
        Samples few;
        // Equal signals share one bin, so this one stops a single sample short of the limit.
        addSamples(few, 0.1, 1e-5, 199, rng);
        // QCOMPARE's tolerance is relative, so against 0.0 only an exact zero passes.
        QCOMPARE(fitNoise(few).b, 0.0);
        QCOMPARE(fitNoise(few).a, 0.0);
        addSamples(few, 0.1, 1e-5, 1, rng);
        const Noise one = fitNoise(few);
        QVERIFY(one.a > 0 || one.b > 0);
    }

    void ignoresFlatOutOfRangeAndBrokenSamples()
    {
        Samples s;
        // 500 rounds put each kind well over the 200 samples a bin needs, so a small count cannot
        // be why they are ignored.
        for (int i = 0; i < 500; ++i) {
            s.push_back({0.2f, 0.0f}); // flat: below the sigma floor
            s.push_back({0.0f, 0.1f}); // signal not positive
            s.push_back({-0.5f, 0.1f});
            s.push_back({4.0f, 0.1f});              // past the last bin
            // With three bins a stop counted from 2^-14, this lands at -1.5, while 4.0 above lands
            // at 48.
            s.push_back({std::exp2(-14.5f), 0.1f}); // before the first
            s.push_back({0.3f, std::nanf("")});     // broken deviation
            s.push_back({std::numeric_limits<float>::infinity(), 0.1f});
        }
        const Noise n = fitNoise(s);
        QCOMPARE(n.a, 0.0);
        QCOMPARE(n.b, 0.0);
    }

    void fallingNoiseGivesOneTermModel()
    {
        // Variance that falls with the signal: the line would have a negative
        // slope, so one of the one-term models is taken.
        std::mt19937 rng(4);
        Samples s;
        for (int bin = 24; bin < 39; ++bin) {
            const double signal = std::exp2((bin + 0.5) / 3.0 - 14.0);
            // The variance drops from about 5.9e-5 in the first bin to 5.3e-6 in the last.
            addSamples(s, signal, 1e-4 / (1 + 40 * signal), 1000, rng);
        }
        const Noise n = fitNoise(s);
        QVERIFY(n.a >= 0 && n.b >= 0);
        // Exactly one term must be zero; an empty model with both at zero fails too.
        QVERIFY((n.a == 0) != (n.b == 0));
    }

    void scaledMultipliesByTheSquare()
    {
        const Noise n{3e-4, 2e-6};
        const Noise same = scaled(n, 1.0f);
        QCOMPARE(same.a, n.a);
        QCOMPARE(same.b, n.b);
        // Doubling the deviation makes the variance four times as large at the same signal, so
        // both terms grow by 4.
        const Noise twice = scaled(n, 2.0f);
        QCOMPARE(twice.a, 4 * n.a);
        QCOMPARE(twice.b, 4 * n.b);
    }

    void colourNoiseRadius_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<float>("strength");
        QTest::addColumn<int>("radius");
        QTest::newRow("small picture: at least 1") << 1000 << 800 << 1.0f << 1;
        QTest::newRow("24 MP at strength 4") << 6000 << 4000 << 4.0f << 5;
        QTest::newRow("24 MP at strength 1") << 4000 << 6000 << 1.0f << 2;
    }
    void colourNoiseRadius()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(float, strength);
        QFETCH(int, radius);
        // The leading :: reaches the free function, which this slot's name would otherwise hide.
        QCOMPARE(::colourNoiseRadius(width, height, strength), radius);
    }

    void gaussianWeights_data()
    {
        QTest::addColumn<float>("sigma");
        QTest::addColumn<int>("taps");
        QTest::newRow("full size") << 0.7f << 7;
        // The rows fit a radius of 3 sigma rounded up: 1.05 gives 2 and so 5 taps, while 0.9 in
        // the next row gives 1 and so 3.
        QTest::newRow("half size") << 0.35f << 5;
        QTest::newRow("narrow") << 0.3f << 3;
    }
    void gaussianWeights()
    {
        QFETCH(float, sigma);
        QFETCH(int, taps);
        const std::vector<float> w = ::gaussianWeights(sigma);
        QCOMPARE(int(w.size()), taps);
        float sum = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            sum += w[i];
            QCOMPARE(w[i], w[w.size() - 1 - i]);
        }
        // Weights that add up to 1 leave the level of an even area unchanged.
        QVERIFY(std::fabs(sum - 1.0f) < 1e-6f);
        QVERIFY(w[w.size() / 2] > w[0]);
    }
};

QTEST_MAIN(NoiseModelTest)
#include "tst_noisemodel.moc"
