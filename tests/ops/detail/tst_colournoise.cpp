// Colour noise reduction: what it keeps (grey, the cube-root luminance), what
// it smooths, the adaptive blend's thresholds, both filters at once, hostile
// input and workers.

#include "DetailFixtures.h"
#include "ops/detail/ColourNoise.h"
#include "ops/detail/CubeRoots.h"
#include "ops/detail/Luminance.h"

#include <QtTest>

#include <hwy/targets.h>

#include <bit>
#include <cstdint>
#include <random>

using detailfixtures::Picture;

namespace {

double cbrtLuma(const float *p)
{
    return 0.2627 * std::cbrt(double(p[0])) + 0.678 * std::cbrt(double(p[1])) +
           0.0593 * std::cbrt(double(p[2]));
}

// Mean square error of the red and blue differences to green against the
// noise-free ramp.
double chroma(const Picture &p)
{
    const Picture clean = detailfixtures::noisyRamp(p.width, p.height, 0, 0, 1, p.stride);
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const float *q = p.at(x, y), *c = clean.at(x, y);
            const double dr = double(q[0] - q[1]) - double(c[0] - c[1]);
            const double db = double(q[2] - q[1]) - double(c[2] - c[1]);
            sum += dr * dr + db * db;
        }
    return sum / (double(p.width) * p.height);
}

const Noise kNoise{2e-4, 1e-6};

} // namespace

