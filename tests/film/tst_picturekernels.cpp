// The geometry, histogram, display and tone-drag kernels on the device
// against CPU references written here from their definitions.
#include "GraphHarness.h"
#include "film/FilmSetup.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// The film setup's records of the Shape and Encode blocks.
using ShapeBlock = Shape;
using EncodeBlock = Encode;

// Fills all four channels, alpha included, from a linear congruential generator, so one seed gives
// the same picture on every run. The top 24 bits of the state become a fraction from 0 to 1, which
// is then stretched to about -0.05 to 1.15. The values just below 0 and above 1 exercise the
// clamps in the kernels and in the references.
std::vector<float> testPicture(QSize size, quint32 seed)
{
    std::vector<float> pixels(std::size_t(size.width() * size.height() * 4));
    quint32 state = seed;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = float(state >> 8) / float(1 << 24) * 1.2f - 0.05f;
    }
    return pixels;
}

// Read-only view of an RGBA float picture. It holds a reference to the vector, so the vector must
// outlive it. Reads outside the picture return the nearest edge pixel, which the cubic filter
// relies on at the borders.
struct Picture {
    const std::vector<float> &pixels;
    QSize size;
    float at(int x, int y, int c) const
    {
        x = std::clamp(x, 0, size.width() - 1);
        y = std::clamp(y, 0, size.height() - 1);
        return pixels[std::size_t((y * size.width() + x) * 4 + c)];
    }
};

// ---- References -------------------------------------------------------------------

std::array<float, 4> catmullRom(float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return {0.5f * (-t3 + 2 * t2 - t), 0.5f * (3 * t3 - 5 * t2 + 2), 0.5f * (-3 * t3 + 4 * t2 + t),
            0.5f * (t3 - t2)};
}

// Maps the centre of an output pixel back into the source, filters 4 x 4 texels there and limits
// the result to the range of the four nearest ones. Source alpha is not read; the output alpha is
// 1.
std::array<float, 4> geometryReference(const Picture &src, const ShapeBlock &shape, int gx, int gy)
{
    const float ox = float(gx) + 0.5f, oy = float(gy) + 0.5f;
    // The columns are stored one after the other, so x and y belong to the output's x axis, z and
    // w to its y axis. Taking off 0.5 turns a position into texel indices, where whole numbers are
    // texel centres. In the enlarged row, output pixel 0,0 gives px = 0.25 + 0.3071 - 0.5 = 0.0571
    // and py = 0.275 - 0.6933 - 0.5 = -0.9183.
    float px = shape.columns.x * ox + shape.columns.z * oy + shape.offsetSize.x - 0.5f;
    float py = shape.columns.y * ox + shape.columns.w * oy + shape.offsetSize.y - 0.5f;
    // A position within 0.001 of a texel centre on both axes snaps to it. Without this, rounding
    // could put floor() one texel too low and leave tiny weights on the neighbours, and an
    // unscaled picture would no longer be an exact copy.
    if (std::abs(px - std::floor(px + 0.5f)) <= 0.001f && std::abs(py - std::floor(py + 0.5f)) <= 0.001f) {
        px = std::floor(px + 0.5f);
        py = std::floor(py + 0.5f);
    }
    // Flooring, not truncating, keeps the fraction in 0 to 1 for negative positions too: -0.9183
    // gives texel -1 and fraction 0.0817. Picture::at then repeats the edge for the index -1.
    const float fx = std::floor(px), fy = std::floor(py);
    const auto wx = catmullRom(px - fx), wy = catmullRom(py - fy);
    const int bx = int(fx), by = int(fy);
    std::array<float, 4> out{0, 0, 0, 1};
    for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                sum += wy[std::size_t(j)] * wx[std::size_t(i)] * src.at(bx + i - 1, by + j - 1, c);
        // The outer cubic weights are negative, so the sum can overshoot next to a hard edge.
        // Clamping to the smallest and largest of the four surrounding texels removes that
        // ringing, separately in each channel.
        const float n[4] = {src.at(bx, by, c), src.at(bx + 1, by, c), src.at(bx, by + 1, c),
                            src.at(bx + 1, by + 1, c)};
        out[std::size_t(c)] = std::clamp(sum, *std::min_element(n, n + 4), *std::max_element(n, n + 4));
    }
    return out;
}

