// The negative stage's scatter, halation and development kernels on the
// device against CPU references written from their definitions, and the
// halation tint and ring weights against worked numbers.
#include "FilmPassSupport.h"
#include "GraphHarness.h"
#include "film/FilmSetup.h"
#include "film/gpu/ScatterParams.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/PassBlocks.h"

#include <QtTest>

#include <memory>
#include <numeric>

namespace {

compute::Binding store(int binding, compute::Image *t)
{
    return compute::imageStore(binding, t);
}
// For kernels that need what the image already holds, such as accumulate_scaled adding to its
// earlier result.
compute::Binding loadStore(int binding, compute::Image *t)
{
    return compute::imageLoadStore(binding, t);
}
compute::Binding storage(int binding, compute::Buffer *b)
{
    return compute::bufferLoad(binding, b);
}

// Used for the target texture as well as for kernelFor, so the kernel variant and the texture it
// writes agree on the format.
compute::PixelFormat formatOf(bool half)
{
    return half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;
}

// Channel-interleaved rising curves: sample i of channel c.
std::vector<float> curveTable(int samples, float top)
{
    // Needs at least 2 samples, because the position divides by samples - 1. With a top of 2.5,
    // green runs from 0.05 to 3.05 and blue from 0.1 to 3.6; the differing offsets and slopes make
    // a mixed-up channel visible even at the first sample.
    std::vector<float> table(std::size_t(samples * 3));
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 3; ++c) {
            const float t = float(i) / float(samples - 1);
            table[std::size_t(3 * i + c)] = top * t * t * (1.0f + 0.2f * float(c)) + 0.05f * float(c);
        }
    return table;
}

// Linear interpolation in a channel-interleaved table of n samples whose first sample lies at
// d.axis.x. The step is a parameter of its own, since the fine tables use a sixteenth of d.axis.y.
float lookup(const std::vector<float> &table, int n, float step, const DevelopUniforms &d, float x, int c)
{
    const float gamma = c == 0 ? d.gammaFactor.x : c == 1 ? d.gammaFactor.y : d.gammaFactor.z;
    // Gamma scales the exposure before the start of the axis is taken off. For x = -2 and a step
    // of 0.02, red gives (-2 + 2.5) / 0.02 = sample 25, while green with gamma 0.9 gives (-1.8 +
    // 2.5) / 0.02 = 35. The clamp holds exposures outside the table at its first or last sample.
    const float pos = std::clamp((x * gamma - d.axis.x) / step, 0.0f, float(n - 1));
    const int i0 = int(std::floor(pos));
    // At the last sample both indices are n - 1, so the read stays inside the table and the
    // interpolation returns that sample.
    const int i1 = std::min(i0 + 1, n - 1);
    const float a = table[std::size_t(3 * i0 + c)], b = table[std::size_t(3 * i1 + c)];
    return a + (b - a) * (pos - float(i0));
}

// axis holds the first log exposure, the step, the edge switch and the kept share. At 256 samples
// the axis runs from -2.5 to -2.5 + 255 * 0.02 = 2.6. The gammas and maxima differ per channel so
// that exchanged channels show.
DevelopUniforms developBlock(float edge, float keep, bool positive)
{
    DevelopUniforms d;
    d.axis = {-2.5f, 0.02f, edge, keep};
    d.gammaFactor = {1.0f, 0.9f, 1.1f, 0};
    d.densityMax = {2.8f, 2.9f, 3.1f, 0};
    d.couplers = {0.7f, positive ? 1.0f : 0.0f, 0, 0};
    return d;
}

} // namespace

// The device is made once in initTestCase and kept until cleanupTestCase. Kernel tests build a
// graph on it, bind seeded images and compare the readback with an image computed on the CPU; the
// tint and ring weight tests call plain CPU functions and compare with numbers worked out by hand.
class NegativeKernelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    // QtTest calls this before each test function and each data row, so the check on warnings is
    // set up anew for each of them.
    void init() { failOnHazardWarnings(); }

    void scatterMixMatchesReference_data();
    void scatterMixMatchesReference();
    void ringsAccumulateFromZero();
    void halationAddKeepsFlatExposure_data();
    void halationAddKeepsFlatExposure();
    void halationTint_data();
    void halationTint();
    void ringWeights_data();
    void ringWeights();

    void logAndDevelopMatchReference_data();
    void logAndDevelopMatchReference();
    void shortCurveTableReadsAsFarAsItGoes();
    void couplerAmounts_data();
    void couplerAmounts();
    void developWithCouplers_data();
    void developWithCouplers();

