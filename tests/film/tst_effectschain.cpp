// The effects chain (bloom, haze, glow, halation) on the device against a
// CPU reference of the whole chain, written here from its definition.
#include "FilmPassSupport.h"
#include "GraphHarness.h"
#include "film/EffectsParams.h"
#include "platform/ComputeDevice.h"
#include "shaders/graph/CpuExecutor.h"

#include <QtTest>

#include <memory>

namespace {

// Checks the film graph's effects chain and its blur against chainReference, a plain float
// computation of bloom, haze, glow and halation built from the small helpers that follow. The
// harness subclass only opens up the graph's effects, blur and work textures so that tests can
// look at returned pointers, formats and step counts. A test sets the size, resets the graph,
// uploads a picture, records the work, and gets pixels only once runAndRead executes it. The
// device is created once for the whole class and lent to each harness, except in the band test,
// which builds its own CPU executors.
class EffectsHarness : public GraphHarness {
public:
    using FilmGraph::blur;
    using FilmGraph::effects;
    using FilmGraph::effectsImages;
    using FilmGraph::effectsOut;
    using FilmGraph::effectsWork;
    using GraphHarness::GraphHarness;
};

// Encodes the magnitude and puts the sign back, because pow of a negative base would give NaN and
// the seeded pictures reach down to -0.02. For example -0.002 takes the linear branch and becomes
// -0.02584.
float toSRGB(float v)
{
    const float a = std::abs(v);
    const float e = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1 / 2.4f) - 0.055f;
    return v < 0 ? -e : e;
}

// Undoes toSRGB, with the same mirroring around zero. The branch sits at 0.04045, which is where
// 12.92 * 0.0031308 lands, so a value goes back through the branch it came from.
float toLinear(float v)
{
    const float a = std::abs(v);
    const float e = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return v < 0 ? -e : e;
}

// Linear from 0 at t0 to 1 at t1, clamped outside. With 0.3 and 0.8, an x of 0.55 gives 0.5. The
// floor on the divisor turns equal or reversed limits into a steep step instead of a division by
// zero or a negative slope.
float ramp(float x, float t0, float t1)
{
    return std::clamp((x - t0) / std::max(t1 - t0, 0.0001f), 0.0f, 1.0f);
}

