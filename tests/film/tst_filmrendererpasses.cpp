// The renderer's development and scatter passes as recorded by the
// renderer itself: which kernels run, which textures they use and return,
// against CPU references of the whole pass.
#include "FilmPassSupport.h"
#include "film/FilmSetup.h"
#include "film/gpu/FilmRenderer.h"
#include "film/gpu/ScatterParams.h"
#include "platform/ComputeDevice.h"

#include <QtTest>

#include <memory>

namespace {

// Opens the renderer's passes and textures to the tests, so that one pass can be recorded, run and
// read back without the rest of the film chain.
class PassRenderer : public FilmRenderer {
public:
    explicit PassRenderer(QRhi *rhi) : FilmRenderer(rhi, 0) {}
    using FilmRenderer::couplerDensity;
    using FilmRenderer::density;
    using FilmRenderer::exposed;
    using FilmRenderer::scattered;
    using FilmRenderer::workA;
    using FilmRenderer::workB;

    // Uploads the exposure as the picture and records one pass of the setup on it.
    template <class Pass> std::vector<float> record(const FilmSetup &s, const Image &exposure, Pass pass)
    {
        // The upload comes first because it sets pictureSize and pictureTexture, which the lines
        // below take for the pass.
        setPicture(exposure.pixels.data(), exposure.size.width(), exposure.size.height(), 0);
        size = pictureSize;
        reset();
        // The renderer only borrows the setup: the pointer is set for the recording and cleared
        // right after the pass, so it never outlives the caller's object.
        setup = &s;
        pixelPitch = s.pixelPitchUm;
        developBuffer = uniforms64(&s.develop);
        densityCurvesBuffer =
            buffer(s.densityCurves.data.data(), s.densityCurves.data.size() * sizeof(float));
        developedCurvesBuffer =
            buffer(s.developedCurves.data.data(), s.developedCurves.data.size() * sizeof(float));
        edgeScaleBuffer = buffer(s.edgeScale.data.data(), s.edgeScale.data.size() * sizeof(float));
        // The pass only records steps and names the texture they end in. The pixels exist after
        // the run below, which reads exactly this texture back.
        result = pass(*this, pictureTexture);
        setup = nullptr;
        trim();
        QByteArray readback;
        // The base class is named because FilmRenderer has a run of its own, which takes display
        // and float buffers instead of a list of textures.
        FilmGraph::run({{result, &readback}});
        return readFloats(readback, result);
    }
    // The qualified call reaches the base class; without the qualification this method would call
    // itself without end. The same holds for scatter below.
    compute::Image *develop(compute::Image *t) { return FilmRenderer::develop(t); }
    compute::Image *scatter(compute::Image *src, compute::Image *dst, compute::Image *core,
                            compute::Image *tail)
    {
        return FilmRenderer::scatter(src, dst, core, tail);
    }
    compute::Image *pictureTextureOf() const { return pictureTexture; }

    // The texture the last recorded pass returned, kept so that a test can compare its identity as
    // well as its pixels.
    compute::Image *result = nullptr;
};

// Builds an interleaved three channel curve that rises smoothly from 0 to top, with each channel
// lifted 0.1 above the one before so that mixed up channels show. With top 2.5 the middle of the
// curve is 1.25, 1.35 and 1.45. It needs at least two samples, since samples - 1 is a divisor.
GpuTable table(int samples, float top)
{
    GpuTable t;
    t.width = uint32_t(samples);
    t.height = 1;
    t.channels = 3;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 3; ++c) {
            const float x = float(i) / float(samples - 1);
            t.data.push_back(top * x * x * (3 - 2 * x) + 0.1f * float(c));
        }
    return t;
}

// Reads a curve with linear interpolation at a log exposure scaled by the channel's gamma. With
// axis.x -3, step 0.025, gamma 1 and x -1.49 the position is 60.4: entry 60 plus 0.4 of the way to
// entry 61. Exposures outside the table take its first or last entry.
float lookup(const std::vector<float> &t, int n, float step, const FilmSetup &s, float x, int c)
{
    const float g = c == 0   ? s.develop.gammaFactor.x
                    : c == 1 ? s.develop.gammaFactor.y
                             : s.develop.gammaFactor.z;
    const float pos = std::clamp((x * g - s.develop.axis.x) / step, 0.0f, float(n - 1));
    // At the last entry i0 + 1 would lie past the table, so both indices meet there and the
    // difference becomes zero.
    const int i0 = int(std::floor(pos)), i1 = std::min(i0 + 1, n - 1);
    return t[std::size_t(3 * i0 + c)] +
           (t[std::size_t(3 * i1 + c)] - t[std::size_t(3 * i0 + c)]) * (pos - float(i0));
}

