// The negative's kernels (exposure, log exposure, development, DIR couplers,
// scatter and halation mixes): each C++ body against its GLSL file on the
// same inputs, with the shipped pack's default film for the uniform blocks
// and tables. One row per thing a kernel branches on, in both storage formats
// where the kernel has a half-float build, at a size that is not a multiple
// of the 16 x 16 work group, with broken pixels where the kernel guards them.
// The C++ side runs at every vector width it is built for that this processor
// runs, and in 1, 3 and 7 row bands, which must give the same bits.
//
// Tolerances (absolute + relative to the device's value), per kernel:
// - plain arithmetic (mixes, couplers, curve lookups): 1e-5 + 1e-5; the
//   device may fuse a multiply and an add where the C++ rounds twice, and a
//   curve lookup's position can move by one rounding;
// - transcendental functions (log2, pow, exp2 of the exposure, the tcLut's
//   bicubic weights divided out): 1e-5 + 2e-5, the device's approximations;
// - half-float outputs: + 1e-3 relative, one half step when the two float
//   results fall either side of a rounding boundary.
#include "PackParity.h"
#include "film/BuildFilmSetup.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/blocks/PassBlocks.h"

#include <QtTest>

namespace {

using compute::PixelFormat;
using parity::floatsOf;
using parity::kInf;
using parity::kNaN;

using parity::kOddSize;

// Values in [low, high) with alpha 1, and the broken values a kernel may
// meet in the first pixels: NaN, infinity, a negative and zero.
std::vector<float> negativeValues(unsigned seed, float low, float high, bool broken)
{
    return parity::values(kOddSize, seed, low, high,
                          broken ? std::vector<parity::Rgb>{{kNaN, 0.2f, 0.2f},
                                                            {kInf, 0.2f, 0.2f},
                                                            {-0.3f, -0.2f, -0.1f},
                                                            {0, 0, 0}}
                                 : std::vector<parity::Rgb>{});
}

// A linear scene for the exposure kernels: sky above a dark block (the
// polariser's halo), a grey ramp, saturated patches and broken pixels.
std::vector<float> scene(bool broken)
{
    std::vector<float> v = negativeValues(3, 0.9f, 1.1f, false);
    for (int y = 0; y < kOddSize.height(); ++y)
        for (int x = 0; x < kOddSize.width(); ++x) {
            float *p = &v[(std::size_t(y) * std::size_t(kOddSize.width()) + std::size_t(x)) * 4];
            const float j = p[0];
            if (y < 9) {
                p[0] = 0.08f * j, p[1] = 0.16f * j, p[2] = 0.42f * j;
            } else if (x > 10 && x < 24) {
                p[0] = p[1] = p[2] = 0.02f * j;
            } else if (x < 10) {
                p[0] = p[1] = p[2] = 0.01f + 0.08f * float(y - 9);
            } else {
                p[0] = (x % 3 == 0) ? 0.7f : 0.05f, p[1] = (x % 3 == 1) ? 0.6f : 0.04f;
                p[2] = (x % 3 == 2) ? 0.5f : 0.03f;
            }
        }
    if (broken) {
        const float bad[4][3] = {{kNaN, 0.2f, 0.2f}, {kInf, 0.2f, 0.2f}, {-0.3f, -0.2f, -0.1f}, {0, 0, 0}};
        for (std::size_t p = 0; p < 4; ++p)
            std::copy_n(bad[p], 3,
                        v.begin() + std::ptrdiff_t((3 * std::size_t(kOddSize.width()) + 3 + p) * 4));
    }
    // Colours outside the working gamut: chromaticities at the tcLut's edges.
    const float outside[4][3] = {
        {0.6f, -0.05f, -0.02f}, {-0.02f, 0.01f, 0.9f}, {0.001f, 0.5f, -0.1f}, {0.3f, -0.1f, 0.4f}};
    for (std::size_t p = 0; p < 4; ++p)
        std::copy_n(outside[p], 3,
                    v.begin() + std::ptrdiff_t((5 * std::size_t(kOddSize.width()) + 30 + p) * 4));
    return v;
}

// A table as an RGBA float picture (three channels per texel in the table).
parity::Picture tablePicture(const GpuTable &t)
{
    parity::Picture p{PixelFormat::RGBA32F, QSize(int(t.width), int(t.height)), {}};
    p.rgba.assign(std::size_t(t.width) * t.height * 4, 1.0f);
    for (std::size_t i = 0; i < std::size_t(t.width) * t.height; ++i)
        std::copy_n(t.data.begin() + std::ptrdiff_t(i * 3), 3, p.rgba.begin() + std::ptrdiff_t(i * 4));
    return p;
}

// An oval, an inverted oval, a linear gradient and two degenerate ones, in
// pixels of the test picture.
std::vector<float4> gradientTable()
{
    return {
        {18, 10, 30, 10}, {18, 16, 0, 0}, {1.5f, 1, 0.6f, 0}, // oval
        {8, 8, 14, 8},    {8, 12, 0, 0},  {-1, 1, 0.3f, 1},   // inverted oval
        {0, 0, 0, 21},    {0, 0, 0, 0},   {-2, 0, 0, 0},      // linear, top to bottom
        {5, 5, 9, 5},     {13, 5, 0, 0},  {3, 1, 0.5f, 0},    // oval with collinear axes
        {7, 7, 7, 7},     {0, 0, 0, 0},   {3, 0, 0, 0},       // linear with one point
    };
}

parity::Binding floats(int slot, const std::vector<float> &table)
{
    return parity::storage(slot, table.data(), table.size() * sizeof(float));
}

} // namespace