private:
    compute::RhiPtr rhi;
};

void NegativeKernelsTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

// ---- Scatter and halation ---------------------------------------------------------

void NegativeKernelsTest::scatterMixMatchesReference_data()
{
    QTest::addColumn<float>("amount");
    QTest::addColumn<bool>("half");
    QTest::newRow("amount 0.6") << 0.6f << false;
    QTest::newRow("amount 1, RGBA16F") << 1.0f << true;
}

void NegativeKernelsTest::scatterMixMatchesReference()
{
    QFETCH(float, amount);
    QFETCH(bool, half);
    const QSize size(23, 17);
    // Different seeds for the three inputs, so that exchanging the core and the tail binding gives
    // a wrong mix.
    const Image src = seededImage(size, 1, 0, 4), core = seededImage(size, 2, 0, 4),
                tail = seededImage(size, 3, 0, 4);
    // The first vector is the tail's share per channel, the second the overall amount. The
    // reference below repeats the shares as its own array, so the two have to be changed together.
    const ScatterBlock block{{0.2f, 0.5f, 0.9f, 0}, {amount, 0, 0, 0}};

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *dst = graph.texture(formatOf(half), size, true);
    graph.dispatch(compute::kernelFor("scatter_mix", formatOf(half)).constData(),
                   {graph.sampled(0, graph.picture(src.pixels, size, false)),
                    graph.sampled(1, graph.picture(core.pixels, size, false)),
                    graph.sampled(2, graph.picture(tail.pixels, size, false)), store(3, dst),
                    graph.ubuf(4, graph.uniformsOf(block))});
    // First core and tail are mixed by the channel's share, then the source moves towards that mix
    // by amount. With source 1, core 2 and tail 3, red scatters to 0.8 * 2 + 0.2 * 3 = 2.2, and an
    // amount of 0.6 gives 1 + 0.6 * 1.2 = 1.72.
    const Image want = Image::map(size, [&](int x, int y) {
        const Rgba s = src.at(x, y), c = core.at(x, y), t = tail.at(x, y);
        const float w[3] = {0.2f, 0.5f, 0.9f};
        Rgba o{0, 0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            const float scattered = (1 - w[k]) * c[std::size_t(k)] + w[k] * t[std::size_t(k)];
            o[std::size_t(k)] = s[std::size_t(k)] + (scattered - s[std::size_t(k)]) * amount;
        }
        return o;
    });
    QVERIFY(sameImage(graph.runAndRead(dst), want, half ? 2e-3f : 1e-6f));
}

void NegativeKernelsTest::ringsAccumulateFromZero()
{
    // Three rings into an accumulator that held old values: the first ring
    // must start from zero.
    const QSize size(19, 11);
    const Image ring[3] = {seededImage(size, 4, 0, 2), seededImage(size, 5, 0, 2),
                           seededImage(size, 6, 0, 2)};
    const float weights[3] = {0.5f, 0.3f, 0.2f};
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    // Filled with 7 in alpha too. If the first ring added to it, the colours would come out 7 too
    // high.
    compute::Image *accum =
        graph.picture(std::vector<float>(std::size_t(size.width() * size.height() * 4), 7.0f), size, true);
    // The dispatches share one accumulator and each builds on the one before, so their order
    // matters: the flag that starts from zero belongs to the first, and setting it later would
    // drop the rings already added.
    for (int i = 0; i < 3; ++i) {
        const AccumulateBlock block{{weights[i], 0, 0, 0}, {i == 0 ? 1 : 0, 0, 0, 0}};
        graph.dispatch("accumulate_scaled", {graph.sampled(0, graph.picture(ring[i].pixels, size, false)),
                                             loadStore(1, accum), graph.ubuf(2, graph.uniformsOf(block))});
    }
    // Alpha is expected to be 1, neither a weighted sum nor the old 7.
    const Image want = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 3; ++c)
                o[std::size_t(c)] += ring[i].at(x, y)[std::size_t(c)] * weights[i];
        return o;
    });
    QVERIFY(sameImage(graph.runAndRead(accum), want, 1e-6f));
}