// Mode 2 is a plain power curve, mode 1 the sRGB curve, and other modes leave the value as it is.
// Callers raise negative values to 0 first, because pow() of a negative number with a fractional
// exponent is NaN.
float pictureEncodeAs(int mode, float v)
{
    return mode == 2 ? std::pow(v, 0.55531454f) : mode == 1 ? srgbEncode(v) : v;
}

// How far the pixel centre lies inside the shape (negative outside).
float insideShape(const EncodeBlock &e, int gx, int gy)
{
    // Here the position stays in continuous coordinates, without the half-texel shift of
    // geometryReference. The result is the least of the distances to the four edges of the
    // rectangle from 0,0 to offsetSize.z,w, measured after the mapping; exactly 0 means on the
    // edge.
    const float ox = float(gx) + 0.5f, oy = float(gy) + 0.5f;
    const float sx = e.columns.x * ox + e.columns.z * oy + e.offsetSize.x;
    const float sy = e.columns.y * ox + e.columns.w * oy + e.offsetSize.y;
    return std::min(std::min(sx, sy), std::min(e.offsetSize.z - sx, e.offsetSize.w - sy));
}

// Returns 256 bins for red, then 256 for green, then 256 for blue.
std::vector<quint32> histogramReference(const Picture &src, const EncodeBlock &e)
{
    std::vector<quint32> bins(768, 0);
    // Only mode 2 has its own curve here. Mode 0, which the display leaves unencoded, is counted
    // with the sRGB curve.
    const int mode = e.modes.x == 2 ? 2 : 1;
    for (int y = 0; y < src.size.height(); ++y) {
        for (int x = 0; x < src.size.width(); ++x) {
            // The mask is all or nothing, with no partial coverage as in displayReference. A pixel
            // whose centre lies right on the edge gives 0 and is counted.
            if (e.modes.y == 1 && insideShape(e, x, y) < 0)
                continue;
            for (int c = 0; c < 3; ++c) {
                const float v =
                    std::clamp(pictureEncodeAs(mode, std::max(src.at(x, y, c), 0.0f)), 0.0f, 1.0f);
                // Rounds to the nearest level: 0.5 gives 127.5 + 0.5, so bin 128. The clamp before
                // it keeps the index within the channel's own 256 bins.
                ++bins[std::size_t(256 * c + int(std::floor(v * 255 + 0.5f)))];
            }
        }
    }
    return bins;
}

// Integer hash of pixel position and salt, relying on unsigned wraparound. The low 16 bits become
// a number from 0 to 1, both ends included. It has to agree with the kernel bit for bit, since
// other noise would move far more levels than the display test lets differ.
float ditherHash(quint32 px, quint32 py, quint32 salt)
{
    quint32 h = px * 1664525u + py * 22695477u + salt * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    h ^= h >> 16;
    return float(h & 65535u) / 65535.0f;
}

