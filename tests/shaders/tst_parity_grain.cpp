// The grain kernels (noise layer, separable blur, mirror, mean and mean
// restore): each C++ body against its GLSL file on the same inputs, with the
// shipped pack's default film for the granularity table and blur widths.
// The C++ side runs at every vector width it is built for that this processor
// runs, and in 1, 3 and 7 row bands, which must give the same bits.
//
// Tolerances (absolute + relative to the device's value), per kernel:
// - film_grain_layer: 1e-6 + 1e-4. The hash and the two uniform draws are
//   integer maths and agree bit for bit; only log, cos and sqrt of the
//   Box-Muller step are the device's approximations, a few float steps on a
//   value of a few units. A different hash would miss by the grain itself.
// - blurs: 1e-6 + 1e-5, sums of up to 2R + 1 products that the device may fuse;
// - mirror, mean, mean restore: 1e-6 + 1e-6 (one rounding or a division);
// - half-float outputs: + 1e-3 relative (one half step).
#include "PackParity.h"
#include "film/BuildFilmSetup.h"
#include "film/FilmKernels.h"
#include "shaders/blocks/GrainBlocks.h"

#include <QtTest>

namespace {

using compute::PixelFormat;

using parity::kOddSize;

// Values in [low, high) with alpha 1; with `broken`, the first pixels hold
// NaN, a negative and zeros.
std::vector<float> grainValues(unsigned seed, float low, float high, bool broken = false)
{
    using parity::kNaN;
    return parity::values(kOddSize, seed, low, high,
                          broken
                              ? std::vector<parity::Rgb>{{kNaN, 0.2f, 0.2f}, {-0.3f, -0.2f, -0.1f}, {0, 0, 0}}
                              : std::vector<parity::Rgb>{});
}

} // namespace

class TestParityGrain : public QObject, parity::PackFixture {
    Q_OBJECT
    FilmSetup film;
    float pitch = 0; // micrometres per pixel of a 24 MP picture

    parity::Binding output(int slot, PixelFormat format) const
    {
        return parity::blankOutput(slot, format, kOddSize);
    }
    parity::Case build(const QByteArray &kernel, PixelFormat f, const QString &variant) const;

    // Grain-blur taps of one layer, one kernel per channel, centred and
    // padded with zeros, as the renderer builds them.
    std::vector<float4> grainTaps(int layer, double extra) const
    {
        std::vector<double> kernels[3];
        int widest = 0;
        for (int c = 0; c < 3; ++c) {
            kernels[c] = grainKernel(double(film.grainCloudUm[std::size_t(c * 3 + layer)]) * extra / pitch);
            widest = std::max(widest, int(kernels[c].size() / 2));
        }
        std::vector<float4> taps(std::size_t(2 * widest + 1));
        for (int i = 0; i <= 2 * widest; ++i) {
            float tap[3];
            for (int c = 0; c < 3; ++c) {
                const int k = int(kernels[c].size() / 2) + i - widest;
                tap[c] = k >= 0 && k < int(kernels[c].size()) ? float(kernels[c][std::size_t(k)]) : 0.0f;
            }
            taps[std::size_t(i)] = {tap[0], tap[1], tap[2], 0.5f};
        }
        return taps;
    }

private slots:
    void initTestCase()
    {
        open();
        film = buildFilmSetup(*pack, Recipe{}, 0, 6000, 4000).setup;
        pitch = pixelPitchUm(6000, 4000, film.frameLongMm, film.frameShortMm);
        QVERIFY(film.grainSamples >= 2 && film.selwyn.data.size() >= std::size_t(film.grainSamples) * 9);
    }
    void cleanupTestCase() { close(); }

    void agrees_data();
    void agrees();
};