float luma709(float r, float g, float b)
{
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// Adds light e to a so that the sum nears 1 without passing it: the gap r to white shrinks by
// exp(-e / r). With a = 0.5 and e = 0.5 the result is 1 - 0.5 * exp(-1), about 0.816, where a
// plain sum would already be 1. For small e it behaves like a plain sum.
float softAdd(float a, float e)
{
    if (e <= 0)
        return a;
    // At or past white the gap is zero or negative and the formula breaks down, so the base is
    // returned as it is: 1.4 has r = -0.4 and stays 1.4.
    const float r = 1 - a;
    return r <= 0.0001f ? a : 1 - r * std::exp(-e / r);
}

// The 0.3 limit must agree with the graph's own blur, whose switch between 0.299 and 0.3 is pinned
// down in blurSkipsSmallSigmas.
Image blurred(const Image &src, float sigma)
{
    return sigma < 0.3f ? src : gaussianBlur(src, sigma);
}

// Bloom comes first and haze works on the bloomed picture, but glow and halation are both taken
// from the untouched input, so they never pick up light that bloom or haze has spread. Their sum
// goes onto the picture last. Feeding them from current instead would change each row that mixes
// the effects.
Image chainReference(const Image &in, const EffectsParams &p)
{
    const QSize s = in.size;
    Image current = in;
    if (p.bloomOn) {
        const Image select = Image::map(s, [&](int x, int y) {
            const Rgba v = in.at(x, y);
            const float r = toSRGB(v[0]), g = toSRGB(v[1]), b = toSRGB(v[2]);
            // The bloom mask is measured on sRGB-encoded values with the 0.299, 0.587, 0.114
            // weights, not with luma709 as in glow and halation.
            const float m = ramp(0.299f * r + 0.587f * g + 0.114f * b, p.bloomLow, p.bloomHigh);
            // Colour is stored multiplied by the mask, and the mask itself rides in the fourth
            // channel. Blurring all four together lets the blend below divide them again and get a
            // mean colour in which unselected pixels have no weight.
            return Rgba{r * m, g * m, b * m, m};
        });
        const Image layer = blurred(select, p.bloomSigma);
        current = Image::map(s, [&](int x, int y) {
            const Rgba base = in.at(x, y), l = layer.at(x, y);
            const float amount = p.bloomStrength;
            // Coverage k scales with the strength up to 1. Beyond that the uncovered share is
            // raised to a power, so k cannot pass 1: a mask of 0.5 at strength 2 gives 1 - 0.25 =
            // 0.75. Both branches agree at strength 1.
            const float k = amount <= 1 ? amount * l[3] : 1 - std::pow(std::max(1 - l[3], 0.0f), amount);
            Rgba o{0, 0, 0, 1};
            for (int c = 0; c < 3; ++c) {
                const float a = toSRGB(base[std::size_t(c)]);
                // Recovers the unmultiplied bloom colour. Where almost no mask arrived the
                // quotient would be noise or a division by zero, so the colour counts as black.
                const float col = l[3] > 0.00001f ? l[std::size_t(c)] / l[3] : 0;
                float v;
                // With a = 0.4, col = 0.9 and k = 0.5, mode 0 moves towards a brighter colour only
                // and gives 0.65, while mode 1 scales by the room left below white and gives 0.67.
                // The remaining case adds the blurred, still multiplied colour times the strength
                // and does not use k.
                if (p.bloomMode == 0)
                    v = a + std::max(col - a, 0.0f) * k;
                else if (p.bloomMode == 1)
                    v = a + col * k * std::max(1 - a, 0.0f);
                else
                    v = a + l[std::size_t(c)] * amount;
                o[std::size_t(c)] = toLinear(v);
            }
            return o;
        });
    }
    // Haze mixes the picture with its own blur, in linear values since bloom has decoded its
    // result by now. All four channels are mixed, and an amount of 0.3 keeps 0.7 of the sharp
    // picture.
    if (p.hazeAmount > 0) {
        const Image soft = blurred(current, p.hazeSigma);
        current = Image::map(s, [&](int x, int y) {
            const Rgba a = current.at(x, y), b = soft.at(x, y);
            Rgba o;
            for (int c = 0; c < 4; ++c)
                o[std::size_t(c)] =
                    a[std::size_t(c)] + (b[std::size_t(c)] - a[std::size_t(c)]) * p.hazeAmount;
            return o;
        });
    }
    if (!p.glowOn && !p.halationOn)
        return current;
    // When an effect is off its image is just the input as a filler. The final pass still reads it
    // but replaces its share with 0.
    Image glow = in;
    if (p.glowOn)
        glow = blurred(Image::map(s,
                                  [&](int x, int y) {
                                      const Rgba v = in.at(x, y);
                                      float e[3];
                                      for (int c = 0; c < 3; ++c) {
                                          const float l = std::max(v[std::size_t(c)], 0.0f);
                                          e[c] = l <= 0.0031308f ? 12.92f * l
                                                                 : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
                                      }
                                      // The glow mask looks at encoded luma with negatives cut to
                                      // 0, and its upper limit is fixed at 1. With a threshold of
                                      // 0.4 an encoded luma of 0.7 gives a mask of 0.5, which then
                                      // scales the linear light.
                                      const float m = ramp(luma709(e[0], e[1], e[2]), p.glowThreshold, 1.0f);
                                      return Rgba{v[0] * m, v[1] * m, v[2] * m, 1};
                                  }),
                       p.glowSigma);
    Image halation = in;
    if (p.halationOn)
        halation = blurred(
            Image::map(
                s,
                [&](int x, int y) {
                    const Rgba v = in.at(x, y);
                    // Halation measures its mask on linear luma, unlike glow, so its low and high
                    // limits are linear values too.
                    const float m = ramp(luma709(v[0], v[1], v[2]), p.halationLow, p.halationHigh);
                    // Only the red channel feeds halation, and the tint spreads it over the
                    // output. Red 0.8 under a mask of 0.5 with tint 1, 0.3, 0.05 gives 0.4, 0.12,
                    // 0.02.
                    const float red = std::max(v[0], 0.0f) * m;
                    return Rgba{p.halationTint[0] * red, p.halationTint[1] * red, p.halationTint[2] * red, 1};
                }),
            p.halationSigma);
    return Image::map(s, [&](int x, int y) {
        const Rgba a = current.at(x, y), o = in.at(x, y), g = glow.at(x, y), h = halation.at(x, y);
        // With haloOnly a pixel loses halation to the degree that it is itself a source: the same
        // ramp on the input's luma, turned around. A pixel at or above halationHigh receives none.
        float keep = 1;
        if (p.haloOnly)
            keep = 1 - ramp(luma709(o[0], o[1], o[2]), p.halationLow, p.halationHigh);
        Rgba out{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            const float hv = p.halationOn ? h[std::size_t(c)] * p.halationStrength * keep : 0;
            const float gv = p.glowOn ? g[std::size_t(c)] * p.glowStrength : 0;
            // Both lights go through one soft add. Two adds in a row would give another result,
            // since the second would see a smaller gap to white.
            out[std::size_t(c)] = softAdd(a[std::size_t(c)], gv + hv);
        }
        return out;
    });
}

// Leaves the other effects at their defaults, which nothingOnReturnsTheInput requires to be off.
// The limits 0.3 and 0.8 are fixed here so that rows differ only in mode, strength and blur.
EffectsParams bloomOnly(int mode, float strength, float sigma)
{
    EffectsParams p;
    p.bloomOn = true;
    p.bloomStrength = strength;
    p.bloomSigma = sigma;
    p.bloomLow = 0.3f;
    p.bloomHigh = 0.8f;
    p.bloomMode = mode;
    return p;
}

} // namespace

