// The grain kernels on the device against CPU references written from their
// definitions: the noise layer (hash, Selwyn lookup, tone factor, monochrome,
// tile origin), the separable blur, and the grain-mean restore kernels.
#include "GraphHarness.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/GrainBlocks.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

namespace {

// ---- CPU reference of film_grain_layer -------------------------------------------

std::uint32_t hashCombine(std::uint32_t a, std::uint32_t b)
{
    // Unsigned arithmetic wraps modulo 2^32, which the mixing relies on. The constants and the
    // shift order have to match the kernel exactly: one differing bit here ends in an unrelated
    // normal value, not in a small error that a tolerance would absorb.
    std::uint32_t h = a * 2654435769u + b + 2246822507u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return h;
}

// Advances the caller's state and turns its top 24 bits into a value from 0 up to but not
// including 1. A float holds 24 bits exactly, so the conversion never rounds up to 1; for example,
// state >> 8 equal to 8388608 gives 0.5.
float uniformOf(std::uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f);
}

// Box-Muller: two uniform draws become one normal value. The state comes in by value, so the
// caller's hash is left as it was.
float normalOf(std::uint32_t state)
{
    // A draw of 0 would make the logarithm infinite. With the floor at 1e-7 the largest magnitude
    // that can come out is about 5.68, the root of 2 * 16.118.
    const float u1 = std::max(uniformOf(state), 0.0000001f);
    // This has to be the second draw. Swapping the two gives values of the same distribution that
    // no longer match the device pixel for pixel.
    const float u2 = uniformOf(state);
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
}

// Grain for one pixel: a normal value from the hash times a sigma read from the table at the
// pixel's density. ids holds the seed, the monochrome flag, the layer and the sample count; the
// sample count must be at least 2, or the interpolation below starts at a negative index.
std::array<float, 3> grainAt(const std::vector<float> &clean, int width, int x, int y,
                             const GrainLayerBlock &b, const std::vector<float> &selwyn)
{
    const float *d = &clean[(std::size_t(y) * width + x) * 4];
    const int samples = int(b.ids.w);
    const std::uint32_t layer = b.ids.z;
    // The origin is added before hashing, so a tile hashes whole-picture coordinates: column 0 of
    // a tile with origin 17 gets the hash of column 17.
    const std::uint32_t pixelHash = hashCombine(std::uint32_t(x) + b.origin.x, std::uint32_t(y) + b.origin.y);
    const float top[3] = {b.tableTop.x, b.tableTop.y, b.tableTop.z};
    float position[3];
    // Density as a fraction of the channel's table top, for example 1.2 of 2.4 gives 0.5. Negative
    // densities read the table's start and densities above the top its end; the 0.0001 floor
    // avoids dividing by a zero top.
    for (int c = 0; c < 3; ++c)
        position[c] = std::clamp(std::max(d[c], 0.0f) / std::max(top[c], 0.0001f), 0.0f, 1.0f);
    float byTone = 1;
    // One factor shared by the three channels, taken from their mean position t. On a negative,
    // dark runs from 1 at t = 0.24 through 0 at 0.36 to -1 at 0.48; origin.z set turns the ramp
    // round, from -1 at 0.15 to 1 at 0.45. With scale.w = 0.6 the factor therefore lies between
    // about 0.66 and 1.52.
    if (b.scale.w != 0) {
        const float t = (position[0] + position[1] + position[2]) / 3;
        const float dark = b.origin.z != 0 ? (t - 0.3f) / 0.15f : (0.36f - t) / 0.12f;
        byTone = std::exp2(b.scale.w * std::clamp(dark, -1.0f, 1.0f));
    }
    std::array<float, 3> out{};
    float first = 0;
    for (int c = 0; c < 3; ++c) {
        const float xs = position[c] * float(samples - 1);
        // At position 1 with 5 samples xs is 4, so i is held at 3 and the fraction becomes 1,
        // which yields sample 4. Without the limit, at + 3 would read the next channel's first
        // sample, or past the end for the last channel.
        const int i = std::min(int(std::floor(xs)), samples - 2);
        // Table order is channel, then sample, then layer. With 5 samples, channel 1, sample 2 and
        // layer 2 this is (5 + 2) * 3 + 2 = 23, and 3 further on is the same layer at the next
        // sample.
        const std::size_t at = std::size_t(c * samples + i) * 3 + layer;
        const float s = selwyn[at] + (selwyn[at + 3] - selwyn[at]) * (xs - float(i));
        // With the noise test's block, scale.y / scale.x is 1.44 / 16 = 0.09, so a table value of
        // 0.5 gives sqrt(0.045) * 0.9, about 0.191. The max keeps a negative table value out of
        // the root.
        float sigma = std::sqrt(std::max(s, 0.0f) * b.scale.y / b.scale.x) * b.scale.z;
        if (b.scale.w != 0)
            sigma *= byTone;
        float value = first;
        // In monochrome mode channels 1 and 2 reuse the normal value of channel 0. Sigma is still
        // worked out per channel, so the three results share their sign and pattern but can differ
        // in size.
        if (c == 0 || b.ids.y == 0) {
            // Channel and layer are mixed into the seed with different multipliers, so that each
            // pairing of the two gets its own noise from the same pixel hash.
            value = normalOf(hashCombine(pixelHash, b.ids.x + std::uint32_t(c) * 7919u + layer * 104729u));
            if (c == 0)
                first = value;
        }
        out[std::size_t(c)] = value * sigma;
    }
    return out;
}