// Both modes run at full precision; the half-float row repeats the renormalised one, where the
// flat patch has an exact expected value.
void NegativeKernelsTest::halationAddKeepsFlatExposure_data()
{
    QTest::addColumn<bool>("renormalize");
    QTest::addColumn<bool>("half");
    QTest::newRow("renormalised") << true << false;
    QTest::newRow("added") << false << false;
    QTest::newRow("renormalised, RGBA16F") << true << true;
}

void NegativeKernelsTest::halationAddKeepsFlatExposure()
{
    QFETCH(bool, renormalize);
    QFETCH(bool, half);
    const QSize size(21, 9);
    Image src = seededImage(size, 8, 0, 3);
    Image blurred = seededImage(size, 9, 0, 3);
    // A uniformly lit patch: its rings equal the exposure itself.
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 4; ++y)
            src.set(x, y, {0.8f, 0.5f, 0.3f, 1}), blurred.set(x, y, {0.8f, 0.5f, 0.3f, 1});
    // Strength per channel, then the switch for dividing by one plus that strength.
    const HalationBlock block{{0.4f, 0.1f, 0.02f, 0}, {renormalize ? 1 : 0, 0, 0, 0}};
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *dst = graph.texture(formatOf(half), size, true);
    graph.dispatch(compute::kernelFor("halation_add", formatOf(half)).constData(),
                   {graph.sampled(0, graph.picture(src.pixels, size, false)),
                    graph.sampled(1, graph.picture(blurred.pixels, size, false)), store(2, dst),
                    graph.ubuf(3, graph.uniformsOf(block))});
    const float s[3] = {0.4f, 0.1f, 0.02f};
    // On the flat patch red is 0.8 + 0.4 * 0.8 = 1.12 when simply added. Divided by 1.4 it is 0.8
    // again, which is how renormalising leaves evenly lit areas unchanged.
    const Image want = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            o[std::size_t(c)] = src.at(x, y)[std::size_t(c)] + s[c] * blurred.at(x, y)[std::size_t(c)];
            if (renormalize)
                o[std::size_t(c)] /= 1 + s[c];
        }
        return o;
    });
    const std::vector<float> out = graph.runAndRead(dst);
    QVERIFY(sameImage(out, want, half ? 2e-3f : 1e-6f));
    // Pixel 0,0 lies in the flat patch. Half floats between 0.5 and 1 are 1/2048 apart, so 0.8 is
    // stored as 1638 / 2048 = 0.7998047.
    if (renormalize)
        QCOMPARE(out[0], half ? 0.7998047f : 0.8f);
}