class TestParityNegative : public QObject, parity::PackFixture {
    Q_OBJECT
    FilmSetup film;

    parity::Picture picture(PixelFormat format, std::vector<float> rgba) const
    {
        return {format, kOddSize, std::move(rgba)};
    }
    parity::Binding output(int slot, PixelFormat format) const
    {
        return parity::blankOutput(slot, format, kOddSize);
    }
    parity::Case build(const QByteArray &kernel, PixelFormat f, const QString &variant) const;

private slots:
    void initTestCase()
    {
        open();
        film = buildFilmSetup(*pack, Recipe{}, 0, kOddSize.width(), kOddSize.height()).setup;
        QVERIFY(film.tcLut.width >= 2 && film.densityCurves.data.size() >= 768);
        QVERIFY(!film.developedCurves.data.empty());
    }
    void cleanupTestCase() { close(); }

    void agrees_data();
    void agrees();
};

parity::Case TestParityNegative::build(const QByteArray &kernel, PixelFormat f, const QString &variant) const
{
    parity::Case c;
    c.dispatch = kOddSize;
    c.kernel = kernel.constData();
    const auto in = [&](std::vector<float> rgba) { return picture(f, std::move(rgba)); };

    if (kernel == "film_expose" || kernel == "digital_expose") {
        const bool filmRoad = kernel == "film_expose";
        FilmUniforms block = film.film;
        std::vector<float4> gradients(3);
        if (variant == "gain") {
            block.scale.x = 1.7f;
        } else if (variant == "polariser and halo" || variant == "polariser and halo, wide") {
            block.scale = {1.2f, 0.8f, 0.7f, 0};
        } else if (variant == "polariser") {
            block.scale = {0.9f, 0.6f, 0.0f, 0};
        } else if (variant == "gradients") {
            gradients = gradientTable();
            block.counts.z = 5;
        } else if (variant == "black and white") {
            block.counts.y = 1;
            block.scale.y = 0.3f;
        }
        // The film road's polariser takes broken pixels as they come (the
        // device's NaN handling inside its smoothsteps is its own), so it
        // sees none; the digital road zeroes them first.
        const bool broken = !filmRoad || block.scale.y <= 0.0f;
        const int base = filmRoad ? 3 : 2;
        c.bindings = {parity::sampled(0, in(scene(broken))), output(1, f), parity::uniform(base, block),
                      parity::storage(base + 1, gradients.data(), gradients.size() * sizeof(float4))};
        // Rows longer than the halo's chunks: the scene eight times across.
        if (variant.endsWith(", wide")) {
            const std::vector<float> one = scene(broken);
            const QSize size(kOddSize.width() * 8, kOddSize.height());
            std::vector<float> rows;
            for (int y = 0; y < kOddSize.height(); ++y)
                for (int copy = 0; copy < 8; ++copy)
                    rows.insert(rows.end(), one.begin() + std::ptrdiff_t(y * kOddSize.width() * 4),
                                one.begin() + std::ptrdiff_t((y + 1) * kOddSize.width() * 4));
            c.dispatch = size;
            c.bindings[0] = parity::sampled(0, parity::Picture{f, size, std::move(rows)});
            c.bindings[1] = parity::blankOutput(1, f, size);
        }
        if (filmRoad)
            c.bindings.push_back(parity::sampled(2, tablePicture(film.tcLut)));
        c.outputs = {1};
    } else if (kernel == "film_log") {
        std::vector<float> e = negativeValues(5, -0.1f, 30.0f, true);
        e[16] = 1e6f, e[20] = 1e-12f, e[21] = 0.01f;
        c.bindings = {parity::sampled(0, in(e)), output(1, f)};
        c.outputs = {1};
    } else if (kernel == "film_develop") {
        // Log exposures from before the curves' first sample to past their last.
        std::vector<float> curves = film.densityCurves.data;
        if (variant == "short table")
            curves.resize(30);
        const float first = film.develop.axis.x;
        const float last = first + 256.0f * film.develop.axis.y;
        c.bindings = {parity::sampled(0, in(negativeValues(7, first - 0.5f, last + 0.5f, true))),
                      output(1, f), floats(2, curves), parity::uniform(3, film.develop)};
        c.outputs = {1};
    } else if (kernel == "couplers_amount") {
        DevelopUniforms develop = film.develop;
        develop.couplers.y = variant == "positive stock" ? 1.0f : 0.0f;
        c.bindings = {parity::sampled(0, in(negativeValues(9, -0.1f, 3.0f, false))), output(1, f),
                      parity::uniform(2, film.couplers), parity::uniform(3, develop)};
        c.outputs = {1};
    } else if (kernel == "film_develop_couplers") {
        DevelopUniforms develop = film.develop;
        std::vector<float> edge = film.edgeScale.data;
        if (variant == "part of the diffusion kept") {
            develop.axis.z = 0, develop.axis.w = 0.6f;
        } else if (variant == "edge scale") {
            // An edge table over the fine curves' range, in place of the one entry of a stock without it.
            develop.axis.z = 1, develop.axis.w = 0.9f;
            edge.resize(4081 * 3);
            for (std::size_t i = 0; i < edge.size(); ++i)
                edge[i] = 0.4f + 0.6f * float(i % 97) / 96.0f;
        } else {
            develop.axis.z = 0, develop.axis.w = 1;
        }
        const float first = develop.axis.x;
        const float last = first + 256.0f * develop.axis.y;
        c.bindings = {parity::sampled(0, in(negativeValues(11, first - 0.5f, last + 0.5f, true))),
                      parity::sampled(1, in(negativeValues(12, -0.2f, 0.4f, false))),
                      output(2, f),
                      parity::sampled(3, in(negativeValues(13, -0.3f, 0.5f, false))),
                      floats(4, film.developedCurves.data),
                      parity::uniform(5, develop),
                      floats(6, edge)};
        c.outputs = {2};
    } else if (kernel == "scatter_mix") {
        const auto &w = film.halation.scatterTailWeight;
        const ScatterBlock block{{w[0], w[1], w[2], 0}, {variant == "full" ? 1.0f : 0.6f, 0, 0, 0}};
        c.bindings = {parity::sampled(0, in(negativeValues(14, 0, 4, false))),
                      parity::sampled(1, in(negativeValues(15, 0, 4, false))),
                      parity::sampled(2, in(negativeValues(16, 0, 4, false))), output(3, f),
                      parity::uniform(4, block)};
        c.outputs = {3};
    } else if (kernel == "accumulate_scaled") {
        const AccumulateBlock block{{0.3f, 0, 0, 0}, {variant == "first ring" ? 1 : 0, 0, 0, 0}};
        c.bindings = {parity::sampled(0, in(negativeValues(17, 0, 2, false))),
                      parity::image(1, in(negativeValues(18, 0, 3, false))), parity::uniform(2, block)};
        c.outputs = {1};
    } else if (kernel == "halation_add") {
        const auto &s = film.halation.halationStrength;
        const HalationBlock block{{s[0], s[1], s[2], 0}, {variant == "renormalised" ? 1 : 0, 0, 0, 0}};
        c.bindings = {parity::sampled(0, in(negativeValues(19, 0, 3, false))),
                      parity::sampled(1, in(negativeValues(20, 0, 3, false))), output(2, f),
                      parity::uniform(3, block)};
        c.outputs = {2};
    }
    return c;
}