// Densities from below zero to above the table's top, in all three channels.
std::vector<float> negative(int width, int height, std::uint32_t seed)
{
    // A fixed seed makes the picture the same on each run with the same standard library. Alpha is
    // skipped by the loop below and stays 1.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> density(-0.2f, 3.2f);
    std::vector<float> pixels(std::size_t(width) * height * 4, 1.0f);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i % 4 != 3)
            pixels[i] = density(random);
    return pixels;
}

// Nine values per sample: three channels times three layers. The values jump about between 0.5 and
// 3.5 (entry 0 is 0.5, entry 1 is 1.7) instead of rising, so that an index mistake in channel,
// sample or layer shows up as a wrong sigma.
std::vector<float> selwynTable(int samples)
{
    std::vector<float> table(std::size_t(samples) * 9);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = 0.5f + float((i * 37) % 11) * 0.3f;
    return table;
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: a wanted 8 at 1e-6 may
// be off by 8e-6. A NaN from the device fails, because the comparison is then false.
bool near(float got, float want, float tolerance)
{
    return std::fabs(got - want) <= tolerance * std::max(1.0f, std::fabs(want));
}

} // namespace

// The device is made once in initTestCase and shared by the slots, while each kernel run builds
// its own GraphHarness on it. QtTest calls a slot's _data function first and then the slot once
// per row.
class GrainKernelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        failOnHazardWarnings();
        compute::prepare();
        rhi = compute::requireComputeRhi();
    }
    void cleanupTestCase() { rhi.reset(); }
    void noiseLayer_data();
    void noiseLayer();
    void tileReproducesWholePicture();
    void convolve_data();
    void convolve();
    void meanRestore();

private:
    std::vector<float> runLayer(const std::vector<float> &clean, QSize size, const GrainLayerBlock &block,
                                const std::vector<float> &selwyn, compute::PixelFormat format);
    compute::RhiPtr rhi;
};

// Uploads the inputs, dispatches one film_grain_layer and reads the result back as four floats per
// pixel, also for RGBA16F. The format chooses both the output texture and the kernel variant, so
// the two must be changed together.
std::vector<float> GrainKernelsTest::runLayer(const std::vector<float> &clean, QSize size,
                                              const GrainLayerBlock &block, const std::vector<float> &selwyn,
                                              compute::PixelFormat format)
{
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *src = graph.picture(clean, size, false);
    compute::Image *dst = graph.texture(format, size, true);
    compute::Buffer *table = graph.buffer(selwyn.data(), selwyn.size() * sizeof(float));
    graph.dispatch(compute::kernelFor("film_grain_layer", format).constData(),
                   {graph.sampled(0, src), compute::imageStore(1, dst),
                    graph.ubuf(2, graph.uniformsOf(block)), compute::bufferLoad(3, table)});
    return graph.runAndRead(dst);
}

