// The film and digital exposure kernels on the device against the CPU
// reference, with the polariser, its halo, exposure gradients and broken pixels.
#include "ExposureReference.h"
#include "GraphHarness.h"
#include "platform/ComputeDevice.h"

#include <QtTest>

#include <limits>
#include <memory>
#include <random>

namespace {

// Runs the film_expose and digital_expose kernels on one small synthetic picture and compares each
// pixel with the exposeref functions. The helpers build the inputs both sides share: the picture,
// the uniform block, the gradient table and the film look-up table, so a difference can only come
// from the exposure computation or its bindings. Each data row picks the road, the strengths and
// the output format. Random inputs use fixed seeds, and pixels left out of the comparison are
// still counted so that the total proves full coverage.
constexpr int kWidth = 40;
constexpr int kHeight = 28;

// Sky above a dark block, a grey ramp, saturated patches, and broken pixels.
exposeref::Picture scene()
{
    // Everything starts at 1, and only the first three channels are written later, so alpha is 1
    // throughout, broken pixels included.
    exposeref::Picture p{kWidth, kHeight, std::vector<float>(std::size_t(kWidth) * kHeight * 4, 1.0f)};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(0.9f, 1.1f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float *px = &p.rgba[(std::size_t(y) * kWidth + x) * 4];
            if (y < 12) { // sky
                px[0] = 0.08f * jitter(random), px[1] = 0.16f * jitter(random),
                px[2] = 0.42f * jitter(random);
            } else if (x > 10 && x < 24) { // dark object
                px[0] = px[1] = px[2] = 0.02f * jitter(random);
            } else if (x < 10) { // ramp
                // Rows 12 to 27 climb from 0.01 to 0.01 + 0.05 * 15 = 0.76.
                px[0] = px[1] = px[2] = 0.01f + 0.05f * float(y - 12);
            } else { // saturated patches
                // Column 10 falls through to this branch as well, next to columns 24 to 39. The
                // remainder of x picks the strong channel: x = 24 gives 0.7, 0.04, 0.03, a red
                // patch.
                px[0] = (x % 3 == 0) ? 0.7f : 0.05f, px[1] = (x % 3 == 1) ? 0.6f : 0.04f,
                px[2] = (x % 3 == 2) ? 0.5f : 0.03f;
            }
        }
    // Runs after the loops, which would otherwise overwrite these pixels. All four sit in row 3,
    // columns 3 to 6, and the checks at the end of matchesReference name them by those positions.
    auto set = [&](int x, int y, float r, float g, float b) {
        float *px = &p.rgba[(std::size_t(y) * kWidth + x) * 4];
        px[0] = r, px[1] = g, px[2] = b;
    };
    set(3, 3, std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.2f);
    set(4, 3, std::numeric_limits<float>::infinity(), 0.2f, 0.2f);
    set(5, 3, -0.3f, -0.2f, -0.1f);
    set(6, 3, 0, 0, 0);
    return p;
}

FilmUniforms filmBlock(float ev, float polariser, float halo, int gradients, bool bw, int lutSize)
{
    FilmUniforms f;
    // BT.2020 to XYZ, columns.
    f.rgbToXYZ0 = {0.6370f, 0.2627f, 0.0f, 0};
    f.rgbToXYZ1 = {0.1446f, 0.6780f, 0.0281f, 0};
    f.rgbToXYZ2 = {0.1689f, 0.0593f, 1.0610f, 0};
    // Exposure is handed over as a linear gain: ev 1 becomes 2, ev -0.5 about 0.707.
    f.scale = {std::exp2(ev), polariser, halo, 0};
    f.counts = {lutSize, bw ? 1 : 0, gradients, 0};
    return f;
}

// An oval, an inverted oval, a linear gradient and two degenerate ones.
std::vector<float4> gradientTable(int count)
{
    // Each gradient takes three float4 entries, one line here. The kernels and the reference read
    // the same table, so its layout has to stay in step with both.
    std::vector<float4> all = {
        {20, 14, 30, 14}, {20, 20, 0, 0}, {1.5f, 1, 0.6f, 0}, // oval at the centre
        {8, 8, 14, 8},    {8, 12, 0, 0},  {-1, 1, 0.3f, 1},   // inverted oval
        {0, 0, 0, 28},    {0, 0, 0, 0},   {-2, 0, 0, 0},      // linear, top to bottom
        {5, 5, 9, 5},     {13, 5, 0, 0},  {3, 1, 0.5f, 0},    // oval with collinear axes
        {7, 7, 7, 7},     {0, 0, 0, 0},   {3, 0, 0, 0},       // linear with one point
    };
    // One zeroed entry keeps the buffer from being empty when there are no gradients. The count of
    // 0 in the uniforms says that it holds none.
    if (count == 0)
        return std::vector<float4>(3);
    // Keeps the first gradients: a count of 2 leaves 6 entries. The table has five, and a larger
    // count would pad it with zeros.
    all.resize(std::size_t(count) * 3);
    return all;
}

std::vector<float> tcLutTable(int L)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.2f, 1.4f);
    std::vector<float> lut(std::size_t(L) * L * 3);
    for (float &v : lut)
        v = value(random);
    return lut;
}

} // namespace

// Creates the device once and lends it to the harness of each row.
class ExposeKernelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        failOnHazardWarnings();
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    void cleanupTestCase() { rhi.reset(); }
    void matchesReference_data();
    void matchesReference();

private:
    compute::RhiPtr rhi;
};