// Order matters: encode, clamp, multiply by alpha, dither, then round to 8 bits. Alpha itself is
// not dithered.
std::array<int, 4> displayReference(const Picture &src, const EncodeBlock &e, int x, int y)
{
    float rgba[4];
    float alpha = 1;
    // Coverage ramps over one unit across the edge: 0.5 or more inside gives 1, on the edge 0.5,
    // and 0.5 or more outside gives 0.
    if (e.modes.y == 1)
        alpha = std::clamp(insideShape(e, x, y) + 0.5f, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c)
        rgba[c] = std::clamp(pictureEncodeAs(e.modes.x, std::max(src.at(x, y, c), 0.0f)), 0.0f, 1.0f) * alpha;
    rgba[3] = alpha;
    if (e.modes.z == 1) {
        for (int c = 0; c < 3; ++c) {
            // Each channel takes two salts of its own (1 and 2, 3 and 4, 5 and 6), so the noise
            // differs between channels. The sum of two even random numbers less 1 has a triangular
            // spread from -1 to 1, which is at most one 8-bit level after the division by 255.
            const quint32 salt = quint32(2 * c + 1);
            const float n =
                ditherHash(quint32(x), quint32(y), salt) + ditherHash(quint32(x), quint32(y), salt + 1) - 1;
            rgba[c] = std::clamp(rgba[c] + n / 255, 0.0f, 1.0f);
        }
    }
    std::array<int, 4> out;
    for (int c = 0; c < 4; ++c)
        out[std::size_t(c)] = int(std::floor(rgba[c] * 255 + 0.5f));
    return out;
}

// Blends the grid's four values per cell at the pixel's place, turns them into a change in powers
// of two and scales the base colour by it. The base alpha passes through.
std::array<float, 4> dragReference(const Picture &base, const Picture &aux, const Picture &grid, float amount,
                                   int x, int y)
{
    // Puts the pixel centre on a scale where whole numbers are cell centres, and holds it there
    // beyond the outer centres. With 27 pixels and 3 cells, pixel 0 gives -0.44, clamped to 0;
    // pixel 13 gives exactly 1; pixel 26 gives 2.44, clamped to 2.
    auto axis = [](int pixel, int cells, int pixels, int &i, int &i1, float &f) {
        const float v =
            std::clamp((float(pixel) + 0.5f) * float(cells) / float(pixels) - 0.5f, 0.0f, float(cells - 1));
        // The lower cell stops at the second to last, so the far end is reached with fraction 1
        // rather than a cell past the grid: v = 2 of 3 cells gives i = 1, f = 1, i1 = 2. With a
        // single cell, i and i1 are both 0 and f is 0.
        i = std::min(int(v), std::max(0, cells - 2));
        f = cells > 1 ? v - float(i) : 0;
        i1 = std::min(i + 1, cells - 1);
    };
    int i, i1, j, j1;
    float fx, fy;
    axis(x, grid.size.width(), base.size.width(), i, i1, fx);
    axis(y, grid.size.height(), base.size.height(), j, j1, fy);
    float cell[4];
    for (int k = 0; k < 4; ++k) {
        const float top = grid.at(i, j, k) + (grid.at(i1, j, k) - grid.at(i, j, k)) * fx;
        const float bottom = grid.at(i, j1, k) + (grid.at(i1, j1, k) - grid.at(i, j1, k)) * fx;
        cell[k] = top + (bottom - top) * fy;
    }
    // The interpolated cell holds slope, offset, lowest and highest change. The lowest must not
    // exceed the highest, as std::clamp requires.
    const float change = std::clamp(cell[0] * (aux.at(x, y, 0) + amount) + cell[1], cell[2], cell[3]);
    // A negative second aux channel marks a pixel without gain, which keeps its base colour
    // through the factor 1. Otherwise the gain is limited to 0.05 to 20.
    const float f =
        aux.at(x, y, 1) >= 0 ? std::clamp(std::exp2(change) * aux.at(x, y, 1), 0.05f, 20.0f) : 1.0f;
    return {base.at(x, y, 0) * f, base.at(x, y, 1) * f, base.at(x, y, 2) * f, base.at(x, y, 3)};
}

// The tolerance is absolute for expected values up to 1 in size and relative above that. QCOMPARE
// and QFAIL return only from this helper, so the calling test carries on after a failure recorded
// here.
void compareFloats(const std::vector<float> &out, QSize size,
                   const std::function<std::array<float, 4>(int, int)> &reference, float tolerance)
{
    QCOMPARE(out.size(), std::size_t(size.width() * size.height() * 4));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const auto want = reference(x, y);
            for (int c = 0; c < 4; ++c) {
                const float got = out[std::size_t((y * size.width() + x) * 4 + c)];
                // Written as a negated "within tolerance", so that a NaN from the device fails; a
                // plain "greater than" would let it pass.
                if (!(std::abs(got - want[std::size_t(c)]) <=
                      tolerance * std::max(1.0f, std::abs(want[std::size_t(c)]))))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, expected %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(c)
                                         .arg(got)
                                         .arg(want[std::size_t(c)])));
            }
        }
    }
}

} // namespace

class PictureKernelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    void init() { failOnHazardWarnings(); }
    void geometryMatchesReference_data();
    void geometryMatchesReference();
    void histogramMatchesReference_data();
    void histogramMatchesReference();
    void displayMatchesReference_data();
    void displayMatchesReference();
    void displayWorkedNumbers();
    void dragMatchesReference_data();
    void dragMatchesReference();

private:
    // One device serves all tests. It is made in initTestCase, lent to each test's GraphHarness as
    // a plain pointer and released in cleanupTestCase, when those local harnesses are gone.
    compute::RhiPtr rhi;
};

void PictureKernelsTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

void PictureKernelsTest::geometryMatchesReference_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QVector<float>>("mapping"); // columns, then offset
    QTest::addColumn<bool>("half");
    // Positions landing exactly between two texels are avoided: there the
    // choice of the four nearest texels hangs on the last bit of the position.
    QTest::newRow("identity") << QSize(21, 17) << QSize(21, 17) << QVector<float>{1, 0, 0, 1, 0, 0} << false;
    // Steps of 0.5 and 0.55 source texels per output pixel enlarge the picture; the odd offsets
    // keep positions off the texel centres. The first output row lies above the source and so
    // reads repeated edge texels.
    QTest::newRow("enlarged and shifted")
        << QSize(21, 17) << QSize(40, 30) << QVector<float>{0.5f, 0, 0, 0.55f, 0.3071f, -0.6933f} << false;
    QTest::newRow("turned and shrunk") << QSize(21, 17) << QSize(13, 9)
                                       << QVector<float>{0.9f, 0.4f, -0.5f, 1.1f, 4.2137f, 0.1173f} << false;
    QTest::newRow("RGBA16F output") << QSize(21, 17) << QSize(19, 23)
                                    << QVector<float>{0.7f, 0.1f, -0.2f, 0.8f, 1.5119f, 0.4877f} << true;
}

void PictureKernelsTest::geometryMatchesReference()
{
    QFETCH(QSize, source);
    QFETCH(QSize, output);
    QFETCH(QVector<float>, mapping);
    QFETCH(bool, half);
    const std::vector<float> pixels = testPicture(source, 7);
    ShapeBlock shape;
    shape.columns = {mapping[0], mapping[1], mapping[2], mapping[3]};
    // geometryReference reads only the offset in x and y; z and w carry the output size to the
    // kernel's uniforms.
    shape.offsetSize = {mapping[4], mapping[5], float(output.width()), float(output.height())};
    const compute::PixelFormat format = half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;

    GraphHarness graph(rhi.get());
    graph.size = output;
    graph.reset();
    compute::Image *src = graph.picture(pixels, source, false);
    compute::Image *dst = graph.texture(format, output, true);
    graph.dispatch(
        compute::kernelFor("apply_geometry", format).constData(),
        {graph.sampled(0, src), compute::imageStore(1, dst), graph.ubuf(2, graph.uniformsOf(shape))});
    const std::vector<float> out = graph.runAndRead(dst);

    const Picture in{pixels, source};
    // This check hangs on the row's name: if the row is renamed here or in the data function, the
    // exact comparison is skipped silently. Alpha is expected to be 1 although the source alpha is
    // random.
    if (QByteArray(QTest::currentDataTag()) == "identity") {
        // Texel centres snap, the cubic weights are (0, 1, 0, 0): exact copy.
        for (std::size_t i = 0; i < out.size(); ++i)
            QCOMPARE(out[i], i % 4 == 3 ? 1.0f : pixels[i]);
    }
    // Half floats carry 11 significant bits, so rounding alone costs up to about 0.0005 near 1;
    // hence the wider tolerance for RGBA16F.
    compareFloats(
        out, output, [&](int x, int y) { return geometryReference(in, shape, x, y); }, half ? 2e-3f : 2e-5f);
}