class ColourNoiseTest : public QObject {
    Q_OBJECT
private slots:
    // Grey stays grey and every pixel keeps its cube-root luminance, on odd
    // and even sizes, down to a single pixel.
    void keepsGreyAndCubeRootLuminance_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("odd") << 61 << 37;
        QTest::newRow("even") << 64 << 48;
        QTest::newRow("one pixel") << 1 << 1;
        QTest::newRow("one row") << 9 << 1;
        QTest::newRow("rows longer than a run, odd") << 1031 << 5;
    }
    void keepsGreyAndCubeRootLuminance()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        Picture grey(width, height, 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float v = 0.02f + 0.9f * float((x * 7 + y * 13) % 17) / 17.0f;
                grey.set(x, y, v, v, v);
            }
        const Picture before = grey;
        reduceColourNoise(grey.v.data(), width, height, 3, kNoise, 1.0f, 1);
        for (size_t i = 0; i < grey.v.size(); i += 3) {
            QVERIFY(std::fabs(grey.v[i] - grey.v[i + 1]) < 2e-6f);
            QVERIFY(std::fabs(grey.v[i + 2] - grey.v[i + 1]) < 2e-6f);
            QVERIFY(std::fabs(grey.v[i] - before.v[i]) < 2e-6f);
        }

        Picture noisy = detailfixtures::noisyRamp(width, height, 1e-3, 1e-5, 3, 4);
        const Picture original = noisy;
        reduceColourNoise(noisy.v.data(), width, height, 4, kNoise, 1.0f, 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                QVERIFY(std::fabs(cbrtLuma(noisy.at(x, y)) - cbrtLuma(original.at(x, y))) < 1e-5);
                QCOMPARE(noisy.at(x, y)[3], 0.5f);
            }
    }

    // More strength, more smoothing: the model's terms grow by its square and
    // the window widens.
    void strengthSmoothsMore()
    {
        const Picture p = detailfixtures::noisyRamp(300, 200, 1e-3, 1e-5, 4, 3);
        double last = chroma(p) * 0.5; // the first pass takes out half at least
        for (float strength : {0.5f, 1.0f, 3.0f}) {
            Picture q = p;
            reduceColourNoise(q.v.data(), 300, 200, 3, Noise{1e-6, 1e-9}, strength, 1);
            const double now = chroma(q);
            QVERIFY2(now < last, qPrintable(QString("%1 after %2").arg(now).arg(last)));
            last = now;
        }
        // The adaptive form on an already filtered picture takes out more.
        Picture q = p;
        reduceColourNoise(q.v.data(), 300, 200, 3, kNoise, 1.0f, 1);
        const double once = chroma(q);
        reduceColourNoiseAdaptive(q.v.data(), 300, 200, 3, kNoise, Noise{0, 1}, 1.0f);
        QVERIFY(chroma(q) < once);
    }

    // The blend weight: relative noise under 0.02 keeps the pixel exactly; at
    // 0.1 and above the copy filtered with a four times wider window is taken.
    void adaptiveBlendThresholds()
    {
        const Picture p = detailfixtures::noisyRamp(120, 90, 1e-3, 1e-5, 6, 3);
        Picture quiet = p;
        reduceColourNoiseAdaptive(quiet.v.data(), 120, 90, 3, kNoise, Noise{0, 1e-12}, 1.0f);
        QCOMPARE(quiet.v, p.v);

        Picture loud = p, wide = p;
        reduceColourNoiseAdaptive(loud.v.data(), 120, 90, 3, kNoise, Noise{0, 1.0}, 1.0f);
        reduceColourNoise(wide.v.data(), 120, 90, 3, kNoise, 1.0f, 4);
        for (size_t i = 0; i < p.v.size(); ++i)
            QVERIFY(std::fabs(loud.v[i] - wide.v[i]) <= 1e-6f * std::max(1.0f, std::fabs(wide.v[i])));
    }

    // A noise-free picture (its model is zero): flat patches of several
    // colours, two of one cube-root luminance, stay their own colour away
    // from the edges, and nothing overshoots the patches' range (0.05 to 0.6)
    // by more than a tenth of it where they meet. The guide's variance in a
    // flat window is only rounding, which must not become the divisor.
    // Rows longer than the filter's runs of columns take each run's own
    // coefficients.
    void noiseFreePatchesStayPut_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("small") << 160 << 120;
        QTest::newRow("rows of several runs") << 1100 << 40;
    }
    void noiseFreePatchesStayPut()
    {
        const float colours[4][3] = {
            {0.30f, 0.20f, 0.10f}, {0.1186f, 0.25f, 0.40f}, {0.05f, 0.05f, 0.05f}, {0.60f, 0.58f, 0.55f}};
        QFETCH(int, w);
        QFETCH(int, h);
        Picture p(w, h, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float *c = colours[(x * 2 / w) + 2 * (y * 2 / h)];
                p.set(x, y, c[0], c[1], c[2]);
            }
        for (const Noise &model : {Noise{}, Noise{0, 1e-12}}) {
            Picture q = p;
            reduceColourNoise(q.v.data(), w, h, 4, model, 1.0f, 1);
            reduceColourNoiseAdaptive(q.v.data(), w, h, 4, model, model, 1.0f);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float *got = q.at(x, y), *want = p.at(x, y);
                    const bool inner = std::abs(x - w / 2) > 12 && std::abs(y - h / 2) > 12;
                    for (int c = 0; c < 3; ++c) {
                        QVERIFY2(
                            got[c] >= 0.0f && got[c] <= 0.655f,
                            qPrintable(QString("(%1, %2) channel %3: %4").arg(x).arg(y).arg(c).arg(got[c])));
                        if (inner)
                            QVERIFY2(std::fabs(got[c] - want[c]) <= 1e-4f * want[c],
                                     qPrintable(QString("(%1, %2) channel %3: %4, was %5")
                                                    .arg(x)
                                                    .arg(y)
                                                    .arg(c)
                                                    .arg(got[c])
                                                    .arg(want[c])));
                    }
                }
        }
    }

    void sameWithOneAndSixteenWorkers()
    {
        const Picture p = detailfixtures::noisyRamp(333, 211, 1e-3, 1e-5, 8, 4);
        const auto op = [](Picture &q) {
            reduceColourNoise(q.v.data(), q.width, q.height, 4, kNoise, 1.5f, 1);
            reduceColourNoiseAdaptive(q.v.data(), q.width, q.height, 4, kNoise, Noise{1e-3, 1e-4}, 1.5f);
        };
        QVERIFY(detailfixtures::sameBits(detailfixtures::runWith(1, p, op).v,
                                         detailfixtures::runWith(16, p, op).v));
    }

    // Both filters at once give the two in turn bit for bit: the first's last
    // pass measures the rows it writes for the second, and the second's
    // leaves the result's luminance. Odd sides leave blocks of one row or
    // column; a fourth and fifth channel must pass through.
    void bothAtOnceAsInTurn_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("hostile");
        QTest::newRow("odd sides, three floats") << 61 << 37 << 3 << false;
        QTest::newRow("even sides, RGBA") << 64 << 48 << 4 << false;
        QTest::newRow("wide, five floats") << 333 << 211 << 5 << false;
        QTest::newRow("one pixel") << 1 << 1 << 4 << false;
        QTest::newRow("one row") << 257 << 1 << 3 << false;
        QTest::newRow("one column") << 1 << 130 << 4 << false;
        QTest::newRow("rows longer than a run, odd") << 1031 << 6 << 3 << false;
        QTest::newRow("hostile pixels") << 23 << 17 << 4 << true;
    }
    void bothAtOnceAsInTurn()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(bool, hostile);
        const Picture p = hostile ? detailfixtures::hostilePicture(width, height, stride, 5)
                                  : detailfixtures::noisyRamp(width, height, 1e-3, 1e-5, 8, stride);
        const Noise weight{1e-3, 1e-4};
        const auto inTurn = [&](Picture &q) {
            reduceColourNoise(q.v.data(), width, height, stride, kNoise, 1.5f, 1);
            reduceColourNoiseAdaptive(q.v.data(), width, height, stride, kNoise, weight, 1.5f);
        };
        const auto atOnce = [&](Picture &q) {
            reduceColourNoiseBoth(q.v.data(), width, height, stride, kNoise, weight, 1.5f);
        };
        const Picture want = detailfixtures::runWith(1, p, inTurn);
        for (int threads : {1, 16})
            QVERIFY2(detailfixtures::sameBits(detailfixtures::runWith(threads, p, atOnce).v, want.v),
                     qPrintable(QString("%1 workers").arg(threads)));

        // The luminance left for sharpening is that of the result's pixels.
        Picture q = p;
        unset::Buffer<float> luminance;
        reduceColourNoiseBoth(q.v.data(), width, height, stride, kNoise, weight, 1.5f, &luminance);
        QVERIFY(detailfixtures::sameBits(q.v, want.v));
        QCOMPARE(luminance.size(), size_t(width) * size_t(height));
        std::vector<float> got(luminance.begin(), luminance.end()), expected;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                expected.push_back(luminanceOf(want.at(x, y)));
        QVERIFY(detailfixtures::sameBits(got, expected));
    }

    // The cube roots of the filter's guide: exact roots where the answer is
    // known, and on every instruction set the vector loop is built for, the
    // sure scalar root of every float kind (zeros, subnormals, the far ends
    // of the range where the vector rule does not hold, infinities, NaNs),
    // bit for bit, on a length that leaves a ragged end.
    void cubeRootsOnEveryInstructionSet()
    {
        QCOMPARE(cuberoots::of(8.0f), 2.0f);
        QCOMPARE(cuberoots::of(-27.0f), -3.0f);
        QCOMPARE(cuberoots::of(0.125f), 0.5f);
        QCOMPARE(cuberoots::of(0x1p-120f), 0x1p-40f);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> ordinary(-0.1f, 2.0f);
        std::vector<float> values(100003);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = i % 2 ? ordinary(rng) : std::bit_cast<float>(uint32_t(rng()));
        for (float special :
             {0.0f, -0.0f, 0x1p-149f, -0x1p-130f, 0x1p127f, INFINITY, -INFINITY, std::nanf("")})
            values.push_back(special);
        std::vector<uint32_t> want(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            want[i] = std::bit_cast<uint32_t>(cuberoots::of(values[i]));
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(target);
            std::vector<float> got = values;
            cuberoots::inPlace(got.data(), int(got.size()));
            hwy::SetSupportedTargetsForTest(0);
            for (size_t i = 0; i < got.size(); ++i)
                QVERIFY2(
                    std::bit_cast<uint32_t>(got[i]) == want[i],
                    qPrintable(QString("%1 at %2 of %3").arg(hwy::TargetName(target)).arg(i).arg(values[i])));
        }
    }

    void hostileInput()
    {
        const float nan = std::nanf(""), inf = INFINITY;
        // A strength that is not a number changes nothing.
        Picture p = detailfixtures::noisyRamp(40, 30, 1e-3, 1e-5, 2, 3);
        const Picture before = p;
        reduceColourNoise(p.v.data(), 40, 30, 3, kNoise, nan, 1);
        reduceColourNoiseAdaptive(p.v.data(), 40, 30, 3, kNoise, kNoise, nan);
        reduceColourNoiseBoth(p.v.data(), 40, 30, 3, kNoise, kNoise, nan);
        QCOMPARE(p.v, before.v);
        // Huge strengths and factors, hostile models and pixels: no crash.
        for (float strength : {inf, -inf, 1e30f, -3.0f, 0.0f})
            for (int factor : {1, 4, 1 << 30}) {
                Picture q = detailfixtures::hostilePicture(23, 17, 4, unsigned(factor));
                reduceColourNoise(q.v.data(), 23, 17, 4, Noise{1e300, nan}, strength, factor);
                reduceColourNoiseAdaptive(q.v.data(), 23, 17, 4, kNoise, Noise{inf, -1.0}, strength);
            }
        reduceColourNoise(nullptr, 0, 5, 3, kNoise, 1.0f, 1);
        reduceColourNoiseAdaptive(nullptr, 5, 0, 3, kNoise, kNoise, 1.0f);
        reduceColourNoiseBoth(nullptr, 0, 0, 4, kNoise, kNoise, 1.0f);
    }
};

QTEST_MAIN(ColourNoiseTest)
#include "tst_colournoise.moc"