// A tone of 0 leaves the tone factor out, so the rows cover both ways through that branch, the
// ramp turned round for positive stock, shared noise and the half-float variant.
void GrainKernelsTest::noiseLayer_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<bool>("monochrome");
    QTest::addColumn<float>("tone");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<bool>("half");
    QTest::newRow("colour, layer 0") << 0 << false << 0.0f << false << false;
    QTest::newRow("colour, layer 2, tone") << 2 << false << 0.6f << false << false;
    QTest::newRow("positive, tone") << 1 << false << -0.8f << true << false;
    QTest::newRow("monochrome") << 1 << true << 0.0f << false << false;
    QTest::newRow("half floats") << 0 << false << 0.3f << false << true;
}

void GrainKernelsTest::noiseLayer()
{
    QFETCH(int, layer);
    QFETCH(bool, monochrome);
    QFETCH(float, tone);
    QFETCH(bool, positive);
    QFETCH(bool, half);
    const QSize size(37, 21);
    const int samples = 5;
    const std::vector<float> clean = negative(size.width(), size.height(), 3);
    const std::vector<float> selwyn = selwynTable(samples);
    GrainLayerBlock block;
    // The tops differ per channel and lie below the highest test density of 3.2, so that the clamp
    // at the end of the table is reached in each channel.
    block.tableTop = {2.4f, 2.6f, 2.8f, 0};
    block.scale = {4.0f * 4.0f, 1.2f * 1.2f, 0.9f, tone};
    block.ids = {0xC0FFEEu, monochrome ? 1u : 0u, std::uint32_t(layer), std::uint32_t(samples)};
    block.origin = {0, 0, positive ? 1u : 0u, 0};
    const std::vector<float> out = runLayer(
        clean, size, block, selwyn, half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F);
    // Half floats carry 11 significant bits, which means rounding errors near 0.0005 for values
    // between 1 and 2; the wider tolerance leaves room for that.
    const float tolerance = half ? 2e-3f : 1e-4f;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const auto want = grainAt(clean, size.width(), x, y, block, selwyn);
            const float *got = &out[(std::size_t(y) * size.width() + x) * 4];
            for (int c = 0; c < 3; ++c)
                QVERIFY2(near(got[c], want[std::size_t(c)], tolerance),
                         qPrintable(QStringLiteral("%1,%2 c%3: %4 vs %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c)
                                        .arg(got[c])
                                        .arg(want[std::size_t(c)])));
            // The kernel has to write an alpha of 1, not a grain value.
            QCOMPARE(got[3], 1.0f);
        }
}

// A part rendered with its origin draws the same noise as the whole picture there.
void GrainKernelsTest::tileReproducesWholePicture()
{
    const QSize whole(32, 32);
    const std::vector<float> clean = negative(whole.width(), whole.height(), 5);
    const std::vector<float> selwyn = selwynTable(3);
    GrainLayerBlock block;
    block.tableTop = {3, 3, 3, 0};
    block.scale = {25, 1, 1, 0};
    block.ids = {12345u, 0, 1, 3};
    const std::vector<float> all = runLayer(clean, whole, block, selwyn, compute::PixelFormat::RGBA32F);

    const QSize part(12, 10);
    // The part covers columns 17 to 28 and rows 9 to 18, inside the 32 by 32 picture. The two
    // offsets differ so that exchanging x and y would be noticed.
    const int ox = 17, oy = 9;
    std::vector<float> partClean(std::size_t(part.width()) * part.height() * 4);
    // Copied row by row, because the rows of the two pictures have different lengths.
    for (int y = 0; y < part.height(); ++y)
        std::copy_n(&clean[(std::size_t(y + oy) * whole.width() + ox) * 4], part.width() * 4,
                    &partClean[std::size_t(y) * part.width() * 4]);
    // Nothing but the origin changes between the two runs. Seed, layer, scale and table have to
    // stay the same for the noise to match.
    block.origin = {std::uint32_t(ox), std::uint32_t(oy), 0, 0};
    const std::vector<float> tile = runLayer(partClean, part, block, selwyn, compute::PixelFormat::RGBA32F);
    // Compares two device results, with no CPU reference. Tile pixel 0,0 is pixel 17,9 of the
    // whole, which starts at float (9 * 32 + 17) * 4 = 1220.
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            for (int c = 0; c < 4; ++c)
                QCOMPARE(tile[(std::size_t(y) * part.width() + x) * 4 + c],
                         all[(std::size_t(y + oy) * whole.width() + x + ox) * 4 + c]);
}