// Needed for EffectsParams to travel through a QTest data column and QFETCH.
Q_DECLARE_METATYPE(EffectsParams)

class EffectsChainTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    void init() { failOnHazardWarnings(); }
    void chainMatchesReference_data();
    void chainMatchesReference();
    void nothingOnReturnsTheInput();
    void newFormatRemakesTheTextures();
    void blurSkipsSmallSigmas();
    void wideBlursRunReduced_data();
    void wideBlursRunReduced();
    void wideEffectsInBandsMatchTheWholeRun();

private:
    // Each harness borrows the raw pointer, so this owner has to outlive them. It is released only
    // in cleanupTestCase, after the last test.
    compute::RhiPtr rhi;
};

void EffectsChainTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

void EffectsChainTest::chainMatchesReference_data()
{
    QTest::addColumn<EffectsParams>("params");
    QTest::addColumn<bool>("half");
    QTest::addColumn<QString>("result"); // which chain texture holds it

    QTest::newRow("bloom, lighten") << bloomOnly(0, 0.5f, 2.2f) << false << "out";
    // Strength 2 is the row that takes the power branch of the coverage formula.
    QTest::newRow("bloom, lighten, strength 2") << bloomOnly(0, 2.0f, 1.5f) << false << "out";
    QTest::newRow("bloom, screen") << bloomOnly(1, 0.8f, 3.0f) << false << "out";
    QTest::newRow("bloom, add, unblurred") << bloomOnly(2, 0.4f, 0.2f) << false << "out";

    EffectsParams haze = bloomOnly(1, 0.6f, 2.0f);
    haze.hazeAmount = 0.105f;
    haze.hazeSigma = 4.0f;
    QTest::newRow("bloom and haze") << haze << false << "out";

    EffectsParams hazeAlone;
    hazeAlone.bloomOn = false;
    hazeAlone.hazeAmount = 0.3f;
    hazeAlone.hazeSigma = 2.5f;
    QTest::newRow("haze without bloom") << hazeAlone << false << "out";

    EffectsParams glow;
    glow.glowOn = true;
    glow.glowStrength = 3.0f; // strong enough to push bright pixels towards 1
    glow.glowSigma = 1.7f;
    glow.glowThreshold = 0.4f;
    QTest::newRow("glow") << glow << false << "out";

    EffectsParams halation;
    halation.halationOn = true;
    halation.halationStrength = 0.9f;
    halation.halationSigma = 2.5f;
    halation.halationLow = 0.214f;
    halation.halationHigh = 0.6f;
    halation.halationTint = {1.0f, 0.3f, 0.05f};
    QTest::newRow("halation, glow off") << halation << false << "out";
    // The row above already holds its own copy of the values, so changing the same variable
    // affects only the next row.
    halation.haloOnly = true;
    QTest::newRow("halation kept off the highlights") << halation << false << "out";

    EffectsParams all = bloomOnly(0, 0.7f, 2.0f);
    all.hazeAmount = 0.2f;
    all.hazeSigma = 3.0f;
    all.glowOn = true;
    all.glowStrength = 0.5f;
    all.glowSigma = 2.0f;
    all.glowThreshold = 0.5f;
    all.halationOn = true;
    all.halationStrength = 0.6f;
    all.halationSigma = 3.5f;
    all.halationLow = 0.1f;
    QTest::newRow("everything") << all << false << "out";
    QTest::newRow("everything, RGBA16F work textures") << all << true << "out";
    QTest::newRow("bloom, screen, RGBA16F") << bloomOnly(1, 0.8f, 3.0f) << true << "out";
}

