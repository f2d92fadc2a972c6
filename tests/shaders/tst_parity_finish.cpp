// The finishing kernels (tone, presence, curves, geometry, histogram, display,
// tone drag): each C++ body against its GLSL kernel on the same inputs.
//
// Tolerances, per kernel:
// - tone, curves, tone drag: 5e-5 relative; they chain several powers, and the
//   device's pow is a few float steps off the correctly rounded one;
// - presence: 2e-4 absolute; the gamut search halves a chroma interval 16
//   times, and a step decided the other way by a rounding moves the limit by
//   one 2^-16 of 0.6;
// - geometry: 1e-5 relative (weights and sums in another order);
// - histogram: counts exactly equal, on values at least a twentieth of a level
//   away from a bin's edge (the two roads' pow differ by about a thousandth
//   of a level, enough to put a value on an edge on either side);
// - display bytes: within one level;
// - RGBA16F outputs may round to the neighbouring half (1e-3 relative).
#include "KernelParity.h"
#include "ParityInputs.h"
#include "film/FilmSetup.h"
#include "platform/ComputeDevice.h"
#include "platform/WorkerPool.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QtTest>

#include <cstdint>

namespace {

using compute::PixelFormat;

using parity::kHalfRel;
using parity::relFor;
const int f32 = int(PixelFormat::RGBA32F);
const int f16 = int(PixelFormat::RGBA16F);

float srgbDecode(double e)
{
    return float(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
}

// A picture whose encoded values lie at least a twentieth of a level from a
// bin's edge (edges are at half levels), with black, white and out-of-range
// pixels: bins that the two roads' rounding cannot move.
parity::Picture histogramPicture(QSize size, bool gamma18)
{
    const std::size_t n = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    const std::vector<float> level = parity::ramp(n, 21, 0.0f, 256.0f);
    const std::vector<float> offset = parity::ramp(n, 22, -0.45f, 0.45f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double e = std::clamp((std::floor(double(level[i])) + double(offset[i])) / 255.0, 0.0, 1.0);
        v[i] = gamma18 ? float(std::pow(e, 1.0 / 0.55531454)) : srgbDecode(e);
    }
    const float specials[] = {0.0f, -0.3f, 1.0f, 7.5f, -1e-5f, 2.0f};
    for (std::size_t i = 0; i < std::size(specials); ++i)
        v[4 * i + i % 3] = specials[i];
    return {PixelFormat::RGBA32F, size, std::move(v)};
}

// The sRGB output's Oklab matrices, as the film setup builds them.
PresenceBlock presenceBlock(float vibrance, float saturation)
{
    static const float toLMS[3][3] = {{0.4122214708f, 0.5363325363f, 0.0514459929f},
                                      {0.2119034982f, 0.6806995451f, 0.1073969566f},
                                      {0.0883024619f, 0.2817188376f, 0.6299787005f}};
    static const float toRGB[3][3] = {{4.0767416621f, -3.3077115913f, 0.2309699292f},
                                      {-1.2684380046f, 2.6097574011f, -0.3413193965f},
                                      {-0.0041960863f, -0.7034186147f, 1.7076147010f}};
    PresenceBlock block;
    block.amounts = {vibrance, saturation, 0, 0};
    float4 *to[3] = {&block.rgbToLMS0, &block.rgbToLMS1, &block.rgbToLMS2};
    float4 *back[3] = {&block.lmsToRGB0, &block.lmsToRGB1, &block.lmsToRGB2};
    for (int c = 0; c < 3; ++c) {
        *to[c] = {toLMS[0][c], toLMS[1][c], toLMS[2][c], 0};
        *back[c] = {toRGB[0][c], toRGB[1][c], toRGB[2][c], 0};
    }
    return block;
}

// Red, green, blue and (with luma) luma curves of 4096 samples, each shaped
// its own way, some passing 1.
std::vector<float> curveTable(bool luma)
{
    const int n = 4096, curves = luma ? 4 : 3;
    std::vector<float> table(std::size_t(n * curves));
    for (int c = 0; c < curves; ++c)
        for (int i = 0; i < n; ++i) {
            const float x = float(i) / float(n - 1);
            table[std::size_t(c * n + i)] = std::clamp(
                x + (0.08f + 0.04f * float(c)) * std::sin(6.2831853f * x) + 0.02f * float(c == 3) * x, 0.0f,
                1.2f);
        }
    return table;
}

Encode encodeBlock(int encoding, bool masked, bool dithered)
{
    Encode e;
    e.modes = {encoding, masked ? 1 : 0, dithered ? 1 : 0, 0};
    // A shape turned a little and shifted, so the mask's edge crosses pixels.
    e.columns = {0.96f, 0.28f, -0.28f, 0.96f};
    e.offsetSize = {4.3f, -3.1f, 30.0f, 16.0f};
    return e;
}

} // namespace

class TestParityFinish : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;