void NegativeKernelsTest::halationTint_data()
{
    QTest::addColumn<double>("saturation");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QVector<double>>("stock");
    QTest::addColumn<QVector<double>>("expected");
    // Neutral saturation and hue leave the stock's strengths to the amount alone: 0.6, 0.2 and 0.1
    // are doubled.
    QTest::newRow("as the stock gives it")
        << 1.0 << 0.0 << 2.0 << QVector<double>{0.6, 0.2, 0.1} << QVector<double>{1.2, 0.4, 0.2};
    // Saturation pulls each channel towards the mean of the three, here (0.6 + 0.2 + 0.1) / 3 =
    // 0.3, and at 0 nothing but the mean is left.
    QTest::newRow("saturation 0 is grey")
        << 0.0 << 0.0 << 1.0 << QVector<double>{0.6, 0.2, 0.1} << QVector<double>{0.3, 0.3, 0.3};
    // 3 is clamped to 2: mean 0.3, 0.3 + 2 (0.6 - 0.3) = 0.9, 0.3 - 0.2, max(0, 0.3 - 0.4).
    QTest::newRow("saturation 3 acts as 2")
        << 3.0 << 0.0 << 1.0 << QVector<double>{0.6, 0.2, 0.1} << QVector<double>{0.9, 0.1, 0.0};
    // A turn of a third of the circle passes red's whole strength on to green. The zeros expected
    // in the other channels show that nothing leaks into them.
    QTest::newRow("hue 120 turns red to green")
        << 1.0 << 120.0 << 1.0 << QVector<double>{0.9, 0.0, 0.0} << QVector<double>{0.0, 0.9, 0.0};
    // The opposite turn ends on blue, and the amount of 0.5 halves 0.9 to 0.45, so this row checks
    // hue and amount together.
    QTest::newRow("hue -120 turns red to blue")
        << 1.0 << -120.0 << 0.5 << QVector<double>{0.9, 0.0, 0.0} << QVector<double>{0.0, 0.0, 0.45};
}

void NegativeKernelsTest::halationTint()
{
    QFETCH(double, saturation);
    QFETCH(double, hue);
    QFETCH(double, amount);
    QFETCH(QVector<double>, stock);
    QFETCH(QVector<double>, expected);
    FilmSetup setup;
    setup.halationSaturation = saturation;
    setup.halationHue = hue;
    setup.halationAmount = amount;
    // The stock's strengths are stored as floats, so 0.6 is already off by a few 1e-8 before any
    // arithmetic. That is why the comparison below allows 1e-6 although the result is in doubles.
    setup.halation.halationStrength = {float(stock[0]), float(stock[1]), float(stock[2])};
    const std::array<double, 3> got = halationStrengthOf(setup);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(got[std::size_t(c)] - expected[c]) < 1e-6,
                 qPrintable(QStringLiteral("channel %1: %2").arg(c).arg(got[std::size_t(c)])));
}

// Ring k weighs decay to the power k, and the weights are then scaled to sum to 1. For 3 bounces
// at 0.5 they are 1, 0.5 and 0.25 over 1.75, which is 4/7, 2/7 and 1/7.
void NegativeKernelsTest::ringWeights_data()
{
    QTest::addColumn<int>("bounces");
    QTest::addColumn<float>("decay");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("no bounces give one ring") << 0 << 0.5f << QVector<double>{1.0};
    QTest::newRow("negative bounces give one ring") << -3 << 0.5f << QVector<double>{1.0};
    // The ring count still follows the bounces: the later rings are present with weight 0, not
    // left out.
    QTest::newRow("decay 0 puts all on the first") << 3 << 0.0f << QVector<double>{1.0, 0.0, 0.0};
    QTest::newRow("decay 0.5") << 3 << 0.5f << QVector<double>{4 / 7.0, 2 / 7.0, 1 / 7.0};
}

void NegativeKernelsTest::ringWeights()
{
    QFETCH(int, bounces);
    QFETCH(float, decay);
    QFETCH(QVector<double>, expected);
    const std::vector<double> got = halationRingWeights(bounces, decay);
    // Has to come before the loop, which indexes expected by the size of got. A failed QCOMPARE
    // leaves the function, so the loop cannot run past the shorter list.
    QCOMPARE(got.size(), std::size_t(expected.size()));
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY(std::abs(got[i] - expected[qsizetype(i)]) < 1e-12);
}

// ---- Development ----------------------------------------------------------------

void NegativeKernelsTest::logAndDevelopMatchReference_data()
{
    QTest::addColumn<bool>("half");
    QTest::newRow("RGBA32F") << false;
    QTest::newRow("RGBA16F") << true;
}

