// The detail steps of the CPU decode against the GPU decode's kernels, all
// steps on, on each Bayer phase, X-Trans and the real Bayer sample: the noise
// models agree within 1 %, the pixels within a tolerance that each step alone
// exceeds (the CPU chain with any one step left out fails it).

#include "ops/detail/CaptureSharpen.h"
#include "ops/detail/ColourNoise.h"
#include "ops/detail/DemosaicRepair.h"
#include "ops/detail/Noise.h"
#include "platform/ComputeDevice.h"
#include "raw/Decode.h"
#include "raw/GpuPlans.h"
#include "raw/RawFixtures.h"
#include "raw/gpu/GpuDecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <random>
#include <span>

using Cell = std::array<int, 4>;
Q_DECLARE_METATYPE(Cell)

namespace {

// Pixels agree when |gpu - cpu| <= kTolerance x max(1, |cpu|).
constexpr float kTolerance = 2e-4f;

enum Step { Repair, FalseColour, ColourNoise, Adaptive, Sharpen, StepCount };
const char *const kStepNames[StepCount] = {"repair", "false colour", "colour noise", "adaptive colour noise",
                                           "capture sharpening"};

void setDetail(DecodeOptions &o, bool on)
{
    o.removeFalseColour = o.reduceColourNoise = o.sharpenCapture = on;
}

// The steps by hand, in the decode's order, on the picture the CPU decode
// makes with them off; `skip` leaves one out.
unset::Buffer<float> cpuChain(unset::Buffer<float> pixels, int w, int h, float strength, int skip = -1)
{
    const NoiseEstimate noise = estimateNoise(pixels.data(), w, h, 4);
    float *p = pixels.data();
    if (skip != Repair)
        repairOvershoot(p, w, h, 4, noise.full);
    if (skip != FalseColour)
        suppressFalseColour(p, w, h, 4);
    if (skip != ColourNoise)
        reduceColourNoise(p, w, h, 4, noise.binned, strength, 1);
    if (skip != Adaptive)
        reduceColourNoiseAdaptive(p, w, h, 4, noise.binned, noise.full, strength);
    if (skip != Sharpen)
        sharpenCapture(p, w, h, 4, noise.full, 0.7f, 10);
    return pixels;
}

// The largest |a - b| / max(1, |b|) over R, G and B.
double worst(std::span<const float> a, std::span<const float> b)
{
    double most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
            most = std::max(most,
                            std::fabs(double(a[i]) - double(b[i])) / std::max(1.0, std::fabs(double(b[i]))));
    return most;
}

double varianceAt(const Noise &n, double s)
{
    return n.slope * s + n.offset;
}

// A synthetic plan with sensor noise of variance 2e-4 v + 1e-6 and dead 2 x 2
// groups of photosites, which demosaicing leaves at or below zero.
DecodePlan noisyPlan(const SyntheticShot &shot)
{
    DecodePlan plan = makePlan(shot);
    std::mt19937 rng(17);
    std::normal_distribution<double> unit(0.0, 1.0);
    for (float &v : plan.mosaic)
        v = float(std::max(0.0, v + std::sqrt(2e-4 * v + 1e-6) * unit(rng)));
    for (int y = 20; y + 1 < shot.height; y += 41)
        for (int x = 13; x + 1 < shot.width; x += 37)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    plan.mosaic[size_t(y + j) * size_t(shot.width) + size_t(x + i)] = 0.0f;
    plan.options.colourNoise = 1.5f;
    return plan;
}

} // namespace