void TestParityNegative::agrees_data()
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
        // Transcendentals and the bicubic lookup's division by its weights.
        {"film_expose", "default film", 1e-5f, 2e-5f, true},
        {"film_expose", "gain", 1e-5f, 2e-5f, false},
        {"film_expose", "polariser and halo", 1e-5f, 2e-5f, true},
        {"film_expose", "polariser", 1e-5f, 2e-5f, false},
        {"film_expose", "polariser and halo, wide", 1e-5f, 2e-5f, false},
        {"film_expose", "gradients", 1e-5f, 2e-5f, true},
        {"film_expose", "black and white", 1e-5f, 2e-5f, false},
        {"digital_expose", "default film", 1e-5f, 2e-5f, true},
        {"digital_expose", "polariser and halo", 1e-5f, 2e-5f, true},
        {"digital_expose", "polariser", 1e-5f, 2e-5f, false},
        {"digital_expose", "gradients", 1e-5f, 2e-5f, true},
        // log2 on the device is an approximation.
        {"film_log", "exposures", 1e-5f, 2e-5f, true},
        // Curve lookups: a position that moves by one rounding.
        {"film_develop", "stock curves", 1e-5f, 1e-5f, true},
        {"film_develop", "short table", 1e-5f, 1e-5f, false},
        {"couplers_amount", "negative stock", 1e-5f, 1e-5f, true},
        {"couplers_amount", "positive stock", 1e-5f, 1e-5f, false},
        {"film_develop_couplers", "diffused correction as it is", 1e-5f, 1e-5f, true},
        {"film_develop_couplers", "part of the diffusion kept", 1e-5f, 1e-5f, false},
        {"film_develop_couplers", "edge scale", 1e-5f, 1e-5f, true},
        // Mixes: fused or separate multiply-adds.
        {"scatter_mix", "amount 0.6", 1e-5f, 1e-5f, true},
        {"scatter_mix", "full", 1e-5f, 1e-5f, false},
        {"accumulate_scaled", "first ring", 1e-5f, 1e-5f, true},
        {"accumulate_scaled", "later ring", 1e-5f, 1e-5f, true},
        {"halation_add", "renormalised", 1e-5f, 1e-5f, true},
        {"halation_add", "added", 1e-5f, 1e-5f, false},
    };
    for (const Row &r : rows) {
        QTest::addRow("%s, %s", r.kernel, r.variant)
            << QString(r.kernel) << f32 << QString(r.variant) << r.abs << r.rel;
        if (r.half)
            QTest::addRow("%s, %s, RGBA16F", r.kernel, r.variant)
                << QString(r.kernel) << f16 << QString(r.variant) << r.abs << r.rel + 1e-3f;
    }
}

void TestParityNegative::agrees()
{
    QFETCH(QString, kernel);
    QFETCH(int, format);
    QFETCH(QString, variant);
    QFETCH(float, absTolerance);
    QFETCH(float, relTolerance);
    check(build(kernel.toUtf8(), PixelFormat(format), variant), absTolerance, relTolerance);
}

QTEST_MAIN(TestParityNegative)
#include "tst_parity_negative.moc"