// Runs film_log and film_develop in one graph, the second reading what the first wrote, then
// checks each stage on its own and the two ends of the table once more directly.
void NegativeKernelsTest::logAndDevelopMatchReference()
{
    QFETCH(bool, half);
    const QSize size(25, 14);
    // The range starts below zero, because film_log has to treat negative exposures like zero.
    Image exposure = seededImage(size, 12, -0.1f, 30.0f);
    exposure.set(0, 0, {0, 0, 0, 1});          // log10(1e-10) = -10: the first sample
    exposure.set(1, 0, {1e6f, 1e6f, 1e6f, 1}); // past the table: the last sample
    exposure.set(2, 0, {0.01f, 0.1f, 1.0f, 1});
    const std::vector<float> curves = curveTable(256, 2.5f);
    const DevelopUniforms d = developBlock(0, 1, false);

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    // Written by the first dispatch, sampled by the second and read back at the end, so it needs a
    // texture of its own and the two dispatches must stay in this order.
    compute::Image *logE = graph.texture(formatOf(half), size, true);
    compute::Image *density = graph.texture(formatOf(half), size, true);
    graph.dispatch(compute::kernelFor("film_log", formatOf(half)).constData(),
                   {graph.sampled(0, graph.picture(exposure.pixels, size, false)), store(1, logE)});
    graph.dispatch(compute::kernelFor("film_develop", formatOf(half)).constData(),
                   {graph.sampled(0, logE), store(1, density),
                    storage(2, graph.buffer(curves.data(), curves.size() * sizeof(float))),
                    graph.ubuf(3, graph.uniformsOf(d))});
    graph.trim();
    QByteArray logBack, densityBack;
    // Both images come back from the same run. The density reference depends on that, since it is
    // computed from exactly the log values the device developed.
    graph.run({{logE, &logBack}, {density, &densityBack}});
    const std::vector<float> logs = compute::Graph::readFloats(logBack, logE);
    const std::vector<float> dens = compute::Graph::readFloats(densityBack, density);

    // log10 by way of log2, with 0.30103 as log10(2). The 1e-10 is added after the clamp, so the
    // argument is above zero for any finite exposure; 0.01 gives about -2.
    const Image wantLog = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            o[std::size_t(c)] =
                std::log2(std::max(exposure.at(x, y)[std::size_t(c)], 0.0f) + 1e-10f) * 0.30103f;
        return o;
    });
    QVERIFY(sameImage(logs, wantLog, half ? 1e-3f : 1e-5f));
    // Develop the device's own log exposures, so only the lookup is compared.
    const Image wantDensity = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            o[std::size_t(c)] =
                lookup(curves, 256, d.axis.y, d, logs[std::size_t((y * size.width() + x) * 4 + c)], c);
        return o;
    });
    QVERIFY(sameImage(dens, wantDensity, half ? 2e-3f : 1e-5f));
    QVERIFY(std::abs(logs[0] + 10.0f) < 2e-3f); // a zero exposure is log10(1e-10)
    // Pixel 0 must give the table's first sample and pixel 1, four floats further on, its last,
    // sample 255. This checks the clamping against the table itself without going through lookup.
    for (int c = 0; c < 3; ++c) {
        QVERIFY(std::abs(dens[std::size_t(c)] - curves[std::size_t(c)]) < 2e-3f);
        QVERIFY(std::abs(dens[std::size_t(4 + c)] - curves[std::size_t(255 * 3 + c)]) < 2e-3f);
    }
}

void NegativeKernelsTest::shortCurveTableReadsAsFarAsItGoes()
{
    // A table of 10 samples instead of 256: lookups past its end give its
    // last sample instead of reading beyond the buffer.
    const QSize size(16, 4);
    // Log exposures run from -2.6 in column 0 to -1.85 in column 15. The short table ends at -2.5
    // + 9 * 0.02 = -2.32, so red is past its end from column 6 on, and the first two columns lie
    // before its start.
    const Image logE = Image::map(size, [](int x, int) {
        const float v = -2.6f + 0.05f * float(x);
        return Rgba{v, v, v, 1};
    });
    const std::vector<float> curves = curveTable(10, 2.0f);
    // The same block as for 256 samples. It is given no sample count, so the kernel has to get the
    // limit from the buffer.
    const DevelopUniforms d = developBlock(0, 1, false);
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    graph.dispatch("film_develop", {graph.sampled(0, graph.picture(logE.pixels, size, false)), store(1, dst),
                                    storage(2, graph.buffer(curves.data(), curves.size() * sizeof(float))),
                                    graph.ubuf(3, graph.uniformsOf(d))});
    const Image want = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            o[std::size_t(c)] = lookup(curves, 10, d.axis.y, d, logE.at(x, y)[std::size_t(c)], c);
        return o;
    });
    const std::vector<float> out = graph.runAndRead(dst);
    QVERIFY(sameImage(out, want, 1e-5f));
    // The red channel of column 15: its position would be (-1.85 + 2.5) / 0.02 = 32.5, which is
    // held at sample 9, stored at 3 * 9 = 27.
    QCOMPARE(out[std::size_t(15 * 4)], curves[27]); // well past the table
}