void PictureKernelsTest::histogramMatchesReference_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("oneColour");
    // All 256 pixels are alike, so each channel must collect 256 in a single bin. That catches
    // lost counts when many pixels add to the same bin.
    QTest::newRow("16 x 16 of one colour") << QSize(16, 16) << 1 << false << true;
    QTest::newRow("ragged picture, sRGB") << QSize(37, 23) << 1 << false << false;
    QTest::newRow("ragged picture, gamma 1.8") << QSize(37, 23) << 2 << false << false;
    QTest::newRow("counted inside the shape") << QSize(37, 23) << 1 << true << false;
}

void PictureKernelsTest::histogramMatchesReference()
{
    QFETCH(QSize, size);
    QFETCH(int, encoding);
    QFETCH(bool, masked);
    QFETCH(bool, oneColour);
    std::vector<float> pixels = testPicture(size, 11);
    if (oneColour)
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            pixels[i] = 0.2f, pixels[i + 1] = 0.5f, pixels[i + 2] = 0.9f;
    EncodeBlock encode;
    // histogramReference uses only the first two modes: the encoding and whether to count inside
    // the shape only.
    encode.modes = {encoding, masked ? 1 : 0, 1, 0};
    encode.columns = {1, 0, 0, 1};
    // Across, centres from 3.5 to 27.5 count, the first lying exactly on the edge: 25 columns.
    // Down, centres from 2.5 to 20.5 count: 19 rows. That makes 475 pixels per channel.
    if (masked) // a shape that starts 3.5 pixels in and ends 9.25 pixels early
        encode.offsetSize = {-3.5f, -2.0f, float(size.width()) - 12.75f, float(size.height()) - 4.0f};

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *src = graph.picture(pixels, size, false);
    // 768 bins of 4 bytes each, the same layout that is copied into counts below.
    compute::Buffer *bins = graph.buffer(nullptr, 3072);
    graph.dispatch("histogram_rgb", {graph.sampled(0, src), compute::bufferLoadStore(1, bins),
                                     graph.ubuf(2, graph.uniformsOf(encode))});
    graph.trim();
    QByteArray readback;
    graph.run({}, 0, {{bins, &readback}});
    const QByteArray bytes = compute::Graph::readBytes(readback, 3072);
    std::vector<quint32> counts(768);
    std::memcpy(counts.data(), bytes.constData(), 3072);

    const std::vector<quint32> want = histogramReference(Picture{pixels, size}, encode);
    for (int i = 0; i < 768; ++i) {
        // A value right on a bin edge may fall either way on the device.
        if (counts[std::size_t(i)] != want[std::size_t(i)])
            QVERIFY2(std::abs(int(counts[std::size_t(i)]) - int(want[std::size_t(i)])) <= 1,
                     qPrintable(QStringLiteral("bin %1: %2, expected %3")
                                    .arg(i)
                                    .arg(counts[std::size_t(i)])
                                    .arg(want[std::size_t(i)])));
    }
    // A value that falls into the neighbouring bin leaves its channel's total unchanged, so the
    // totals must match exactly. This keeps the allowance of one per bin from hiding pixels that
    // were dropped or counted twice.
    for (int c = 0; c < 3; ++c) {
        quint64 total = 0;
        for (int i = 0; i < 256; ++i)
            total += counts[std::size_t(256 * c + i)];
        quint64 wantTotal = 0;
        for (int i = 0; i < 256; ++i)
            wantTotal += want[std::size_t(256 * c + i)];
        QCOMPARE(total, wantTotal);
    }
    // The largest bin can hold 256 only if every pixel landed in it.
    if (oneColour)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(*std::max_element(counts.begin() + 256 * c, counts.begin() + 256 * (c + 1)),
                     quint32(256));
}