// The setup shared by the develop and scatter tests; each test then overwrites the fields it
// varies.
FilmSetup developSetup(QSize size)
{
    FilmSetup s;
    s.width = size.width();
    s.height = size.height();
    s.pixelPitchUm = 5.0f;
    // For the references, x is the log exposure of the first table entry, y the step between
    // entries and w the share of the diffused correction that is kept.
    s.develop.axis = {-3.0f, 0.025f, 0, 1};
    s.develop.gammaFactor = {1, 0.95f, 1.05f, 0};
    s.develop.densityMax = {2.6f, 2.7f, 2.9f, 0};
    s.densityCurves = table(256, 2.5f);
    // 4081 is 255 * 16 + 1, so at a sixteenth of the step this table spans the same range as the
    // 256 entries above: 255 * 0.025 and 4080 * 0.0015625 are both 6.375.
    s.developedCurves = table(4081, 2.4f);
    s.edgeScale.width = 1, s.edgeScale.height = 1, s.edgeScale.channels = 3;
    // The CPU reference has no edge term, so the table handed to the renderer holds nothing but
    // ones.
    s.edgeScale.data = {1, 1, 1};
    // Each matrix belongs to one source density and its components to the receiving channels: the
    // red amount is 0.2 R + 0.04 G + 0.02 B. The values are not symmetric, so swapping rows and
    // columns would change the result.
    s.couplers.matrix0 = {0.2f, 0.05f, 0.03f, 0};
    s.couplers.matrix1 = {0.04f, 0.18f, 0.05f, 0};
    s.couplers.matrix2 = {0.02f, 0.06f, 0.15f, 0};
    return s;
}

// The negative developed on the CPU; with a diffusion sigma the couplers'
// amounts are blurred and pulled back towards the local ones by axis.w.
Image developReference(const FilmSetup &s, const Image &exposure, float diffusion)
{
    const QSize size = exposure.size;
    // log2 times 0.30103 is log10. The small offset keeps black finite at about -10, which the
    // lookup then clamps to the first table entry.
    const Image logE = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            o[std::size_t(c)] =
                std::log2(std::max(exposure.at(x, y)[std::size_t(c)], 0.0f) + 1e-10f) * 0.30103f;
        return o;
    });
    const Image density = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            o[std::size_t(c)] =
                lookup(s.densityCurves.data, 256, s.develop.axis.y, s, logE.at(x, y)[std::size_t(c)], c);
        return o;
    });
    // Without couplers the first development is already the result, and the finer table is not
    // read.
    if (!s.couplersOn)
        return density;
    const float4 *m[3] = {&s.couplers.matrix0, &s.couplers.matrix1, &s.couplers.matrix2};
    const Image amounts = Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                o[std::size_t(c)] += density.at(x, y)[std::size_t(k)] * (c == 0   ? m[k]->x
                                                                         : c == 1 ? m[k]->y
                                                                                  : m[k]->z);
        return o;
    });
    // With no diffusion the correction equals the local amounts, so the pull back below changes
    // nothing whatever axis.w is.
    const Image correction = diffusion > 0 ? gaussianBlur(amounts, diffusion) : amounts;
    const float keep = s.develop.axis.w;
    return Image::map(size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            const float local = amounts.at(x, y)[std::size_t(c)];
            float corr = correction.at(x, y)[std::size_t(c)];
            // Keep 0.6, a local amount of 0.5 and a blurred one of 0.3 give 0.5 + 0.6 * (0.3 -
            // 0.5) = 0.38. From 0.999 up the blurred amount is taken as it is.
            if (keep < 0.999f)
                corr = local + keep * (corr - local);
            // The second development starts again from the log exposure, less the correction, and
            // not from the density computed above.
            o[std::size_t(c)] = lookup(s.developedCurves.data, 4081, s.develop.axis.y / 16, s,
                                       logE.at(x, y)[std::size_t(c)] - corr, c);
        }
        return o;
    });
}