void NegativeKernelsTest::couplerAmounts_data()
{
    QTest::addColumn<bool>("positive");
    QTest::newRow("negative stock: from the density") << false;
    QTest::newRow("positive stock: from what is left of the maximum") << true;
}

// Checks couplers_amount, which turns the three densities into three coupler amounts through a
// matrix, starting from the density itself or, for positive stock, from what is missing to the
// maximum.
void NegativeKernelsTest::couplerAmounts()
{
    QFETCH(bool, positive);
    const QSize size(17, 9);
    const Image density = seededImage(size, 21, 0, 2.5f);
    const DevelopUniforms d = developBlock(0, 1, positive);
    Couplers k;
    // The matrix is not symmetric: 0.05 from red to green but 0.04 from green to red. A kernel
    // that used it transposed would fail.
    k.matrix0 = {0.3f, 0.05f, 0.02f, 0};
    k.matrix1 = {0.04f, 0.25f, 0.06f, 0};
    k.matrix2 = {0.01f, 0.07f, 0.2f, 0};
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    graph.dispatch("couplers_amount",
                   {graph.sampled(0, graph.picture(density.pixels, size, false)), store(1, dst),
                    graph.ubuf(2, graph.uniformsOf(k)), graph.ubuf(3, graph.uniformsOf(d))});
    const Image want = Image::map(size, [&](int x, int y) {
        const Rgba v = density.at(x, y);
        const float top[3] = {d.densityMax.x, d.densityMax.y, d.densityMax.z};
        float silver[3];
        // For positive stock a red density of 1 under a maximum of 2.8 counts as 1.8; for negative
        // stock it counts as 1.
        for (int c = 0; c < 3; ++c)
            silver[c] = positive ? top[c] - v[std::size_t(c)] : v[std::size_t(c)];
        // Each matrix vector belongs to one source layer and its components to the receiving ones.
        // Silver of 1 in the first layer alone gives 0.3, 0.05 and 0.02.
        return Rgba{silver[0] * k.matrix0.x + silver[1] * k.matrix1.x + silver[2] * k.matrix2.x,
                    silver[0] * k.matrix0.y + silver[1] * k.matrix1.y + silver[2] * k.matrix2.y,
                    silver[0] * k.matrix0.z + silver[1] * k.matrix1.z + silver[2] * k.matrix2.z, 1};
    });
    QVERIFY(sameImage(graph.runAndRead(dst), want, 1e-5f));
}

// The rows switch the local correction off, then on through keep alone, then on through the edge
// scale, with keep below 1 and at 1.
void NegativeKernelsTest::developWithCouplers_data()
{
    QTest::addColumn<float>("edge");
    QTest::addColumn<float>("keep");
    QTest::addColumn<bool>("half");
    QTest::newRow("diffused correction used as it is") << 0.0f << 1.0f << false;
    QTest::newRow("part of the diffusion kept") << 0.0f << 0.6f << false;
    QTest::newRow("edge scale in use") << 1.0f << 0.9f << false;
    QTest::newRow("edge scale in use, RGBA16F") << 1.0f << 1.0f << true;
}