void PictureKernelsTest::displayMatchesReference_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("dither");
    QTest::newRow("sRGB, dithered") << 1 << false << true;
    QTest::newRow("gamma 1.8") << 2 << false << false;
    QTest::newRow("no encoding, masked") << 0 << true << false;
    QTest::newRow("sRGB, masked and dithered") << 1 << true << true;
}

void PictureKernelsTest::displayMatchesReference()
{
    QFETCH(int, encoding);
    QFETCH(bool, masked);
    QFETCH(bool, dither);
    const QSize size(29, 18);
    const std::vector<float> pixels = testPicture(size, 5);
    EncodeBlock encode;
    encode.modes = {encoding, masked ? 1 : 0, dither ? 1 : 0, 0};
    // The slanted mapping makes the shape's edges cut pixels at varying fractions, which gives
    // partial alpha. For pixel 0,0, sx = 0.45 - 0.075 - 2.3 = -1.925, so its alpha is 0. Rows
    // without a mask leave modes.y at 0, and the reference then ignores the mapping.
    encode.columns = {0.9f, 0.1f, -0.15f, 1.05f};
    encode.offsetSize = {-2.3f, 1.4f, 24.5f, 16.2f};

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *src = graph.picture(pixels, size, false);
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA8, size, true);
    graph.dispatch("encode_display", {graph.sampled(0, src), compute::imageStore(1, dst),
                                      graph.ubuf(2, graph.uniformsOf(encode))});
    graph.trim();
    QByteArray readback;
    graph.run({{dst, &readback}});
    QCOMPARE(readback.size(), qsizetype(size.width() * size.height() * 4));

    // Levels may differ by one where a value lies on a rounding edge; most are exact.
    int off = 0;
    const Picture in{pixels, size};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const auto want = displayReference(in, encode, x, y);
            for (int c = 0; c < 4; ++c) {
                // QByteArray holds char, which may be signed; without the cast, level 200 could
                // read as -56.
                const int got = quint8(readback[(y * size.width() + x) * 4 + c]);
                QVERIFY2(std::abs(got - want[std::size_t(c)]) <= 1,
                         qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, expected %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c)
                                        .arg(got)
                                        .arg(want[std::size_t(c)])));
                off += got != want[std::size_t(c)];
            }
        }
    }
    // At most one value in a hundred may be off: 20 of the 29 * 18 * 4 = 2088. A small error
    // spread over the whole picture thus fails even though each value is within one level.
    QVERIFY2(off * 100 <= size.width() * size.height() * 4, qPrintable(QString::number(off)));
}

void PictureKernelsTest::displayWorkedNumbers()
{
    // 0.5 without encoding is level 128; a pixel centre right on the shape's
    // edge gets alpha 0.5, premultiplied.
    const QSize size(2, 1);
    // The second pixel is white, so after premultiplying its colour must equal its alpha.
    const std::vector<float> pixels{0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1};
    EncodeBlock encode;
    encode.modes = {0, 1, 0, 0};
    encode.columns = {1, 0, 0, 1};
    encode.offsetSize = {0, 0, 1.5f, 1}; // the second pixel's centre x = 1.5 lies on the right edge
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *src = graph.picture(pixels, size, false);
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA8, size, true);
    graph.dispatch("encode_display", {graph.sampled(0, src), compute::imageStore(1, dst),
                                      graph.ubuf(2, graph.uniformsOf(encode))});
    graph.trim();
    QByteArray readback;
    graph.run({{dst, &readback}});
    QCOMPARE(readback.size(), qsizetype(8));
    // First pixel: centre 0.5 inside by 0.5, alpha 1.
    QCOMPARE(quint8(readback[0]), quint8(128));
    QCOMPARE(quint8(readback[3]), quint8(255));
    // White times alpha 0.5 is 0.5, so 127.5 rounds up to 128. A colour that was not premultiplied
    // would read 255 here.
    QCOMPARE(quint8(readback[4]), quint8(128));
    QCOMPARE(quint8(readback[7]), quint8(128));
}