parity::Case TestParityGrain::build(const QByteArray &kernel, PixelFormat f, const QString &variant) const
{
    parity::Case c;
    c.kernel = kernel.constData();
    c.dispatch = kOddSize;
    const auto in = [&](std::vector<float> rgba) { return parity::Picture{f, kOddSize, std::move(rgba)}; };

    if (kernel == "film_grain_layer") {
        GrainLayerBlock block;
        const auto &top = film.grainTableTop;
        block.tableTop = {top[0], top[1], top[2], 0};
        block.scale = {pitch * pitch, float(film.grainScale * film.grainScale), float(film.grainAmount), 0};
        block.ids = {fnv1a32(film.name.toUtf8()) ^ (fnv1a32("IMG_0001.dng") * 0x9E3779B9u), 0, 0,
                     std::uint32_t(film.grainSamples)};
        if (variant == "monochrome")
            block.ids.y = 1;
        if (variant == "third layer of a tile") {
            block.ids.z = 2;
            block.origin = {1024, 3000, 0, 0};
        }
        if (variant == "tone, negative")
            block.scale.w = 0.8f;
        if (variant == "tone, positive")
            block.scale.w = -0.6f, block.origin.z = 1;
        c.bindings = {
            parity::sampled(0, in(grainValues(1, -0.2f, std::max({top[0], top[1], top[2]}) + 0.3f, true))),
            output(1, f), parity::uniform(2, block),
            parity::storage(3, film.selwyn.data.data(), film.selwyn.data.size() * sizeof(float))};
        c.outputs = {1};
    } else if (kernel == "grain_convolve" || kernel == "grain_convolve_add") {
        const bool add = kernel == "grain_convolve_add";
        std::vector<float4> taps = grainTaps(variant.contains("layer 2") ? 2 : 0, 1.0);
        if (variant.contains("wide")) // a blur wider than the picture is tall
            taps = grainTaps(0, 8.0);
        if (variant.contains("radius 0"))
            taps = {{0.5f, 1.0f, 2.0f, 0}};
        ConvolveBlock block;
        block.params = {int(taps.size() / 2), variant.contains("down") ? 1 : 0,
                        variant.contains("onto the clean negative") ? 1 : 0, 0};
        const std::size_t tapBytes = taps.size() * sizeof(float4);
        if (add)
            c.bindings = {parity::sampled(0, in(grainValues(2, -0.05f, 0.05f))),
                          parity::sampled(1, in(grainValues(3, 0.0f, 3.0f))),
                          parity::image(2, in(grainValues(4, 0.0f, 3.0f))),
                          parity::storage(3, taps.data(), tapBytes), parity::uniform(4, block)};
        else
            c.bindings = {parity::sampled(0, in(grainValues(2, -0.05f, 0.05f))), output(1, f),
                          parity::storage(2, taps.data(), tapBytes), parity::uniform(3, block)};
        c.outputs = {add ? 2 : 1};
    } else if (kernel == "grain_mirror" || kernel == "grain_even_mean") {
        c.bindings = {parity::sampled(0, in(grainValues(5, 0.0f, 3.0f))),
                      parity::sampled(1, in(grainValues(6, 0.0f, 3.0f))), output(2, f)};
        c.outputs = {2};
    } else if (kernel == "grain_restore_mean") {
        // Means near zero and broken prints: the gain's floor, ceiling and guards.
        c.bindings = {parity::image(0, in(grainValues(7, -0.1f, 1.2f, true))),
                      parity::sampled(1, in(grainValues(8, -0.01f, 1.0f, true))),
                      parity::sampled(2, in(grainValues(9, -0.01f, 1.0f, true)))};
        c.outputs = {0};
    }
    return c;
}

void TestParityGrain::agrees_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<float>("absTolerance");
    QTest::addColumn<float>("relTolerance");
    const int f32 = int(PixelFormat::RGBA32F), f16 = int(PixelFormat::RGBA16F);
    struct Row {
        const char *kernel;
        const char *variant;
        float abs, rel; // for RGBA32F; half-float rows add 1e-3 relative
        bool half;
    };
    const Row rows[] = {
        {"film_grain_layer", "colour, first layer", 1e-6f, 1e-4f, true},
        {"film_grain_layer", "monochrome", 1e-6f, 1e-4f, false},
        {"film_grain_layer", "third layer of a tile", 1e-6f, 1e-4f, true},
        {"film_grain_layer", "tone, negative", 1e-6f, 1e-4f, false},
        {"film_grain_layer", "tone, positive", 1e-6f, 1e-4f, false},
        {"grain_convolve", "across", 1e-6f, 1e-5f, true},
        {"grain_convolve", "down", 1e-6f, 1e-5f, true},
        {"grain_convolve", "down, layer 2", 1e-6f, 1e-5f, false},
        {"grain_convolve", "across, wide", 1e-6f, 1e-5f, false},
        {"grain_convolve", "down, wide", 1e-6f, 1e-5f, true},
        {"grain_convolve", "across, radius 0", 1e-6f, 1e-5f, false},
        {"grain_convolve_add", "down, onto the clean negative", 1e-6f, 1e-5f, true},
        {"grain_convolve_add", "down, onto the grain so far", 1e-6f, 1e-5f, true},
        {"grain_convolve_add", "across, onto the grain so far", 1e-6f, 1e-5f, false},
        {"grain_mirror", "prints", 1e-6f, 1e-6f, true},
        {"grain_even_mean", "prints", 1e-6f, 1e-6f, true},
        {"grain_restore_mean", "broken and dark means", 1e-6f, 1e-6f, false}, // RGBA32F only
    };
    for (const Row &r : rows) {
        QTest::addRow("%s, %s", r.kernel, r.variant)
            << QString(r.kernel) << f32 << QString(r.variant) << r.abs << r.rel;
        if (r.half)
            QTest::addRow("%s, %s, RGBA16F", r.kernel, r.variant)
                << QString(r.kernel) << f16 << QString(r.variant) << r.abs << r.rel + 1e-3f;
    }
}

void TestParityGrain::agrees()
{
    QFETCH(QString, kernel);
    QFETCH(int, format);
    QFETCH(QString, variant);
    QFETCH(float, absTolerance);
    QFETCH(float, relTolerance);
    check(build(kernel.toUtf8(), PixelFormat(format), variant), absTolerance, relTolerance);
}

QTEST_MAIN(TestParityGrain)
#include "tst_parity_grain.moc"