// Direction 0 blurs along x and 1 along y. The reset column matters to grain_convolve_add alone: 1
// adds the blur to the clean picture, 0 to what the target already holds.
void GrainKernelsTest::convolve_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("reset");
    QTest::addColumn<bool>("half");
    QTest::newRow("across") << "grain_convolve" << 0 << 0 << false;
    QTest::newRow("down") << "grain_convolve" << 1 << 0 << false;
    QTest::newRow("down, half floats") << "grain_convolve" << 1 << 0 << true;
    QTest::newRow("add to clean") << "grain_convolve_add" << 1 << 1 << false;
    QTest::newRow("add to itself") << "grain_convolve_add" << 0 << 0 << false;
}

void GrainKernelsTest::convolve()
{
    QFETCH(QString, kernel);
    QFETCH(int, direction);
    QFETCH(int, reset);
    QFETCH(bool, half);
    const QSize size(19, 13);
    const int R = 3;
    // Three different seeds, so that reading the wrong input cannot give the right answer.
    const std::vector<float> src = negative(size.width(), size.height(), 9);
    const std::vector<float> clean = negative(size.width(), size.height(), 10);
    const std::vector<float> before = negative(size.width(), size.height(), 11);
    // Different taps per channel; blue is a one-tap kernel padded with zeros.
    std::vector<float4> taps(2 * R + 1);
    // Red rises from 0.1 to 0.4 and green falls from 0.3 to 0.12, so taps applied in reverse order
    // would fail. They sum to 1.75 and 1.47, which also shows that the kernel must not normalise
    // them.
    for (int i = 0; i <= 2 * R; ++i)
        taps[std::size_t(i)] = {0.1f + 0.05f * float(i), 0.3f - 0.03f * float(i), i == R ? 1.0f : 0.0f, 0};
    ConvolveBlock block;
    block.params = {R, direction, reset, 0};
    const compute::PixelFormat format = half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *source = graph.picture(src, size, false);
    compute::Buffer *weights = graph.buffer(taps.data(), taps.size() * sizeof(float4));
    compute::Image *dst;
    // The two kernels number their bindings differently: the adding one has the clean picture at
    // 1, which moves the target, the weights and the block up by one.
    if (kernel == "grain_convolve") {
        dst = graph.texture(format, size, true);
        graph.dispatch(compute::kernelFor("grain_convolve", format).constData(),
                       {graph.sampled(0, source), compute::imageStore(1, dst),
                        compute::bufferLoad(2, weights), graph.ubuf(3, graph.uniformsOf(block))});
    } else {
        compute::Image *cleanTexture = graph.picture(clean, size, false);
        // The target starts with known contents and is bound for reading as well as writing, since
        // without reset the kernel adds to them.
        dst = graph.picture(before, size, true, format);
        graph.dispatch(compute::kernelFor("grain_convolve_add", format).constData(),
                       {graph.sampled(0, source), graph.sampled(1, cleanTexture), graph.image(2, dst),
                        compute::bufferLoad(3, weights), graph.ubuf(4, graph.uniformsOf(block))});
    }
    const std::vector<float> out = graph.runAndRead(dst);
    const float tolerance = half ? 3e-3f : 1e-5f;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const std::size_t at = (std::size_t(y) * size.width() + x) * 4;
            for (int c = 0; c < 3; ++c) {
                float want = 0;
                // Samples beyond an edge repeat the edge pixel. Across at x = 0, offsets -3 to 0
                // read column 0 four times, so that column weighs 0.1 + 0.15 + 0.2 + 0.25 = 0.7 in
                // red.
                for (int i = -R; i <= R; ++i) {
                    const int sx = std::clamp(x + (direction == 0 ? i : 0), 0, size.width() - 1);
                    const int sy = std::clamp(y + (direction == 0 ? 0 : i), 0, size.height() - 1);
                    const float4 &t = taps[std::size_t(i + R)];
                    const float w = c == 0 ? t.x : c == 1 ? t.y : t.z;
                    want += w * src[(std::size_t(sy) * size.width() + sx) * 4 + c];
                }
                if (kernel == "grain_convolve_add")
                    want += (reset ? clean : before)[at + c];
                QVERIFY2(near(out[at + c], want, tolerance), qPrintable(QStringLiteral("%1,%2 c%3: %4 vs %5")
                                                                            .arg(x)
                                                                            .arg(y)
                                                                            .arg(c)
                                                                            .arg(out[at + c])
                                                                            .arg(want)));
            }
            // The taps' fourth component is 0 and would blur alpha away, so the kernel has to set
            // alpha to 1 itself.
            QCOMPARE(out[at + 3], 1.0f);
        }
}