    void verify(const parity::Case &c, float abs, float rel)
    {
        QString why;
        QVERIFY2(parity::bothRoadsAgree(rhi.get(), c, abs, rel, &why), qPrintable(why));
    }

    // A kernel working in place on picture `print` at binding 0.
    void verifyInPlace(const char *kernel, PixelFormat f, std::vector<parity::Binding> rest, float abs,
                       float rel, unsigned seed = 1, QSize size = QSize(37, 21))
    {
        parity::Case c;
        c.kernel = kernel;
        c.dispatch = size;
        c.bindings = {parity::image(0, parity::testPicture(f, size, seed, -0.1f, 1.6f))};
        c.bindings.insert(c.bindings.end(), rest.begin(), rest.end());
        c.outputs = {0};
        verify(c, abs, relFor(f, rel));
    }

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    void cleanupTestCase() { rhi.reset(); }

    void tone_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QVector<float>>("block"); // a, b, c, d
        // Each step alone and all together, as the tone panel sets them.
        QTest::newRow("wide exposure, float")
            << f32 << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 1.3f, 0, 0, 0};
        QTest::newRow("wide exposure down, half")
            << f16 << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, -2.0f, 0, 0, 0};
        QTest::newRow("deepness up, float")
            << f32 << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.1f, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("deepness down, float")
            << f32 << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, -0.12f, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("contrast, float")
            << f32 << QVector<float>{0.6f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("lightness down, float")
            << f32 << QVector<float>{0, -40, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("lightness up, half")
            << f16 << QVector<float>{0, 70, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("highlights, float")
            << f32 << QVector<float>{0, 0, -0.7f, 0, 0, 0.5f, 0, 0.5f, 0, 0.6f, 0.8f, 0, 0, 0, 0.5f, 0};
        QTest::newRow("deepen highlights, float")
            << f32 << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0.6f, 0, 0};
        QTest::newRow("shadows, float")
            << f32 << QVector<float>{0, 0, 0, 0.8f, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0.3f, 0, 0, 0, 0};
        QTest::newRow("whites, wide range, float")
            << f32 << QVector<float>{0, 0, 0, 0, 0.7f, 0.9f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("blacks, short reach, float")
            << f32 << QVector<float>{0, 0, 0, 0, 0, 0.5f, -0.8f, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("blacks, long reach, half")
            << f16 << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0.6f, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0};
        const QVector<float> everything{0.3f,  25,   0.4f, -0.3f, -0.4f, 0.2f,  0.5f, 0.7f,
                                        0.05f, 0.3f, 0.4f, 0.6f,  -0.6f, -0.3f, 0.2f, 0};
        QTest::newRow("everything, float") << f32 << everything;
        QTest::newRow("everything, half") << f16 << everything;
    }
    void tone()
    {
        QFETCH(int, format);
        QFETCH(QVector<float>, block);
        QVERIFY(block.size() == 16);
        Basic basic;
        for (float4 *v : {&basic.a, &basic.b, &basic.c, &basic.d}) {
            const float *f = block.constData() + 4 * (v - &basic.a);
            *v = {f[0], f[1], f[2], f[3]};
        }
        verifyInPlace("apply_basic", PixelFormat(format), {parity::uniform(1, basic)}, 2e-6f, 5e-5f);
    }

    void presence_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<float>("vibrance");
        QTest::addColumn<float>("saturation");
        QTest::addColumn<int>("width"); // rows long enough for the body's groups of vectors
        QTest::newRow("vibrance up, float") << f32 << 1.0f << 0.0f << 37;
        QTest::newRow("vibrance down, float") << f32 << -1.2f << 0.0f << 37;
        QTest::newRow("saturation up, half") << f16 << 0.0f << 0.8f << 37;
        QTest::newRow("saturation off, float") << f32 << 0.0f << -1.0f << 37;
        QTest::newRow("both, float") << f32 << 0.7f << -0.4f << 37;
        QTest::newRow("both, half") << f16 << 0.5f << 0.5f << 37;
        QTest::newRow("both, float, long rows") << f32 << 0.7f << -0.4f << 150;
    }
    void presence()
    {
        QFETCH(int, format);
        QFETCH(float, vibrance);
        QFETCH(float, saturation);
        QFETCH(int, width);
        verifyInPlace("apply_presence", PixelFormat(format),
                      {parity::uniform(1, presenceBlock(vibrance, saturation))}, 2e-4f, 1e-4f, 1,
                      QSize(width, 21));
    }

    void curves_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("luma");
        QTest::newRow("sRGB, float") << f32 << 1 << false;
        QTest::newRow("sRGB with luma, float") << f32 << 1 << true;
        QTest::newRow("gamma 1.8, half") << f16 << 2 << false;
        QTest::newRow("gamma 1.8 with luma, float") << f32 << 2 << true;
        QTest::newRow("sRGB with luma, half") << f16 << 1 << true;
    }
    void curves()
    {
        QFETCH(int, format);
        QFETCH(int, encoding);
        QFETCH(bool, luma);
        const std::vector<float> table = curveTable(luma);
        verifyInPlace(
            "apply_curves", PixelFormat(format),
            {parity::storage(1, table), parity::uniform(2, CurvesBlock{{encoding, 4096, luma ? 1 : 0, 0}})},
            2e-6f, 5e-5f);
    }

    void curvesRefuseShortTable()
    {
        const std::vector<float> table = curveTable(false); // three curves, the block asks for four
        const QSize size(4, 4);
        parity::Case c;
        c.kernel = "apply_curves";
        c.dispatch = size;
        c.bindings = {parity::image(0, parity::testPicture(PixelFormat::RGBA32F, size, 1, 0, 1)),
                      parity::storage(1, table), parity::uniform(2, CurvesBlock{{1, 4096, 1, 0}})};
        c.outputs = {0};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parity::runOnCpu(c));
    }

    void geometry_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("output");
        QTest::addColumn<QSize>("sourceSize");
        QTest::addColumn<QSize>("outputSize");
        QTest::addColumn<QVector<float>>("mapping"); // columns, then offset
        // Positions exactly between two texels are avoided: there the four
        // nearest texels hang on the last bit of the position.
        const QSize small(21, 17);
        QTest::newRow("identity, snapped")
            << f32 << f32 << small << QSize(21, 17) << QVector<float>{1, 0, 0, 1, 0.0004f, 0};
        QTest::newRow("enlarged and shifted")
            << f32 << f32 << small << QSize(40, 30) << QVector<float>{0.5f, 0, 0, 0.55f, 0.3071f, -0.6933f};
        QTest::newRow("turned and shrunk") << f32 << f32 << small << QSize(13, 9)
                                           << QVector<float>{0.9f, 0.4f, -0.5f, 1.1f, 4.2137f, 0.1173f};
        QTest::newRow("half source, half output")
            << f16 << f16 << small << QSize(19, 23)
            << QVector<float>{0.7f, 0.1f, -0.2f, 0.8f, 1.5119f, 0.4877f};
        QTest::newRow("reaching past the source") << f32 << f32 << small << QSize(33, 29)
                                                  << QVector<float>{1.3f, -0.2f, 0.25f, 1.2f, -7.31f, -5.17f};
        // Outputs wider than the body's 64-pixel tiles. Far from the origin a
        // position carries a float step of its own size, which a picture of
        // noise would turn into large differences: the far-shrunk case (a
        // half-float source so large that a tile's patch is read texel by
        // texel) reads smooth ramps instead.
        QTest::newRow("enlarged and turned, several tiles, half source")
            << f16 << f32 << small << QSize(150, 37)
            << QVector<float>{0.121f, 0.021f, -0.019f, 0.118f, 1.2137f, 2.1173f};
        QTest::newRow("shrunk far, half source of ramps")
            << f16 << f32 << QSize(1200, 300) << QSize(70, 21)
            << QVector<float>{16.03f, 0.21f, -0.13f, 14.1f, 0.3071f, 0.6933f};
    }
    void geometry()
    {
        QFETCH(int, source);
        QFETCH(int, output);
        QFETCH(QSize, sourceSize);
        QFETCH(QSize, outputSize);
        QFETCH(QVector<float>, mapping);
        Shape shape;
        shape.columns = {mapping[0], mapping[1], mapping[2], mapping[3]};
        shape.offsetSize = {mapping[4], mapping[5], float(outputSize.width()), float(outputSize.height())};
        shape.shaped = {1, 0, 0, 0};
        parity::Case c;
        c.kernel = "apply_geometry";
        c.dispatch = outputSize;
        parity::Picture picture = parity::testPicture(PixelFormat(source), sourceSize, 4, -0.05f, 1.2f);
        if (QByteArray(QTest::currentDataTag()).endsWith("ramps"))
            for (int y = 0; y < sourceSize.height(); ++y)
                for (int x = 0; x < sourceSize.width(); ++x) {
                    float *p =
                        &picture
                             .rgba[(std::size_t(y) * std::size_t(sourceSize.width()) + std::size_t(x)) * 4];
                    p[0] = float(x) / float(sourceSize.width());
                    p[1] = float(y) / float(sourceSize.height());
                    p[2] = float(x + 3 * y) / float(sourceSize.width() + 3 * sourceSize.height());
                }
        c.bindings = {parity::sampled(0, std::move(picture)),
                      parity::image(1, {PixelFormat(output), outputSize, {}}), parity::uniform(2, shape)};
        c.outputs = {1};
        verify(c, 1e-6f, relFor(PixelFormat(output), 1e-5f));
    }

    void histogram_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("masked");
        QTest::newRow("sRGB") << 1 << false;
        QTest::newRow("gamma 1.8") << 2 << false;
        QTest::newRow("sRGB, inside the shape") << 1 << true;
    }
    void histogram()
    {
        QFETCH(int, encoding);
        QFETCH(bool, masked);
        const QSize size(45, 37);
        std::vector<std::uint32_t> bins(768);
        for (std::size_t i = 0; i < bins.size(); ++i) // counts already there are added to
            bins[i] = std::uint32_t(i % 3);
        parity::Case c;
        c.kernel = "histogram_rgb";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, histogramPicture(size, encoding == 2)),
                      parity::storage(1, bins.data(), bins.size() * sizeof(std::uint32_t)),
                      parity::uniform(2, encodeBlock(encoding, masked, false))};
        c.outputs = {1};
        const auto counts = [](const std::vector<float> &words) {
            std::vector<std::uint32_t> v(words.size());
            std::memcpy(v.data(), words.data(), v.size() * sizeof(std::uint32_t));
            return v;
        };
        const std::vector<std::uint32_t> want = counts(parity::runOnDevice(rhi.get(), c).at(1));
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
            const VectorTarget as(target);
            const std::vector<std::uint32_t> got = counts(parity::runOnCpu(c).at(1));
            QCOMPARE(got.size(), std::size_t(768));
            for (std::size_t i = 0; i < want.size(); ++i)
                if (got[i] != want[i])
                    QFAIL(qPrintable(QStringLiteral("%1, bin %2: device %3, cpu %4")
                                         .arg(QString::fromLatin1(hwy::TargetName(target)))
                                         .arg(i)
                                         .arg(want[i])
                                         .arg(got[i])));
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < 768; ++i)
                total += got[i] - bins[i];
            if (!masked)
                QCOMPARE(total, std::uint64_t(3) * std::uint64_t(size.width() * size.height()));
        }
    }

    void histogramSameOnAnyThreadCount()
    {
        const QSize size(301, 203);
        std::vector<std::uint32_t> bins(768, 0);
        parity::Case c;
        c.kernel = "histogram_rgb";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 9, -0.1f, 1.3f)),
                      parity::storage(1, bins.data(), bins.size() * sizeof(std::uint32_t)),
                      parity::uniform(2, encodeBlock(1, true, false))};
        c.outputs = {1};
        workers::setPoolSize(1);
        const parity::Outputs one = parity::runOnCpu(c);
        workers::setPoolSize(8);
        const parity::Outputs eight = parity::runOnCpu(c);
        workers::setPoolSize(0);
        QVERIFY(std::memcmp(one.at(1).data(), eight.at(1).data(), 768 * sizeof(float)) == 0);
    }

    void display_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<bool>("dithered");
        QTest::newRow("sRGB") << 1 << false << false;
        QTest::newRow("gamma 1.8") << 2 << false << false;
        QTest::newRow("linear") << 0 << false << false;
        QTest::newRow("sRGB, masked to the shape") << 1 << true << false;
        QTest::newRow("sRGB, dithered") << 1 << false << true;
        QTest::newRow("gamma 1.8, masked and dithered") << 2 << true << true;
        QTest::newRow("sRGB, not-a-number and infinities") << 1 << false << false;
    }
    void display()
    {
        QFETCH(int, encoding);
        QFETCH(bool, masked);
        QFETCH(bool, dithered);
        const QSize size(37, 21);
        parity::Case c;
        c.kernel = "encode_display";
        c.dispatch = size;
        const bool nonFinite = QByteArray(QTest::currentDataTag()).contains("not-a-number");
        c.bindings = {
            parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 6, -0.1f, 1.3f, nonFinite)),
            parity::image(1, {PixelFormat::RGBA8, size, {}}),
            parity::uniform(2, encodeBlock(encoding, masked, dithered))};
        c.outputs = {1};
        verify(c, 1.01f / 255.0f, 0.0f);
    }

    void toneDrag_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("grid");
        QTest::addColumn<float>("amount");
        QTest::newRow("float, 5 x 4 cells") << f32 << QSize(5, 4) << 0.4f;
        QTest::newRow("half, 3 x 7 cells") << f16 << QSize(3, 7) << -0.6f;
        QTest::newRow("float, one cell") << f32 << QSize(1, 1) << 1.5f;
    }
    void toneDrag()
    {
        QFETCH(int, format);
        QFETCH(QSize, grid);
        QFETCH(float, amount);
        const QSize size(37, 21);
        const auto f = PixelFormat(format);
        // aux: where the gain curve is read, and the gain ratio or -1 for none.
        parity::Picture aux = parity::testPicture(PixelFormat::RGBA32F, size, 15, -1.0f, 1.0f);
        for (std::size_t i = 0; i < aux.rgba.size(); i += 4)
            aux.rgba[i + 1] = (i / 4) % 6 == 0 ? -1.0f : 0.2f + 1.5f * std::abs(aux.rgba[i + 1]);
        // Cells: slope, offset, lowest and highest change in stops.
        parity::Picture cells = parity::testPicture(PixelFormat::RGBA32F, grid, 16, -1.0f, 1.0f);
        for (std::size_t i = 0; i < cells.rgba.size(); i += 4) {
            cells.rgba[i + 2] = -1.5f - std::abs(cells.rgba[i + 2]);
            cells.rgba[i + 3] = 1.5f + std::abs(cells.rgba[i + 3]);
        }
        parity::Case c;
        c.kernel = "scene_drag_gain";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 17, -0.05f, 2.0f)),
                      parity::sampled(1, aux), parity::sampled(2, cells), parity::image(3, {f, size, {}}),
                      parity::uniform(4, DragBlock{{amount, float(grid.width()), float(grid.height()), 0}})};
        c.outputs = {3};
        verify(c, 2e-6f, relFor(f, 5e-5f));
    }
};

QTEST_MAIN(TestParityFinish)
#include "tst_parity_finish.moc"