// Works in two stages: scatter mixes two blurs into the picture, then halation adds rings blurred
// from that scattered picture. Either stage drops out when its amount or its size is too small,
// and with both out the source comes back unchanged.
Image scatterReference(const FilmSetup &s, const Image &src)
{
    const StockHalation &h = s.halation;
    Image current = src;
    // One sigma serves all three channels, the mean of theirs. Cores of 4.8, 6 and 7.2 um at scale
    // 1.2 and 5 um a pixel give 1.44 pixels.
    const auto mean = [](const std::array<float, 3> &v) { return (v[0] + v[1] + v[2]) / 3.0f; };
    const double amount = s.cameraSharpness ? 0 : s.scatterAmount;
    const float core = float(mean(h.scatterCoreUm) * s.scatterScale / s.pixelPitchUm);
    const float tail = float(mean(h.scatterTailUm) * s.scatterScale / s.pixelPitchUm);
    // The limit is tested on the tail before its widening factor. In the row with nothing to
    // spread the core is 0.024 and the tail 0.048 pixels, so both stay below it.
    if (amount > 0 && (core > 0.05f || tail > 0.05f)) {
        const Image a = gaussianBlur(src, std::max(0.05f, core));
        const Image b = gaussianBlur(src, std::max(0.05f, tail * 1.5236f));
        current = Image::map(src.size, [&](int x, int y) {
            Rgba o{0, 0, 0, 1};
            for (int c = 0; c < 3; ++c) {
                const float w = h.scatterTailWeight[std::size_t(c)];
                const float mixed = (1 - w) * a.at(x, y)[std::size_t(c)] + w * b.at(x, y)[std::size_t(c)];
                const float v = src.at(x, y)[std::size_t(c)];
                o[std::size_t(c)] = v + (mixed - v) * float(amount);
            }
            return o;
        });
    }
    const auto strength = halationStrengthOf(s);
    const float ring = float(mean(h.halationFirstSigmaUm) * s.halationScale / s.pixelPitchUm);
    // Written as negated comparisons so that a ring size that is not a number also ends here,
    // instead of going on to a blur.
    if (!(std::max({strength[0], strength[1], strength[2]}) > 0) || !(ring > 0.05f))
        return current;
    const std::vector<double> weights = halationRingWeights(h.halationNBounces, h.halationBounceDecay);
    Image accum(src.size);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Every ring blurs the same scattered picture, not the ring before it, and its sigma grows
        // with the square root of its number: a first ring of 1.76 pixels is followed by 2.49 and
        // 3.05.
        const Image b = gaussianBlur(current, std::max(0.05f, float(std::sqrt(double(i + 1)) * ring)));
        for (std::size_t k = 0; k < accum.pixels.size(); ++k)
            accum.pixels[k] += b.pixels[k] * float(weights[i]);
    }
    return Image::map(src.size, [&](int x, int y) {
        Rgba o{0, 0, 0, 1};
        for (int c = 0; c < 3; ++c) {
            const float st = float(strength[std::size_t(c)]);
            o[std::size_t(c)] = current.at(x, y)[std::size_t(c)] + st * accum.at(x, y)[std::size_t(c)];
            if (h.halationRenormalize)
                o[std::size_t(c)] /= 1 + st;
        }
        return o;
    });
}

} // namespace

// Compares single passes with the CPU references. The device is shared by the tests, while each
// test builds its own renderer and drops it before the device is released.
class FilmRendererPassesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    void developMatchesReference_data();
    void developMatchesReference();
    void scatterMatchesReference_data();
    void scatterMatchesReference();

private:
    compute::RhiPtr rhi;
};

void FilmRendererPassesTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

void FilmRendererPassesTest::developMatchesReference_data()
{
    QTest::addColumn<bool>("couplers");
    QTest::addColumn<bool>("sharp");
    QTest::addColumn<float>("diffusionUm");
    QTest::newRow("no couplers: the density") << false << false << 0.0f;
    QTest::newRow("couplers, camera sharpness: local amounts") << true << true << 10.0f;
    // In float 4/3 * 1.5 rounds to 2 and 2 / 5 is 0.4f exactly, so this row sits on the limit and
    // pins that the limit itself does not diffuse.
    QTest::newRow("couplers, diffusion of 0.4 pixels: local amounts") << true << false << 4.0f / 3.0f;
    QTest::newRow("couplers without diffusion") << true << false << 0.0f;
    QTest::newRow("couplers diffused, part of it kept") << true << false << 9.0f;
}