class DecodeParityTest : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;
    std::unique_ptr<GpuDecoder> gpu;

    // Both decodes of plans made by `make` (called once per decode).
    void compare(const std::function<DecodePlan(bool detail)> &make)
    {
        const DecodedPicture cpu = decodePlan(make(true));
        const DecodedPicture onGpu = gpu->decode(make(true));
        const DecodedPicture plain = decodePlan(make(false));
        QCOMPARE(onGpu.width, cpu.width);
        QCOMPARE(onGpu.height, cpu.height);
        QCOMPARE(plain.width, cpu.width);

        // Noise models: both measured, within 1 % over the signal range.
        for (int m = 0; m < 2; ++m) {
            QVERIFY(cpu.noise[m].slope > 0 || cpu.noise[m].offset > 0);
            QVERIFY(onGpu.noise[m].slope > 0 || onGpu.noise[m].offset > 0);
            for (double s : {0.02, 0.1, 0.5}) {
                const double ratio = varianceAt(onGpu.noise[m], s) / varianceAt(cpu.noise[m], s);
                QVERIFY2(std::fabs(ratio - 1) < 0.01,
                         qPrintable(QString("model %1 at %2: GPU (%3, %4), CPU (%5, %6)")
                                        .arg(m)
                                        .arg(s)
                                        .arg(onGpu.noise[m].slope)
                                        .arg(onGpu.noise[m].offset)
                                        .arg(cpu.noise[m].slope)
                                        .arg(cpu.noise[m].offset)));
            }
        }

        // The chain by hand is the decode's own; the GPU agrees with it.
        const float strength = 1.5f;
        const unset::Buffer<float> chain = cpuChain(plain.pixels, plain.width, plain.height, strength);
        QCOMPARE(chain, cpu.pixels);
        const double allOn = worst(onGpu.pixels, cpu.pixels);
        qInfo("all steps: %.3g", allOn);
        QVERIFY2(allOn <= kTolerance, qPrintable(QString::number(allOn)));

        // Each step alone moves the picture past the tolerance.
        for (int step = 0; step < StepCount; ++step) {
            const double off =
                worst(onGpu.pixels, cpuChain(plain.pixels, plain.width, plain.height, strength, step));
            qInfo("without %s: %.3g", kStepNames[step], off);
            QVERIFY2(off > kTolerance, kStepNames[step]);
        }
    }

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        gpu = std::make_unique<GpuDecoder>(rhi.get());
    }
    void cleanupTestCase()
    {
        gpu.reset();
        rhi.reset();
    }

    void syntheticMosaics_data()
    {
        QTest::addColumn<int>("patternSize"); // 2: a Bayer cell of the colours given; 6: X-Trans
        QTest::addColumn<Cell>("cell");
        QTest::newRow("RGGB") << 2 << Cell{0, 1, 1, 2};
        QTest::newRow("GRBG") << 2 << Cell{1, 0, 2, 1};
        QTest::newRow("GBRG") << 2 << Cell{1, 2, 0, 1};
        QTest::newRow("BGGR") << 2 << Cell{2, 1, 1, 0};
        QTest::newRow("X-Trans") << 6 << Cell{};
    }
    void syntheticMosaics()
    {
        QFETCH(int, patternSize);
        QFETCH(Cell, cell);
        SyntheticShot shot;
        shot.width = 512;
        shot.height = 384;
        if (patternSize == 2) {
            shot.pattern = {{{cell[0], cell[1]}, {cell[2], cell[3]}}};
        } else {
            shot.patternSize = 6;
            shot.pattern = kXTrans;
        }
        compare([&](bool detail) {
            SyntheticShot s = shot;
            s.detail = detail;
            return noisyPlan(s);
        });
    }

    void realBayerSample()
    {
        REQUIRE_REAL_SAMPLES();
        const QString path = realsamples::path("canon-eos-550d-magiclantern-colorchart.dng");
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        compare([&](bool detail) {
            DecodeOptions o;
            o.decoder = "libraw";
            o.whiteBalance = "as-shot";
            o.correctLens = false;
            o.colourNoise = 1.5f;
            setDetail(o, detail);
            return planDecode(path.toStdString(), o);
        });
    }
};

QTEST_MAIN(DecodeParityTest)
#include "tst_decodeparity.moc"