void NegativeKernelsTest::developWithCouplers()
{
    QFETCH(float, edge);
    QFETCH(float, keep);
    QFETCH(bool, half);
    const QSize size(21, 13);
    Image logE = seededImage(size, 31, -3.0f, 3.0f);
    // Far enough outside that no correction used here brings these two pixels back into the table,
    // so their densities are known beforehand.
    logE.set(0, 0, {-10, -10, -10, 1}); // before the table
    logE.set(1, 0, {5, 5, 5, 1});       // after it
    const Image correction = seededImage(size, 32, -0.2f, 0.4f);
    const Image local = seededImage(size, 33, -0.3f, 0.5f);
    // 4081 samples are 255 * 16 + 1: the span of the 256-sample table with sixteen steps for each
    // of its steps.
    const std::vector<float> fine = curveTable(4081, 2.7f);
    // A sawtooth from 0.4 to 1.0 that repeats every 97 entries, so neighbouring samples differ and
    // a wrong position in the edge table changes the result.
    std::vector<float> edgeScale(4081 * 3);
    for (std::size_t i = 0; i < edgeScale.size(); ++i)
        edgeScale[i] = 0.4f + 0.6f * float(i % 97) / 96.0f;
    const DevelopUniforms d = developBlock(edge, keep, false);
    // With the edge scale off and keep at 1 the blend below would return the diffused correction
    // anyway, so it is skipped. These thresholds follow the kernel's choice and have to move with
    // it.
    const bool useLocal = edge > 0.5f || keep < 0.999f;

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *dst = graph.texture(formatOf(half), size, true);
    // Without the edge scale the table holds one entry, as the film setup gives it.
    const std::vector<float> oneEntry{1, 1, 1};
    // With edge at 0 the single entry must not affect the result; the reference does not look at
    // the edge table in that case.
    const std::vector<float> &edgeTable = edge > 0.5f ? edgeScale : oneEntry;
    graph.dispatch(compute::kernelFor("film_develop_couplers", formatOf(half)).constData(),
                   {graph.sampled(0, graph.picture(logE.pixels, size, false)),
                    graph.sampled(1, graph.picture(correction.pixels, size, false)), store(2, dst),
                    graph.sampled(3, graph.picture(local.pixels, size, false)),
                    storage(4, graph.buffer(fine.data(), fine.size() * sizeof(float))),
                    graph.ubuf(5, graph.uniformsOf(d)),
                    storage(6, graph.buffer(edgeTable.data(), edgeTable.size() * sizeof(float)))});
    // 0.02 / 16 = 0.00125, for the developing table and the edge table alike.
    const float fineStep = d.axis.y / 16.0f;
    const Image want = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            const float lx = logE.at(x, y)[std::size_t(c)];
            float corr = correction.at(x, y)[std::size_t(c)];
            // Blends from the local correction towards the diffused one by k. With keep 0.6, local
            // 0.1 and diffused 0.4 the correction is 0.1 + 0.6 * 0.3 = 0.28.
            if (useLocal) {
                float k = keep;
                // The edge scale is looked up at the uncorrected log exposure, since the
                // correction it helps to form is not known yet.
                if (edge > 0.5f)
                    k *= lookup(edgeScale, 4081, fineStep, d, lx, c);
                const float l = local.at(x, y)[std::size_t(c)];
                corr = l + k * (corr - l);
            }
            // The correction is taken off the log exposure before lookup applies the channel's
            // gamma, so gamma scales the correction too. A positive correction lowers the density,
            // because the curves rise.
            o[std::size_t(c)] = lookup(fine, 4081, fineStep, d, lx - corr, c);
        }
        return o;
    });
    const std::vector<float> out = graph.runAndRead(dst);
    QVERIFY(sameImage(out, want, half ? 2e-3f : 2e-5f));
    // Clamped positions hit a sample exactly, so the first two pixels must equal the table's ends,
    // samples 0 and 4080. Half floats would round those values, hence the restriction to the
    // full-precision rows.
    if (!half)
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(out[std::size_t(c)], fine[std::size_t(c)]);
            QCOMPARE(out[std::size_t(4 + c)], fine[std::size_t(4080 * 3 + c)]);
        }
}

QTEST_MAIN(NegativeKernelsTest)
#include "tst_negativekernels.moc"