void EffectsChainTest::chainMatchesReference()
{
    QFETCH(EffectsParams, params);
    QFETCH(bool, half);
    const QSize size(37, 23);
    // The range runs slightly below 0 and above 1, so the mirrored transfer curves and the
    // past-white branch of the soft add are both exercised.
    Image in = seededImage(size, 17, -0.02f, 1.1f);
    in.set(3, 4, {1.4f, 1.2f, 0.99995f, 1}); // at and above white: soft add keeps these
    const compute::PixelFormat format = half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;

    EffectsHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *input = graph.picture(in.pixels, size, false);
    compute::Image *result = graph.effects(input, params, format);
    // Whichever effects a row turns on, the result must land in effectsOut, and the full set of
    // seven textures exists even for a single effect. The requested format applies to the work
    // textures, while the output stays RGBA32F.
    QCOMPARE(result, graph.effectsOut);
    QCOMPARE(graph.effectsImages.size(), std::size_t(7));
    QCOMPARE(graph.effectsWork[0]->format(), format);
    QCOMPARE(graph.effectsOut->format(), compute::PixelFormat::RGBA32F);
    const std::vector<float> out = graph.runAndRead(result);

    const Image want = chainReference(in, params);
    // Half-float work textures round at every stage, by up to about 0.00025 just below 1, hence
    // the wider limit for those rows.
    QVERIFY(sameImage(out, want, half ? 4e-3f : 2e-4f));
    // Holds only when the soft add's base is the input itself. Bloom or haze would change the base
    // first, and a pixel below 1 could then start from above it.
    if ((params.glowOn || params.halationOn) && !params.bloomOn && params.hazeAmount <= 0) {
        // The soft add never reaches past 1 from below and leaves white alone.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (in.pixels[i] < 1 && i % 4 != 3)
                QVERIFY(out[i] <= 1.0f);
        // Red of pixel (3, 4), set to 1.4 above: index (4 * 37 + 3) * 4 = 604.
        QCOMPARE(out[std::size_t((4 * size.width() + 3) * 4)], 1.4f);
    }
}

