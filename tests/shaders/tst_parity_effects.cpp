// The effects chain's kernels (selections, blur, composites): each C++ body
// against its GLSL kernel on the same inputs.
//
// Tolerances: float results agree to 2e-5 relative (plus 2e-6 absolute near
// zero) where the kernel raises to powers or takes exponentials, the device's
// pow, exp2 and log2 being approximations a few float steps off the correctly
// rounded ones; the blur, a sum of hundreds of products added in another
// order, to 1e-5 relative of the picture's scale. RGBA16F outputs may round
// to the neighbouring half (1e-3 relative).
#include "KernelParity.h"
#include "ParityInputs.h"
#include "film/FilmKernels.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/PassBlocks.h"

#include <QtTest>

namespace {

using compute::PixelFormat;

using parity::kHalfRel;
using parity::relFor;

} // namespace

// Each test packs one kernel run into a parity::Case: the kernel's name, the dispatch size, the
// bindings by slot and the slots to compare. verify() then runs that case on both roads and holds
// the results to an absolute and a relative limit. The _data functions supply the rows, so Qt Test
// calls a test once per row, and all rows share the device that initTestCase() opens.
// blurRefusesShortWeights() alone leaves the device out and expects the C++ road to throw.
class TestParityEffects : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;

    // QVERIFY2 returns from this function only, not from the test that called it. Each test
    // therefore calls verify() as its last step; one that went on afterwards would have to ask
    // QTest::currentTestFailed() first.
    void verify(const parity::Case &c, float abs, float rel)
    {
        QString why;
        QVERIFY2(parity::bothRoadsAgree(rhi.get(), c, abs, rel, &why), qPrintable(why));
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs this once, before the first row. prepare() comes before the device is asked
        // for, and verify() needs that device.
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    // Runs after the last test, so the device is let go while main's application object still
    // exists.
    void cleanupTestCase() { rhi.reset(); }

    // The three selections read one picture and write one layer.
    void selections_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("format");
        QTest::addColumn<float>("a0");
        QTest::addColumn<float>("a1");
        // Formats travel as int columns, which need no metatype registration; the tests cast them
        // back to PixelFormat.
        const int f32 = int(PixelFormat::RGBA32F), f16 = int(PixelFormat::RGBA16F);
        QTest::newRow("bloom, float, 0.3 to 0.8") << "effects_bloom_select" << f32 << 0.3f << 0.8f;
        // With both thresholds at 0.5 the range has zero width, the case in which a slope worked
        // out as 1 / (a1 - a0) would divide by zero.
        QTest::newRow("bloom, half, thresholds equal") << "effects_bloom_select" << f16 << 0.5f << 0.5f;
        QTest::newRow("glow, float, from 0.4") << "effects_glow_select" << f32 << 0.4f << 1.0f;
        QTest::newRow("glow, half, from 0.7") << "effects_glow_select" << f16 << 0.7f << 1.0f;
        QTest::newRow("halation, float, 0.214 to 0.6") << "effects_halation_select" << f32 << 0.214f << 0.6f;
        QTest::newRow("halation, half, 0 to 1") << "effects_halation_select" << f16 << 0.0f << 1.0f;
    }
    void selections()
    {
        QFETCH(QString, kernel);
        QFETCH(int, format);
        QFETCH(float, a0);
        QFETCH(float, a1);
        const QSize size(37, 21);
        const auto f = PixelFormat(format);
        // The named array keeps the characters behind constData() alive until verify() has
        // returned.
        const QByteArray name = kernel.toUtf8();
        parity::Case c;
        c.kernel = name.constData();
        c.dispatch = size;
        EffectBlock block;
        block.a = {a0, a1, 0, 0};
        block.b = {1.0f, 0.3f, 0.05f, 0}; // the default halation tint
        // The source is RGBA32F in each row and its range runs from below zero to 2.5, past both
        // thresholds; only the written layer follows the format column.
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 3, -0.1f, 2.5f)),
                      parity::image(1, {f, size, {}}), parity::uniform(2, block)};
        c.outputs = {1};
        verify(c, 2e-6f, relFor(f, 2e-5f));
    }

    void blur_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("output");
        QTest::addColumn<float>("sigma");
        // 0 blurs along the rows, 1 along the columns.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QSize>("size");
        const int f32 = int(PixelFormat::RGBA32F), f16 = int(PixelFormat::RGBA16F);
        // Sizes not a multiple of the work group; radii below, near and far
        // beyond the picture's sides (then most taps read the clamped edge).
        QTest::newRow("across, float, sigma 0.5") << f32 << f32 << 0.5f << 0 << QSize(37, 21);
        QTest::newRow("down, float, sigma 0.5") << f32 << f32 << 0.5f << 1 << QSize(37, 21);
        QTest::newRow("across, float, sigma 2.5") << f32 << f32 << 2.5f << 0 << QSize(53, 19);
        QTest::newRow("down, float, sigma 2.5") << f32 << f32 << 2.5f << 1 << QSize(53, 70);
        QTest::newRow("across, half to half, sigma 4") << f16 << f16 << 4.0f << 0 << QSize(71, 23);
        QTest::newRow("down, half to half, sigma 4") << f16 << f16 << 4.0f << 1 << QSize(71, 23);
        // A half source with a float output keeps the output's own rounding out of the comparison,
        // so the tight limit also covers reading halves.
        QTest::newRow("down, half to float, sigma 7") << f16 << f32 << 7.0f << 1 << QSize(150, 41);
        // This row and the next swap width and height, so the blurred side is 37 pixels in both
        // directions.
        QTest::newRow("across, sigma 30 beyond the sides") << f32 << f32 << 30.0f << 0 << QSize(37, 9);
        QTest::newRow("down, sigma 30 beyond the sides") << f32 << f32 << 30.0f << 1 << QSize(9, 37);
    }
    void blur()
    {
        QFETCH(int, source);
        QFETCH(int, output);
        QFETCH(float, sigma);
        QFETCH(int, direction);
        QFETCH(QSize, size);
        const std::vector<float> weights = gaussianKernel(sigma);
        // A kernel holds 2 * radius + 1 weights with the centre in the middle, so whole-number
        // division gives the radius: 5 weights give 5 / 2 = 2.
        const int radius = int(weights.size() / 2);
        parity::Case c;
        c.kernel = "effects_blur";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat(source), size, 5, -0.2f, 3.0f)),
                      parity::image(1, {PixelFormat(output), size, {}}), parity::storage(2, weights),
                      parity::uniform(3, BlurBlock{{radius, direction, 0, 0}})};
        c.outputs = {1};
        // The edge value 40 sets the picture's scale.
        verify(c, 1e-5f * 40.0f, relFor(PixelFormat(output), 1e-5f));
    }

    // The weights' count and the block's radius arrive in separate bindings and can disagree. The
    // C++ body has to throw then, as the taps would run past the end of the weights. The four
    // weights still sum to 1, so their number is the only thing wrong.
    void blurRefusesShortWeights()
    {
        const QSize size(8, 4);
        const std::vector<float> weights(4, 0.25f); // a radius of 2 needs 5
        parity::Case c;
        c.kernel = "effects_blur";
        c.dispatch = size;
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 1, 0, 1)),
                      parity::image(1, {PixelFormat::RGBA32F, size, {}}), parity::storage(2, weights),
                      parity::uniform(3, BlurBlock{{2, 0, 0, 0}})};
        c.outputs = {1};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parity::runOnCpu(c));
    }

    // The two ends of a wide blur on a reduced picture: block means (edge
    // pixels repeated around the picture) and the bilinear return.
    void reduceAndExpand_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("factor");
        QTest::addColumn<QSize>("full");
        const int f32 = int(PixelFormat::RGBA32F), f16 = int(PixelFormat::RGBA16F);
        // None of these sides is a multiple of its factor (37 = 12 * 3 + 1, 70 = 8 * 8 + 6), so
        // the last block of each row and column is only partly covered by the picture.
        QTest::newRow("reduce by 3, edges repeated") << "effects_reduce" << f32 << 3 << QSize(37, 22);
        QTest::newRow("reduce by 8 to half floats") << "effects_reduce" << f16 << 8 << QSize(70, 41);
        QTest::newRow("expand by 3") << "effects_expand" << f32 << 3 << QSize(37, 22);
        QTest::newRow("expand by 8 to half floats") << "effects_expand" << f16 << 8 << QSize(70, 41);
    }
    void reduceAndExpand()
    {
        QFETCH(QString, kernel);
        QFETCH(int, format);
        QFETCH(int, factor);
        QFETCH(QSize, full);
        // The sides are divided rounding up, then get two more pixels for the repeated edge, one
        // at each end. For 37 x 22 by 3 that is 13 + 2 = 15 by 8 + 2 = 10.
        const QSize small((full.width() + factor - 1) / factor + 2, (full.height() + factor - 1) / factor + 2);
        const bool reduce = kernel == "effects_reduce";
        // The two kernels run in opposite directions between the same two sizes, and the dispatch
        // follows the written picture.
        const QSize from = reduce ? full : small, to = reduce ? small : full;
        const QByteArray name = kernel.toUtf8();
        parity::Case c;
        c.kernel = name.constData();
        c.dispatch = to;
        // BlurBlock carries other values here than in blur(): the factor, then the size of the
        // picture that is read, which is the full one for reduce and the small one for expand.
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, from, 7, -0.2f, 3.0f)),
                      parity::image(1, {PixelFormat(format), to, {}}),
                      parity::uniform(2, BlurBlock{{factor, from.width(), from.height(), 0}})};
        c.outputs = {1};
        // The absolute part is 3e-5, scaled by the upper end of the source's range.
        verify(c, 1e-5f * 3.0f, relFor(PixelFormat(format), 1e-5f));
    }

    void bloomComposite_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("strength");
        const int f32 = int(PixelFormat::RGBA32F), f16 = int(PixelFormat::RGBA16F);
        // The modes are 0 for lighten, 1 for screen and 2 for add. Each is tried with a strength
        // below one and, except for screen in float, the rows past one check that both roads treat
        // the excess alike.
        QTest::newRow("lighten, float, half strength") << f32 << 0 << 0.5f;
        QTest::newRow("lighten, float, past one") << f32 << 0 << 1.8f;
        QTest::newRow("screen, float") << f32 << 1 << 0.7f;
        QTest::newRow("screen, half, past one") << f16 << 1 << 2.5f;
        QTest::newRow("add, float") << f32 << 2 << 0.4f;
        QTest::newRow("add, half") << f16 << 2 << 1.2f;
    }
    void bloomComposite()
    {
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(float, strength);
        const QSize size(37, 21);
        const auto f = PixelFormat(format);
        // The layer as the selection and blur leave it: colour premultiplied
        // by a mask in alpha, some masks zero.
        parity::Picture layer = parity::testPicture(f, size, 8, 0.0f, 1.0f);
        // Pixels 0, 5, 10 and so on get a zero mask, and their colour becomes zero with it;
        // dividing such a colour by its mask would be 0 / 0. As 37 is not a multiple of 5, the
        // zeros shift sideways from row to row. Elsewhere a colour of 0.8 under a mask of 0.5 is
        // stored as 0.4.
        for (std::size_t i = 0; i < layer.rgba.size(); i += 4) {
            const float m = (i / 4) % 5 == 0 ? 0.0f : layer.rgba[i + 3];
            layer.rgba[i + 3] = m;
            for (std::size_t k = 0; k < 3; ++k)
                layer.rgba[i + k] *= m;
        }
        parity::Case c;
        c.kernel = "effects_bloom_composite";
        c.dispatch = size;
        // The strength goes into the first vector and the mode into the integer vector at the end;
        // the middle one keeps its defaults.
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 7, -0.05f, 1.6f)),
                      parity::sampled(1, layer), parity::image(2, {f, size, {}}),
                      parity::uniform(3, EffectBlock{{strength, 0, 0, 0}, {}, {mode, 0, 0, 0}})};
        c.outputs = {2};
        verify(c, 2e-6f, relFor(f, 3e-5f));
    }

    void lightCombine_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("glow");
        QTest::addColumn<bool>("halation");
        QTest::addColumn<bool>("haloOnly");
        const int f32 = int(PixelFormat::RGBA32F), f16 = int(PixelFormat::RGBA16F);
        // The rows cover each light alone and both together; the haloOnly flag is tried only with
        // both on.
        QTest::newRow("glow only, float") << f32 << true << false << false;
        QTest::newRow("halation only, half layers") << f16 << false << true << false;
        QTest::newRow("both, float") << f32 << true << true << false;
        QTest::newRow("both, off the highlights, float") << f32 << true << true << true;
        QTest::newRow("both, off the highlights, half layers") << f16 << true << true << true;
    }
    void lightCombine()
    {
        QFETCH(int, format); // of the glow and halation layers; the result is always RGBA32F
        QFETCH(bool, glow);
        QFETCH(bool, halation);
        QFETCH(bool, haloOnly);
        const QSize size(37, 21);
        const auto f = PixelFormat(format);
        // The last two numbers of the first vector, 0.214 and 0.6, are the thresholds of the float
        // halation row in selections_data().
        const EffectBlock block{
            {0.5f, 0.6f, 0.214f, 0.6f}, {}, {glow ? 1 : 0, halation ? 1 : 0, haloOnly ? 1 : 0, 0}};
        parity::Case c;
        c.kernel = "effects_light_combine";
        c.dispatch = size;
        // All four inputs are bound and filled even when a flag is 0, so a road that still added a
        // switched-off layer would differ from one that did not. The seeds differ as well, so
        // inputs read in the wrong order show up.
        c.bindings = {parity::sampled(0, parity::testPicture(PixelFormat::RGBA32F, size, 11, -0.05f, 1.2f)),
                      parity::sampled(1, parity::testPicture(PixelFormat::RGBA32F, size, 12, 0.0f, 1.5f)),
                      parity::sampled(2, parity::testPicture(f, size, 13, 0.0f, 2.0f)),
                      parity::sampled(3, parity::testPicture(f, size, 14, 0.0f, 2.0f)),
                      parity::image(4, {PixelFormat::RGBA32F, size, {}}),
                      parity::uniform(5, block)};
        c.outputs = {4};
        // The output is float in each row, so the plain relative limit applies without relFor().
        verify(c, 2e-6f, 2e-5f);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it, or
// the meta-object code would be missing at link time.
QTEST_MAIN(TestParityEffects)
#include "tst_parity_effects.moc"