void FilmRendererPassesTest::developMatchesReference()
{
    QFETCH(bool, couplers);
    QFETCH(bool, sharp);
    QFETCH(float, diffusionUm);
    const QSize size(23, 15);
    const Image exposure = seededImage(size, 51, 0, 8);
    FilmSetup s = developSetup(size);
    s.couplersOn = couplers;
    s.cameraSharpness = sharp;
    s.couplerDiffusionUm = diffusionUm; // 4/3 um x 1.5 at 5 um a pixel: a sigma of 0.4
    s.couplersDiffusion = 1.5;          // 9 um: a sigma of 2.7 pixels
    // Replaces the 1 of the shared setup, so that the diffused row goes through the pull back
    // towards the local amounts.
    s.develop.axis.w = 0.6f;
    const float sigma = sharp ? 0.0f : diffusionUm * 1.5f / 5.0f;
    const bool diffused = sigma > 0.4f;
    PassRenderer renderer(rhi.get());
    const std::vector<float> out = renderer.record(
        s, exposure, [](PassRenderer &r, compute::Image *picture) { return r.develop(picture); });
    // Compares pointers: later passes read the texture that is returned, so it matters which one
    // it is and not only what it holds.
    QCOMPARE(renderer.result, couplers ? renderer.couplerDensity : renderer.density);
    // Couplers add two steps, the amounts and the second development, and diffusion adds two blur
    // passes: 2, 4 or 6.
    QCOMPARE(renderer.stepCount(), std::size_t(couplers ? (diffused ? 6 : 4) : 2));
    QVERIFY(sameImage(out, developReference(s, exposure, diffused ? sigma : 0.0f), 2e-4f, 3));
}

void FilmRendererPassesTest::scatterMatchesReference_data()
{
    QTest::addColumn<bool>("sharp");
    QTest::addColumn<float>("coreUm");
    QTest::addColumn<float>("ringUm");
    QTest::addColumn<int>("bounces");
    QTest::addColumn<bool>("renormalize");
    // Names the texture the pass must return. A single stage ends in dst and both together end in
    // tail, so a caller has to go on with the returned pointer and not assume dst.
    QTest::addColumn<QString>("result");
    QTest::newRow("nothing to spread") << false << 0.1f << 0.1f << 2 << false << "src";
    QTest::newRow("scatter only") << false << 6.0f << 0.1f << 2 << false << "dst";
    QTest::newRow("camera sharpness: halation only") << true << 6.0f << 8.0f << 3 << true << "dst";
    QTest::newRow("scatter and halation") << false << 6.0f << 8.0f << 3 << false << "tail";
    QTest::newRow("no bounces: one ring") << false << 4.0f << 10.0f << 0 << true << "tail";
}

void FilmRendererPassesTest::scatterMatchesReference()
{
    QFETCH(bool, sharp);
    QFETCH(float, coreUm);
    QFETCH(float, ringUm);
    QFETCH(int, bounces);
    QFETCH(bool, renormalize);
    QFETCH(QString, result);
    const QSize size(27, 19);
    Image exposure = seededImage(size, 61, 0, 1);
    // The light sits in the middle of the 27 by 19 picture, far brighter than its surroundings, so
    // a wrong blur width stands out around it.
    exposure.set(13, 9, {40, 30, 20, 1}); // a point light to spread
    FilmSetup s = developSetup(size);
    s.cameraSharpness = sharp;
    s.scatterAmount = 0.7;
    s.scatterScale = 1.2;
    s.halationAmount = 0.8;
    s.halationScale = 1.1;
    s.halationHue = 20;
    StockHalation &h = s.halation;
    // The channels differ but average to coreUm, so a pass that blurred each channel with its own
    // sigma would miss the reference.
    h.scatterCoreUm = {coreUm * 0.8f, coreUm, coreUm * 1.2f};
    h.scatterTailUm = {coreUm * 2, coreUm * 2, coreUm * 2};
    h.scatterTailWeight = {0.3f, 0.2f, 0.1f};
    h.halationStrength = {0.5f, 0.1f, 0.02f};
    h.halationFirstSigmaUm = {ringUm, ringUm, ringUm};
    h.halationNBounces = bounces;
    h.halationBounceDecay = 0.5f;
    h.halationRenormalize = renormalize;

    PassRenderer renderer(rhi.get());
    compute::Image *src = nullptr;
    const std::vector<float> out =
        renderer.record(s, exposure, [&](PassRenderer &r, compute::Image *picture) {
            // The picture texture is set during record, so its pointer is caught here for the row
            // that expects the source back.
            src = picture;
            return r.scatter(picture, r.scattered, r.workA, r.workB);
        });
    compute::Image *const expected = result == "src"   ? src
                                     : result == "dst" ? renderer.scattered
                                                       : renderer.workB;
    QCOMPARE(renderer.result, expected);
    QVERIFY(sameImage(out, scatterReference(s, exposure), 2e-4f, 3));
}

QTEST_MAIN(FilmRendererPassesTest)
#include "tst_filmrendererpasses.moc"