// With default params the chain must hand back the very pointer it was given and record no step,
// not even a copy.
void EffectsChainTest::nothingOnReturnsTheInput()
{
    EffectsHarness graph(rhi.get());
    graph.size = QSize(8, 8);
    graph.reset();
    compute::Image *input = graph.picture(std::vector<float>(256, 0.5f), QSize(8, 8), false);
    QCOMPARE(graph.effects(input, EffectsParams{}, compute::PixelFormat::RGBA32F), input);
    QVERIFY((graph.stepCount() == 0));
}

void EffectsChainTest::newFormatRemakesTheTextures()
{
    const QSize size(20, 12);
    EffectsHarness graph(rhi.get());
    const EffectsParams p = bloomOnly(0, 0.5f, 1.0f);
    // One harness serves all three recordings, because the test is about textures that outlive a
    // reset. Each call also runs the graph, so a recording is finished before the next one may
    // replace its textures.
    const auto record = [&](compute::PixelFormat format, QSize pictureSize) {
        graph.size = pictureSize;
        graph.reset();
        compute::Image *input = graph.picture(
            std::vector<float>(std::size_t(pictureSize.width() * pictureSize.height() * 4), 0.7f),
            pictureSize, false);
        compute::Image *result = graph.effects(input, p, format);
        return graph.runAndRead(result);
    };
    record(compute::PixelFormat::RGBA16F, size);
    QCOMPARE(graph.effectsWork[5]->format(), compute::PixelFormat::RGBA16F);
    const std::vector<float> again = record(compute::PixelFormat::RGBA32F, size);
    // Still seven after the format change: the old textures were replaced, not joined by a second
    // set.
    QCOMPARE(graph.effectsImages.size(), std::size_t(7));
    for (compute::Image *work : graph.effectsWork)
        QCOMPARE(work->format(), compute::PixelFormat::RGBA32F);
    // The remade chain still computes: a flat picture stays flat.
    for (std::size_t i = 0; i < again.size(); i += 4)
        QCOMPARE(again[i], again[0]);
    // Same format but another size, so this recording shows that a size change alone also remakes
    // the textures.
    record(compute::PixelFormat::RGBA32F, QSize(9, 31));
    QCOMPARE(graph.effectsOut->size(), QSize(9, 31));
    QCOMPARE(graph.effectsWork[2]->size(), QSize(9, 31));
}

void EffectsChainTest::blurSkipsSmallSigmas()
{
    const QSize size(19, 13);
    const Image in = seededImage(size, 5, 0, 1);
    EffectsHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *src = graph.picture(in.pixels, size, false);
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    compute::Image *tmp = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    QCOMPARE(graph.blur(src, dst, tmp, 0.299f), src);
    // Every comparison with NaN is false, so a plain "sigma < 0.3" test would let it through to
    // the kernel. The graph has to treat it as no blur.
    QCOMPARE(graph.blur(src, dst, tmp, std::nanf("")), src);
    QVERIFY((graph.stepCount() == 0));
    QCOMPARE(graph.blur(src, dst, tmp, 0.3f), dst);
    QCOMPARE(graph.stepCount(), std::size_t(2));
    QVERIFY(sameImage(graph.runAndRead(dst), gaussianBlur(in, 0.3f), 1e-5f));
}

// The step count tells the two roads apart: 2 for a blur at full size, 4 for one that runs on a
// reduced picture.
void EffectsChainTest::wideBlursRunReduced_data()
{
    QTest::addColumn<float>("sigma");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("steps");
    QTest::newRow("just below the reduction: full size") << 15.9f << QSize(150, 97) << 2;
    QTest::newRow("sigma 16 on a picture cut by halves") << 16.0f << QSize(150, 97) << 4;
    // Neither side divides by 5 (301 = 60 * 5 + 1, 203 = 40 * 5 + 3), so the picture does not
    // split into whole blocks.
    QTest::newRow("sigma 45, a factor of 5") << 45.0f << QSize(301, 203) << 4;
    QTest::newRow("sigma 90, beyond the short side") << 90.0f << QSize(240, 90) << 4;
}