void PictureKernelsTest::dragMatchesReference_data()
{
    QTest::addColumn<QSize>("grid");
    QTest::addColumn<float>("amount");
    QTest::addColumn<bool>("noGain");
    QTest::addColumn<bool>("half");
    // With one cell there is no neighbour to blend with, so every pixel gets that cell's values.
    QTest::newRow("grid of one cell") << QSize(1, 1) << 0.4f << false << false;
    QTest::newRow("3 x 2 grid") << QSize(3, 2) << -0.6f << false << false;
    QTest::newRow("pixels without gain keep the base") << QSize(3, 2) << 1.0f << true << false;
    QTest::newRow("RGBA16F output") << QSize(4, 3) << 0.2f << false << true;
}

void PictureKernelsTest::dragMatchesReference()
{
    QFETCH(QSize, grid);
    QFETCH(float, amount);
    QFETCH(bool, noGain);
    QFETCH(bool, half);
    const QSize size(27, 20);
    const std::vector<float> base = testPicture(size, 3);
    std::vector<float> aux = testPicture(size, 4);
    // The first channel spreads over about -2.2 to 2.6, enough to reach the limits of the change.
    // Every ninth pixel has no gain, so both branches of dragReference run in the ordinary rows;
    // values that the generator put just below 0 also count as no gain.
    for (std::size_t i = 0; i < aux.size(); i += 4) {
        aux[i] = aux[i] * 4 - 2;                                       // where the curve is read
        aux[i + 1] = noGain || (i / 4) % 9 == 0 ? -1 : aux[i + 1] * 2; // gain ratio, or none
    }
    std::vector<float> cells = testPicture(grid, 9);
    // The shifts keep the lowest change between about -1.55 and -0.35 and the highest between
    // about 0.45 and 1.65. The lowest therefore stays below the highest in each cell, and also
    // after blending between cells.
    for (std::size_t i = 0; i < cells.size(); i += 4) {
        cells[i] = cells[i] * 2 - 0.5f;      // slope
        cells[i + 1] = cells[i + 1] - 0.5f;  // offset
        cells[i + 2] = -1.5f + cells[i + 2]; // lowest
        cells[i + 3] = 0.5f + cells[i + 3];  // highest
    }
    const DragBlock drag{{amount, float(grid.width()), float(grid.height()), 0}};
    const compute::PixelFormat format = half ? compute::PixelFormat::RGBA16F : compute::PixelFormat::RGBA32F;

    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *baseTexture = graph.picture(base, size, false);
    compute::Image *auxTexture = graph.picture(aux, size, false);
    compute::Image *gridTexture = graph.picture(cells, grid, false);
    compute::Image *dst = graph.texture(format, size, true);
    graph.dispatch(compute::kernelFor("scene_drag_gain", format).constData(),
                   {graph.sampled(0, baseTexture), graph.sampled(1, auxTexture),
                    graph.sampled(2, gridTexture), compute::imageStore(3, dst),
                    graph.ubuf(4, graph.uniformsOf(drag))});
    const std::vector<float> out = graph.runAndRead(dst);

    const Picture b{base, size}, a{aux, size}, g{cells, grid};
    compareFloats(
        out, size, [&](int x, int y) { return dragReference(b, a, g, amount, x, y); }, half ? 2e-3f : 2e-5f);
    // A factor of exactly 1 must leave the base bit for bit, alpha included, so no tolerance is
    // given. This holds because the row writes RGBA32F; a half-float output would round the
    // values.
    if (noGain)
        for (std::size_t i = 0; i < out.size(); ++i)
            QCOMPARE(out[i], base[i]);
}

// The class with Q_OBJECT is defined in this .cpp rather than in a header, so its generated moc
// code has to be included here, after the class.
QTEST_MAIN(PictureKernelsTest)
#include "tst_picturekernels.moc"