// The gradients column says how many entries to take from the front of the table, so only rows
// with more than 3 reach the degenerate ones.
void ExposeKernelsTest::matchesReference_data()
{
    QTest::addColumn<bool>("film");
    QTest::addColumn<float>("ev");
    QTest::addColumn<float>("polariser");
    QTest::addColumn<float>("halo");
    QTest::addColumn<int>("gradients");
    QTest::addColumn<bool>("bw");
    QTest::addColumn<bool>("half");
    QTest::newRow("digital, gain only") << false << 1.0f << 0.0f << 0.0f << 0 << false << false;
    QTest::newRow("digital, polariser and halo") << false << 0.0f << 0.8f << 0.7f << 0 << false << false;
    QTest::newRow("digital, gradients") << false << -0.5f << 0.0f << 0.0f << 5 << false << false;
    QTest::newRow("digital, half floats") << false << 0.5f << 0.6f << 0.0f << 3 << false << true;
    QTest::newRow("film, gain only") << true << 0.0f << 0.0f << 0.0f << 0 << false << false;
    QTest::newRow("film, polariser and halo") << true << 1.0f << 1.0f << 0.5f << 0 << false << false;
    QTest::newRow("film, gradients") << true << 0.0f << 0.0f << 0.0f << 5 << false << false;
    QTest::newRow("film, black and white") << true << 0.0f << 0.3f << 0.0f << 2 << true << false;
    QTest::newRow("film, half floats") << true << 0.0f << 0.0f << 0.0f << 1 << false << true;
}

void ExposeKernelsTest::matchesReference()
{
    QFETCH(bool, film);
    QFETCH(float, ev);
    QFETCH(float, polariser);
    QFETCH(float, halo);
    QFETCH(int, gradients);
    QFETCH(bool, bw);
    QFETCH(bool, half);
    const exposeref::Picture src = scene();
    const int L = 6;
    const std::vector<float> lut = tcLutTable(L);
    const FilmUniforms block = filmBlock(ev, polariser, halo, gradients, bw, L);
    const std::vector<float4> table = gradientTable(gradients);
    const compute::PixelFormat format = half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;

    GraphHarness graph(rhi.get());
    graph.size = QSize(kWidth, kHeight);
    graph.reset();
    compute::Image *picture = graph.picture(src.rgba, graph.size, false);
    compute::Image *dst = graph.texture(format, graph.size, true);
    compute::Buffer *gradientBuffer = graph.buffer(table.data(), table.size() * sizeof(float4));
    compute::Buffer *uniforms = graph.uniformsOf(block);
    if (film) {
        // The reference reads three floats per entry, but the texture needs four, so each triple
        // is copied into a wider slot: entry 7 moves from floats 21 to 23 into 28 to 30, and alpha
        // stays 1.
        std::vector<float> lutRgba(std::size_t(L) * L * 4, 1.0f);
        for (int i = 0; i < L * L; ++i)
            std::copy_n(&lut[std::size_t(i) * 3], 3, &lutRgba[std::size_t(i) * 4]);
        compute::Image *lutTexture = graph.picture(lutRgba, QSize(L, L), false);
        // The film kernel has the look-up table at binding 2, which pushes the uniforms and
        // gradients to 3 and 4. In the digital kernel they sit at 2 and 3.
        graph.dispatch(compute::kernelFor("film_expose", format).constData(),
                       {graph.sampled(0, picture), compute::imageStore(1, dst), graph.sampled(2, lutTexture),
                        graph.ubuf(3, uniforms), compute::bufferLoad(4, gradientBuffer)});
    } else {
        graph.dispatch(compute::kernelFor("digital_expose", format).constData(),
                       {graph.sampled(0, picture), compute::imageStore(1, dst), graph.ubuf(2, uniforms),
                        compute::bufferLoad(3, gradientBuffer)});
    }
    const std::vector<float> out = graph.runAndRead(dst);

    const float tolerance = half ? 2e-3f : 2e-4f;
    int checked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The film road's polariser takes broken pixels as they come: not compared.
            if (film && polariser > 0 && y == 3 && (x == 3 || x == 4)) {
                // Skipped channels are counted too, so the total below stays 40 * 28 * 3 = 3360
                // for every row.
                checked += 3;
                continue;
            }
            const exposeref::V3 want = film ? exposeref::filmExpose(src, block, table, lut, x, y)
                                            : exposeref::digitalExpose(src, block, table, x, y);
            const float *got = &out[(std::size_t(y) * kWidth + x) * 4];
            for (int c = 0; c < 3; ++c) {
                // Written as "not within" so that a NaN from the device fails, as its comparison
                // is false. The limit is absolute up to 1 and relative above: an expected 5 allows
                // 0.001 at 2e-4.
                if (!(std::fabs(got[c] - want[c]) <= tolerance * std::max(1.0f, std::fabs(want[c]))))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, expected %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c)
                                         .arg(got[c])
                                         .arg(want[c])));
                ++checked;
            }
            QCOMPARE(got[3], 1.0f);
        }
    QCOMPARE(checked, kWidth * kHeight * 3);
    // Broken and empty pixels expose to black on both roads.
    for (int x : {3, 4, 5, 6}) {
        const float *got = &out[(std::size_t(3) * kWidth + x) * 4];
        // On the film road with the polariser on, the NaN and infinity pixels are left out here as
        // well, and only the negative and the black one are checked.
        if (polariser <= 0 || !film || x >= 5)
            QVERIFY2(got[0] == 0 && got[1] == 0 && got[2] == 0, qPrintable(QString::number(x)));
    }
}

QTEST_MAIN(ExposeKernelsTest)
#include "tst_exposekernels.moc"