// A wide blur runs on a picture made smaller and comes back bilinearly: it
// stays within 3e-3 of the full-size blur (the picture spans 0 to 1, with a
// bright block and sharp edges for the blur to spread).
void EffectsChainTest::wideBlursRunReduced()
{
    QFETCH(float, sigma);
    QFETCH(QSize, size);
    QFETCH(int, steps);
    Image in = seededImage(size, 23, 0, 1);
    // For the 301 by 203 picture the block covers columns 75 to 149 and rows 67 to 100.
    for (int y = size.height() / 3; y < size.height() / 2; ++y)
        for (int x = size.width() / 4; x < size.width() / 2; ++x)
            in.set(x, y, {1, 1, 1, 1});
    EffectsHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *src = graph.picture(in.pixels, size, false);
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    compute::Image *tmp = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    QCOMPARE(graph.blur(src, dst, tmp, sigma), dst);
    QCOMPARE(int(graph.stepCount()), steps);
    const std::vector<float> got = graph.runAndRead(dst);
    const Image want = gaussianBlur(in, sigma);
    float worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(got[i] - want.pixels[i]));
    QVERIFY2(worst <= 3e-3f, qPrintable(QString::number(worst)));
}

// Every effect at a wide blur on the CPU road: in row bands of a few rows
// (where each blur's full-size layer is made band by band as the step after
// it reads it) the chain gives what the whole-picture run gives, and both
// stay near the full-size reference: glow and halation, blurred at the same
// reduced size before either comes back, keep their own layers.
void EffectsChainTest::wideEffectsInBandsMatchTheWholeRun()
{
    const QSize size(160, 96);
    Image in = seededImage(size, 31, 0, 1);
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 90; ++x)
            in.set(x, y, {1.2f, 0.9f, 0.4f, 1});
    // Sigmas 18, 30, 20 and 20 all lie above the 16 where reduction starts, so every blur in this
    // chain takes the reduced road.
    EffectsParams p = bloomOnly(2, 0.6f, 18.0f);
    p.hazeAmount = 0.3f;
    p.hazeSigma = 30.0f;
    p.glowOn = true;
    p.glowStrength = 0.8f;
    p.glowSigma = 20.0f;
    p.glowThreshold = 0.3f;
    p.halationOn = true;
    p.halationStrength = 0.9f;
    p.halationSigma = 20.0f;
    p.halationLow = 0.2f;
    p.halationHigh = 0.7f;
    p.halationTint = {1.0f, 0.2f, 0.05f};
    // A fresh executor and graph for each run, so the second cannot reuse anything from the first.
    // The argument 8 gives bands of eight rows and -1 the whole picture in one go.
    const auto chain = [&](int bandRows) {
        EffectsHarness graph(compute::makeCpuExecutor(2, bandRows));
        graph.size = size;
        graph.reset();
        compute::Image *input = graph.picture(in.pixels, size, false);
        return graph.runAndRead(graph.effects(input, p, compute::PixelFormat::RGBA32F));
    };
    const std::vector<float> banded = chain(8);
    const std::vector<float> whole = chain(-1);
    QCOMPARE(banded.size(), whole.size());
    // Exact equality, with no tolerance: bands may change the order of the work but not a single
    // value.
    QVERIFY(banded == whole);
    float worst = 0;
    const Image want = chainReference(in, p);
    for (std::size_t i = 0; i < whole.size(); ++i)
        worst = std::max(worst, std::abs(whole[i] - want.pixels[i]));
    // Wider than the 3e-3 allowed for one reduced blur, since four of them feed this result.
    QVERIFY2(worst <= 1e-2f, qPrintable(QString::number(worst)));
}

QTEST_MAIN(EffectsChainTest)
#include "tst_effectschain.moc"
