// Fitting the noise model to (signal, deviation) samples, the kernel sizes
// derived from it, and the estimate of a picture's noise.

#include "ops/detail/Luminance.h"
#include "ops/detail/Noise.h"
#include "platform/WorkerPool.h"

#include "DetailFixtures.h"

#include <QtTest>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using Samples = std::vector<NoiseSample>;

// Deviations of a centre pixel from its 3 x 3 mean when the pixels carry
// Gaussian noise of the given variance: their spread is sqrt(8/9) of the noise.
void addSamples(Samples &out, double signal, double variance, int count, std::mt19937 &rng)
{
    std::normal_distribution<double> d(0.0, std::sqrt(variance * 8.0 / 9.0));
    for (int i = 0; i < count; ++i)
        out.push_back({float(signal), float(std::fabs(d(rng)))});
}

// Signals spread over third-of-a-stop bins from 2^-6 to 2^-1.
Samples modelSamples(double a, double b, int perBin)
{
    std::mt19937 rng(1);
    Samples out;
    for (int bin = 24; bin < 39; ++bin) {
        const double s = std::exp2((bin + 0.5) / 3.0 - 14.0);
        addSamples(out, s, a * s + b, perBin, rng);
    }
    return out;
}

} // namespace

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
        QVERIFY(n.slope >= 0 && n.offset >= 0);
        for (double s : {0.02, 0.1, 0.4}) {
            const double want = a * s + b, got = n.slope * s + n.offset;
            QVERIFY2(std::fabs(got / want - 1) < 0.1,
                     qPrintable(QString("(%1, %2) at %3").arg(n.slope).arg(n.offset).arg(s)));
        }
    }

    // Every float from 2^-16 up to 8 (each bin and the levels beside them)
    // and the ones no bin holds fall in the bin the logarithm's rule gives.
    void binsAsTheLogarithmSays()
    {
        const auto byRule = [](float s) {
            if (!(s > 0.0f))
                return -1;
            const double bin = std::floor((std::log2(double(s)) + 14.0) * 3.0);
            return bin >= 0.0 && bin < 48 ? int(bin) : -1;
        };
        for (float s :
             {0.0f, -0.0f, -0.5f, 0x1p-149f, 0x1p-20f, 4.0f, 1e30f, INFINITY, -INFINITY, std::nanf("")})
            QCOMPARE(noiseBinOf(s), byRule(s));
        const uint32_t from = std::bit_cast<uint32_t>(0x1p-16f), to = std::bit_cast<uint32_t>(8.0f);
        constexpr int kPieces = 64;
        std::atomic<uint32_t> wrong{0};
        workers::forPieces(kPieces, kPieces, 0, [&](int first, int last) {
            const uint32_t a = from + uint32_t(uint64_t(to - from) * uint64_t(first) / kPieces);
            const uint32_t b = from + uint32_t(uint64_t(to - from) * uint64_t(last) / kPieces);
            for (uint32_t bits = a; bits < b; ++bits) {
                const float s = std::bit_cast<float>(bits);
                if (noiseBinOf(s) != byRule(s))
                    wrong = bits;
            }
        });
        QVERIFY2(wrong == 0,
                 qPrintable(QString("level %1").arg(double(std::bit_cast<float>(uint32_t(wrong))))));
    }

    void needsTwoHundredSamplesInABin()
    {
        std::mt19937 rng(2);
        Samples few;
        addSamples(few, 0.1, 1e-5, 199, rng);
        QCOMPARE(fitNoise(few).offset, 0.0);
        QCOMPARE(fitNoise(few).slope, 0.0);
        addSamples(few, 0.1, 1e-5, 1, rng);
        const Noise one = fitNoise(few);
        QVERIFY(one.slope > 0 || one.offset > 0);
    }

    void ignoresFlatOutOfRangeAndBrokenSamples()
    {
        Samples s;
        for (int i = 0; i < 500; ++i) {
            s.push_back({0.2f, 0.0f}); // flat: below the sigma floor
            s.push_back({0.0f, 0.1f}); // signal not positive
            s.push_back({-0.5f, 0.1f});
            s.push_back({4.0f, 0.1f});              // past the last bin
            s.push_back({std::exp2(-14.5f), 0.1f}); // before the first
            s.push_back({0.3f, std::nanf("")});     // broken deviation
            s.push_back({std::numeric_limits<float>::infinity(), 0.1f});
        }
        const Noise n = fitNoise(s);
        QCOMPARE(n.slope, 0.0);
        QCOMPARE(n.offset, 0.0);
    }

    void fallingNoiseGivesOneTermModel()
    {
        // Variance that falls with the signal: the line would have a negative
        // slope, so one of the one-term models is taken.
        std::mt19937 rng(4);
        Samples s;
        for (int bin = 24; bin < 39; ++bin) {
            const double signal = std::exp2((bin + 0.5) / 3.0 - 14.0);
            addSamples(s, signal, 1e-4 / (1 + 40 * signal), 1000, rng);
        }
        const Noise n = fitNoise(s);
        QVERIFY(n.slope >= 0 && n.offset >= 0);
        QVERIFY((n.slope == 0) != (n.offset == 0));
    }

    void scaledMultipliesByTheSquare()
    {
        const Noise n{3e-4, 2e-6};
        const Noise same = n.scaled(1.0f);
        QCOMPARE(same.slope, n.slope);
        QCOMPARE(same.offset, n.offset);
        const Noise twice = n.scaled(2.0f);
        QCOMPARE(twice.slope, 4 * n.slope);
        QCOMPARE(twice.offset, 4 * n.offset);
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
        QCOMPARE(::colourNoiseRadius(width, height, strength), radius);
    }

    void gaussianWeights_data()
    {
        QTest::addColumn<float>("sigma");
        QTest::addColumn<int>("taps");
        QTest::newRow("full size") << 0.7f << 7;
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
        QVERIFY(std::fabs(sum - 1.0f) < 1e-6f);
        QVERIFY(w[w.size() / 2] > w[0]);
    }
    void gaussianWeightsOfHostileSigmas()
    {
        // Sigmas that are not usable still give a small normalised kernel.
        for (float sigma : {std::nanf(""), -1.0f, 0.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
            const std::vector<float> w = ::gaussianWeights(sigma);
            QVERIFY(w.size() % 2 == 1 && w.size() <= 2 * 4096 + 1);
        }
        QCOMPARE(::colourNoiseRadius(6000, 4000, std::nanf("")), 1);
        QCOMPARE(::colourNoiseRadius(6000, 4000, -1e30f), 1);
        QCOMPARE(::colourNoiseRadius(6000, 4000, std::numeric_limits<float>::infinity()), 6000);
    }

    // Box means against the plain mean over the clipped window, alone and
    // several in one walk.
    void boxMeanIsTheClippedWindowMean_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::newRow("radius 0") << 9 << 7 << 0;
        QTest::newRow("radius 2") << 70 << 33 << 2;
        QTest::newRow("more than one strip, radius 5") << 131 << 20 << 5;
        QTest::newRow("radius past the picture") << 11 << 6 << 40;
        QTest::newRow("one column") << 1 << 9 << 3;
        QTest::newRow("tall, in bands of rows") << 37 << 1500 << 3;
        QTest::newRow("tall, radius past a band") << 29 << 1500 << 100;
    }
    void boxMeanIsTheClippedWindowMean()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, radius);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 2.0f);
        std::vector<float> plane(size_t(width) * size_t(height));
        for (float &v : plane)
            v = u(rng);
        // One worker and sixteen walk the columns in bands of different
        // heights: the same sums in the same order.
        workers::setPoolSize(16);
        const std::vector<float> many = boxMean(plane, width, height, radius);
        workers::setPoolSize(1);
        const std::vector<float> got = boxMean(plane, width, height, radius);
        workers::setPoolSize(0);
        QVERIFY(std::memcmp(got.data(), many.data(), got.size() * sizeof(float)) == 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double sum = 0;
                int n = 0;
                for (int j = std::max(0, y - radius); j <= std::min(height - 1, y + radius); ++j)
                    for (int i = std::max(0, x - radius); i <= std::min(width - 1, x + radius); ++i, ++n)
                        sum += plane[size_t(j) * size_t(width) + size_t(i)];
                QVERIFY2(std::fabs(got[size_t(y) * size_t(width) + size_t(x)] - sum / n) < 2e-6,
                         qPrintable(QString("at %1, %2").arg(x).arg(y)));
            }

        // Several planes in one walk, each mean bit for bit its own: the
        // product of two planes, one of them then meant in place, and a
        // plane meant into another.
        std::vector<float> second(plane.size()), product(plane.size());
        for (float &v : second)
            v = u(rng);
        for (size_t i = 0; i < plane.size(); ++i)
            product[i] = plane[i] * second[i];
        const std::vector<float> wantProduct = boxMean(product, width, height, radius);
        const std::vector<float> wantSecond = boxMean(second, width, height, radius);
        for (int threads : {1, 16}) {
            std::vector<float> inPlace = plane, products(plane.size()), into(plane.size());
            const BoxPlane planes[3] = {{inPlace.data(), second.data(), products.data()},
                                        {inPlace.data(), nullptr, inPlace.data()},
                                        {second.data(), nullptr, into.data()}};
            workers::setPoolSize(threads);
            boxMeans(planes, width, height, radius);
            workers::setPoolSize(0);
            QVERIFY2(std::memcmp(products.data(), wantProduct.data(), got.size() * sizeof(float)) == 0,
                     qPrintable(QString("products, %1 workers").arg(threads)));
            QVERIFY2(std::memcmp(inPlace.data(), got.data(), got.size() * sizeof(float)) == 0,
                     qPrintable(QString("in place, %1 workers").arg(threads)));
            QVERIFY2(std::memcmp(into.data(), wantSecond.data(), got.size() * sizeof(float)) == 0,
                     qPrintable(QString("into another, %1 workers").arg(threads)));
        }
    }

    void samplesTakeEveryFourthPixelInsideTheBorder()
    {
        std::vector<NoiseSample> s{{1, 1}};
        noiseSamples(std::vector<float>(2 * 50, 1.0f), 2, 50, s);
        QVERIFY(s.empty()); // narrower than 3
        noiseSamples(std::vector<float>(50 * 2, 1.0f), 50, 2, s);
        QVERIFY(s.empty());
        // 10 x 7: x = 1, 5 (9 + 1 is not inside), y = 1, 5: four samples.
        std::vector<float> plane(70, 0.0f);
        plane[1 * 10 + 5] = 9.0f; // centre of the second sample
        noiseSamples(plane, 10, 7, s);
        QCOMPARE(int(s.size()), 4);
        QCOMPARE(s[1].signal, 1.0f);
        QCOMPARE(s[1].deviation, 8.0f);
        QCOMPARE(s[0].signal, 0.0f);

        // Bit for bit the mean of the three rows' means in doubles, each
        // rounded to a float, on rows of more samples than a vector holds
        // and a ragged end.
        const int w = 151, h = 23;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> level(-0.01f, 1.5f);
        std::vector<float> noisy(size_t(w) * h);
        for (float &v : noisy)
            v = level(rng);
        noiseSamples(noisy, w, h, s);
        const int across = (w - 3) / 4 + 1;
        QCOMPARE(int(s.size()), across * ((h - 3) / 4 + 1));
        for (size_t k = 0; k < s.size(); ++k) {
            const int x = 1 + 4 * int(k % size_t(across)), y = 1 + 4 * int(k / size_t(across));
            double column = 0.0;
            for (int j = -1; j <= 1; ++j) {
                const float *row = noisy.data() + size_t(y + j) * w + size_t(x);
                column += float((double(row[-1]) + double(row[0]) + double(row[1])) / 3.0);
            }
            const float m = float(column / 3.0), d = std::fabs(noisy[size_t(y) * w + size_t(x)] - m);
            QVERIFY2(std::bit_cast<uint32_t>(s[k].signal) == std::bit_cast<uint32_t>(m) &&
                         std::bit_cast<uint32_t>(s[k].deviation) == std::bit_cast<uint32_t>(d),
                     qPrintable(QString("sample %1").arg(k)));
        }
    }

    // The models are those of the samples of the luminance plane and of that
    // plane binned 2 x 2 (each block's mean of its values inside the
    // picture), here on sides whose binned rows and columns run past the
    // last sample of the full-size grid and whose last binned row is sampled.
    void modelsOfThePlaneAndItsBlocks()
    {
        const int w = 1003, h = 189, w2 = (w + 1) / 2, h2 = (h + 1) / 2;
        const detailfixtures::Picture p = detailfixtures::noisyRamp(w, h, 4e-5, 2e-6, 5, 3);
        std::vector<float> y(size_t(w) * h), binned(size_t(w2) * h2);
        for (int i = 0; i < w * h; ++i)
            y[size_t(i)] = finiteLuminanceOf(p.v.data() + size_t(i) * 3);
        for (int by = 0; by < h2; ++by)
            for (int bx = 0; bx < w2; ++bx) {
                float sum = 0.0f;
                int count = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i)
                        if (2 * bx + i < w && 2 * by + j < h) {
                            sum += y[size_t(2 * by + j) * w + size_t(2 * bx + i)];
                            ++count;
                        }
                binned[size_t(by) * w2 + size_t(bx)] = sum / float(count);
            }
        Samples full, half;
        noiseSamples(y, w, h, full);
        noiseSamples(binned, w2, h2, half);
        QVERIFY(fitNoise(half).slope > 0 || fitNoise(half).offset > 0); // bins full enough to count
        for (int threads : {1, 16}) {
            workers::setPoolSize(threads);
            const NoiseEstimate e = estimateNoiseOf(y.data(), w, h);
            workers::setPoolSize(0);
            QCOMPARE(e.full, fitNoise(full));
            QCOMPARE(e.binned, fitNoise(half));
        }
    }

    // A picture with known noise gives its model back, at full resolution and
    // (a quarter of the variance) binned; the same with 1 and 16 workers.
    void estimatesKnownNoise()
    {
        const double a = 4e-5, b = 2e-6;
        const double share = 0.2627 * 0.2627 + 0.678 * 0.678 + 0.0593 * 0.0593;
        const detailfixtures::Picture p = detailfixtures::noisyRamp(640, 480, a, b, 5, 3);
        NoiseEstimate one, many;
        workers::setPoolSize(1);
        one = estimateNoise(p.v.data(), p.width, p.height, 3);
        workers::setPoolSize(16);
        many = estimateNoise(p.v.data(), p.width, p.height, 3);
        workers::setPoolSize(0);
        QCOMPARE(one.full, many.full);
        QCOMPARE(one.binned, many.binned);
        // The ramp's channels differ a little; the truth is taken at the green level.
        for (double s : {0.1, 0.3}) {
            const double truth = (a * s + b) * share;
            const double full = one.full.slope * s + one.full.offset;
            const double binned = one.binned.slope * s + one.binned.offset;
            QVERIFY2(std::fabs(full / truth - 1) < 0.15, qPrintable(QString::number(full / truth)));
            QVERIFY2(std::fabs(binned / (truth / 4) - 1) < 0.25, qPrintable(QString::number(binned / truth)));
        }
    }

    void estimatesNothingFromFlatOrTinyPictures()
    {
        detailfixtures::Picture flat(64, 64, 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                flat.set(x, y, 0.3f, 0.3f, 0.3f);
        const NoiseEstimate e = estimateNoise(flat.v.data(), 64, 64, 4);
        QCOMPARE(e.full, Noise{});
        QCOMPARE(e.binned, Noise{});
        const detailfixtures::Picture tiny = detailfixtures::noisyRamp(2, 300, 1e-3, 0, 1, 4);
        QCOMPARE(estimateNoise(tiny.v.data(), 2, 300, 4).full, Noise{});
        QCOMPARE(estimateNoise(nullptr, 0, 0, 4).binned, Noise{});
    }

    // Non-finite pixels count as black: they do not spoil the rows round them.
    void hostilePixelsDoNotSpoilTheEstimate()
    {
        detailfixtures::Picture p = detailfixtures::noisyRamp(640, 480, 4e-5, 2e-6, 5, 3);
        const NoiseEstimate clean = estimateNoise(p.v.data(), p.width, p.height, 3);
        for (int i = 0; i < 6; ++i)
            p.at(100 + 80 * i, 17 + 70 * i)[i % 3] = detailfixtures::hostileValues()[size_t(i)];
        const NoiseEstimate spoilt = estimateNoise(p.v.data(), p.width, p.height, 3);
        QVERIFY(spoilt.full.slope > 0 || spoilt.full.offset > 0);
        const double s = 0.2;
        QVERIFY(std::fabs((spoilt.full.slope * s + spoilt.full.offset) /
                              (clean.full.slope * s + clean.full.offset) -
                          1) < 0.05);
    }
};

QTEST_MAIN(NoiseModelTest)
#include "tst_noisemodel.moc"
