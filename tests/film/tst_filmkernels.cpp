// The blur kernels of the film renderer: sizes, normalisation and the grain
// kernel's self-convolution against the correlation it is built for.
#include "film/FilmKernels.h"

#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// Checks the weights from gaussianKernel and grainKernel against closed formulas built on the
// normal distribution, and meanOf on a short list. phi is the cumulative distribution and
// phiIntegral its antiderivative; their differences give the exact share of a bell curve that
// falls on a pixel. A shared check demands an odd length, mirror symmetry and a sum of 1.
double phi(double x)
{
    return 0.5 * (1 + std::erf(x / std::numbers::sqrt2));
}

// The antiderivative of phi: x * phi(x) plus the normal density. Its second difference integrates
// a Gaussian over two square pixels at a given offset, which is what the grain test needs.
double phiIntegral(double x)
{
    return x * phi(x) + std::exp(-x * x / 2) / std::sqrt(2 * std::numbers::pi);
}

// An odd length is required first, since only then is there a centre tap for the mirror comparison
// and for the radius size / 2.
template <typename T> void checkNormalisedAndSymmetric(const std::vector<T> &k)
{
    QCOMPARE(k.size() % 2, size_t(1));
    double sum = 0;
    for (size_t i = 0; i < k.size(); ++i) {
        sum += k[i];
        QVERIFY(std::abs(double(k[i]) - double(k[k.size() - 1 - i])) < 1e-7);
    }
    QVERIFY(std::abs(sum - 1.0) < 1e-6);
}

} // namespace

class FilmKernelsTest : public QObject {
    Q_OBJECT
private slots:
    void gaussianRadius_data();
    void gaussianRadius();
    void gaussianWeights();
    void grainKernelReproducesItsCorrelation_data();
    void grainKernelReproducesItsCorrelation();
    void meanOf();
};

// The length is 2R + 1. From sigma 1 up the radius is 4 sigma rounded up: 2.3 gives R 10 and
// length 21.
void FilmKernelsTest::gaussianRadius_data()
{
    QTest::addColumn<float>("sigma");
    QTest::addColumn<int>("length");
    QTest::newRow("0.5: point samples, R 2") << 0.5f << 5;
    QTest::newRow("0.999: point samples, R 3") << 0.999f << 7;
    QTest::newRow("1.0: pixel integrals, R 4") << 1.0f << 9;
    QTest::newRow("2.3: R ceil(9.2)") << 2.3f << 21;
}

void FilmKernelsTest::gaussianRadius()
{
    QFETCH(float, sigma);
    QFETCH(int, length);
    const std::vector<float> k = gaussianKernel(sigma);
    QCOMPARE(int(k.size()), length);
    checkNormalisedAndSymmetric(k);
}

void FilmKernelsTest::gaussianWeights()
{
    // Point samples below 1: the outer weight of sigma 0.5 is e^-8 of the centre.
    const std::vector<float> small = gaussianKernel(0.5f);
    QVERIFY(std::abs(small[0] / small[2] - std::exp(-8.0f)) < 1e-6f);
    // Pixel integrals from 1: the centre holds Phi(0.5) - Phi(-0.5) of the mass.
    const std::vector<float> one = gaussianKernel(1.0f);
    double total = 0;
    // The kernel ends at radius 4 and is scaled to sum to 1, so the expected centre has to be
    // divided by the mass inside that range.
    for (int i = -4; i <= 4; ++i)
        total += phi(i + 0.5) - phi(i - 0.5);
    QVERIFY(std::abs(one[4] - (phi(0.5) - phi(-0.5)) / total) < 1e-6);
}

void FilmKernelsTest::grainKernelReproducesItsCorrelation_data()
{
    QTest::addColumn<double>("sigma");
    QTest::newRow("just above the point") << 0.021;
    QTest::newRow("one pixel") << 1.0;
    QTest::newRow("wide grain") << 3.5;
}

void FilmKernelsTest::grainKernelReproducesItsCorrelation()
{
    QFETCH(double, sigma);
    // Up to 0.02, and for negative sigmas, the kernel is a single tap of 1, which leaves noise
    // unchanged.
    QCOMPARE(grainKernel(0.02), std::vector<double>{1.0});
    QCOMPARE(grainKernel(-1), std::vector<double>{1.0});
    const std::vector<double> k = grainKernel(sigma);
    checkNormalisedAndSymmetric(k);
    QVERIFY(k.size() > 1);
    // Gaussian noise of sigma t = sigma sqrt 2 sampled by square pixels.
    const double t = sigma * std::numbers::sqrt2;
    const int r = int(k.size() / 2);
    std::vector<double> target;
    double targetSum = 0;
    // A kernel of 2r + 1 taps convolved with itself reaches lags from -2r to 2r, so the target
    // needs 4r + 1 entries.
    for (int i = -2 * r; i <= 2 * r; ++i) {
        target.push_back(t * (phiIntegral((i - 1) / t) - 2 * phiIntegral(i / t) + phiIntegral((i + 1) / t)));
        targetSum += target.back();
    }
    for (int lag = -2 * r; lag <= 2 * r; ++lag) {
        double c = 0;
        for (int i = -r; i <= r; ++i) {
            const int j = i + lag;
            // Pairs that run past the kernel's end count as zero. At lag 2r only the two outermost
            // taps meet.
            if (j >= -r && j <= r)
                c += k[size_t(i + r)] * k[size_t(j + r)];
        }
        QVERIFY2(
            std::abs(c - target[size_t(lag + 2 * r)] / targetSum) < 2e-3,
            qPrintable(QStringLiteral("lag %1: %2 vs %3").arg(lag).arg(c).arg(target[size_t(lag + 2 * r)])));
    }
}

void FilmKernelsTest::meanOf()
{
    const float values[] = {1, 2, 3, 6};
    // The leading colons are needed: inside this class the plain name means the test slot.
    QCOMPARE(::meanOf(values, 4), 3.0f);
    QCOMPARE(::meanOf(nullptr, 0), 0.0f); // never reads
}

QTEST_GUILESS_MAIN(FilmKernelsTest)
#include "tst_filmkernels.moc"