// Mirror, mean of two prints, and the restore gain kept within 0.25..4.
void GrainKernelsTest::meanRestore()
{
    // Four pixels in one row, each a separate case; the arrays below hold four floats per pixel in
    // that order.
    const QSize size(4, 1);
    const std::vector<float> clean = {1, 2, 3, 0, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 2, 2, 2, 0};
    const std::vector<float> grainy = {1.5f, 1, 3, 0, 0.5f, 0.7f, 0.1f, 0, 1, 1, 1, 0, 2, 2, 2, 0};
    // Print, blurred grainy mean, blurred grain-free mean.
    const std::vector<float> print = {1, 1, -1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1};
    const std::vector<float> grainyMean = {1, 1, 1, 1, 1, 0, 2, 1, 1, 1, 1, 1, 0.2f, 0.2f, 0.2f, 1};
    const std::vector<float> freeMean = {2, 10, 1, 1, 0.1f, 0.5f, -1, 1, 1, 1, 1, 1, 0.3f, 0.3f, 0.3f, 1};

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *c = graph.picture(clean, size, false);
    compute::Image *g = graph.picture(grainy, size, false);
    compute::Image *mirrored = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    compute::Image *mean = graph.texture(compute::PixelFormat::RGBA32F, size, true);
    compute::Image *p = graph.picture(print, size, true);
    compute::Image *gm = graph.picture(grainyMean, size, false);
    compute::Image *fm = graph.picture(freeMean, size, false);
    // The mirror is the grainy picture reflected about the clean one: clean 1 and grainy 1.5 give
    // 0.5, and the mean kernel gives 1.25. The third pixel, clean 0 and grainy 1, must come out as
    // -1, so the mirror may not be clamped at zero.
    graph.dispatch("grain_mirror",
                   {graph.sampled(0, c), graph.sampled(1, g), compute::imageStore(2, mirrored)});
    graph.dispatch("grain_even_mean",
                   {graph.sampled(0, c), graph.sampled(1, g), compute::imageStore(2, mean)});
    // Works in place: the print is bound as a read and write image, so p is both input and result.
    graph.dispatch("grain_restore_mean", {graph.image(0, p), graph.sampled(1, gm), graph.sampled(2, fm)});
    graph.trim();
    QByteArray a, b, r;
    // One run serves the three readbacks. The byte arrays are filled by it and can be decoded only
    // afterwards.
    graph.run({{mirrored, &a}, {mean, &b}, {p, &r}});
    const std::vector<float> m = compute::Graph::readFloats(a, mirrored);
    const std::vector<float> e = compute::Graph::readFloats(b, mean);
    const std::vector<float> restored = compute::Graph::readFloats(r, p);
    // Alpha is left out for the mirror and the mean. The restored print is compared with its alpha
    // further down.
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (i % 4 == 3)
            continue;
        QCOMPARE(m[i], 2 * clean[i] - grainy[i]);
        QCOMPARE(e[i], (clean[i] + grainy[i]) / 2);
    }
    // Gains: 2, 4 (10 clamped), 1 on a negative print value kept at 0; 0.25 (0.1 / 1,
    // at least 0.25), 4 (0.5 / 1e-6 clamped), 0.25 (negative mean); 1; 1.5.
    const std::vector<float> want = {2, 4, 0, 1, 0.5f, 8, 0.5f, 1, 1, 1, 1, 1, 0.75f, 0.75f, 0.75f, 1};
    for (std::size_t i = 0; i < want.size(); ++i)
        QVERIFY2(near(restored[i], want[i], 1e-6f), qPrintable(QString::number(i)));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it;
// without that the class has no meta-object code to link against.
QTEST_MAIN(GrainKernelsTest)
#include "tst_grainkernels.moc"
