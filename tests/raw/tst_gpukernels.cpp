// Each kernel of the GPU decode, run alone on a small picture and compared
// with a CPU reference written from the kernel's definition (or with the CPU
// decode's own stage where one exists).

#include "GpuTestKit.h"

#include "platform/ComputeDevice.h"
#include "raw/CpuDecodeStages.h"
#include "raw/Lanczos.h"
#include "shaders/graph/QRhiExecutor.h"

#include <algorithm>
#include <array>

using Format = GpuDecoder::Format;

namespace {

// The weights sum to 1, so a grey pixel keeps its value. The colour noise test solves this sum for
// green with the same three numbers written out again; they have to change together.
float luminance(float r, float g, float b)
{
    return 0.2627f * r + 0.678f * g + 0.0593f * b;
}
// Reads through clamped, so callers may pass coordinates outside the picture, as the repair test
// does for the neighbours of a corner pixel.
float luminanceAt(const Image &img, int x, int y)
{
    return luminance(img.clamped(x, y, 0), img.clamped(x, y, 1), img.clamped(x, y, 2));
}
// std::pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
// magnitude and the sign put back: -0.008 gives -0.2. Demosaiced colours may be slightly negative.
float cbrtSigned(float v)
{
    return std::copysign(std::pow(std::fabs(v), 1.0f / 3.0f), v);
}
// Noise grows linearly with the signal. A negative signal counts as 0, and the floor of 1e-12
// keeps later divisions and roots defined when a and b are both 0. With a = 0.004, b = 0.0005 and
// y = 0.25 the result is 0.0015.
float noiseVariance(float a, float b, float y)
{
    return std::max(1e-12f, a * std::max(y, 0.0f) + b);
}
float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

using Pattern6 = std::array<std::array<int, 6>, 6>;

// The 160-byte pattern block: 36 colours with a row stride of 6, then the period.
std::array<int32_t, 40> patternBlock(const Pattern6 &p, int period)
{
    // Forty 4-byte integers fill the 160 bytes the two pattern kernels declare. The three after
    // the period are padding and keep the 0 they get here.
    std::array<int32_t, 40> block{};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            block[size_t(y * 6 + x)] = p[size_t(y)][size_t(x)];
    block[36] = period;
    return block;
}

} // namespace

Q_DECLARE_METATYPE(Pattern6)

class GpuKernelsTest : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;
    std::unique_ptr<GpuDecoder> gpu;

    // The default of 16 bytes fits four floats or integers. Larger blocks must pass their size, or
    // only their first 16 bytes would be handed over.
    compute::Buffer *block(const void *data, int bytes = 16) { return gpu->uniforms(data, bytes); }

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        gpu = std::make_unique<GpuDecoder>(rhi.get());
    }
    // Qt Test calls init before and cleanup after each data row, also when a check in the row has
    // failed. Test bodies therefore make textures freely and never open or close a decode
    // themselves.
    void init() { gpu->startDecode(); }
    void cleanup() { gpu->endDecode(); }
    void cleanupTestCase()
    {
        // The decoder goes before the device it was built on, as it got only a bare pointer to it.
        gpu.reset();
        rhi.reset();
    }

    void reflectionMatchesBindings_data();
    void reflectionMatchesBindings();
    void bin2AveragesGroups();
    void turnFollowsOrientation_data();
    void turnFollowsOrientation();
    void mhcMatchesCpuDemosaic_data();
    void mhcMatchesCpuDemosaic();
    void patternDemosaicMatchesCpu_data();
    void patternDemosaicMatchesCpu();
    void highlightBlocksSumUnclippedPixels_data();
    void highlightBlocksSumUnclippedPixels();
    void noiseSamplesOfCells_data();
    void noiseSamplesOfCells();
    void colourRepairsClippedChannels_data();
    void colourRepairsClippedChannels();
    void falseColourTakesMedianDifferences();
    void repairReplacesDeadPixels_data();
    void repairReplacesDeadPixels();
    void lensModels_data();
    void lensModels();
    void lanczosMatchesCpuReduction();
    void colourNoiseKernels();
    void sharpeningKernels();
    void sharpenApplySparesFlatAndDarkAreas();
    void blurTaps_data();
    void blurTaps();
    void boxShrinksAtBorders_data();
    void boxShrinksAtBorders();
};

// The byte sizes have to agree with the blocks the tests below fill in: raw_colour takes seven
// rows of 16 bytes, which is 112, and raw_lens takes three rows, six for the planes and one for
// the model, which is 160. A block that grows must be changed in both places.
void GpuKernelsTest::reflectionMatchesBindings_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("uniformBytes");
    QTest::addColumn<int>("sampled");
    QTest::addColumn<int>("rgba32fImages");
    QTest::addColumn<int>("r32fImages");
    QTest::addColumn<int>("buffers");
    const auto row = [](const char *name, int ubo, int sampled, int rgba, int r32, int buffers) {
        QTest::newRow(name) << QString(name) << ubo << sampled << rgba << r32 << buffers;
    };
    row("raw_bin2", 0, 1, 1, 0, 0);
    row("raw_turn", 16, 1, 1, 0, 0);
    row("raw_demosaic_green", 160, 1, 0, 1, 0);
    row("raw_demosaic_colours", 160, 2, 1, 0, 0);
    row("raw_demosaic_mhc", 16, 1, 1, 0, 0);
    row("raw_highlight_blocks", 48, 1, 1, 0, 0);
    row("raw_noise_samples", 16, 1, 1, 0, 0);
    row("raw_colour", 112, 2, 1, 0, 0);
    row("raw_false_colour", 0, 1, 1, 0, 0);
    row("raw_repair", 16, 1, 1, 0, 0);
    row("raw_lens", 160, 1, 1, 0, 1);
    row("raw_lanczos", 16, 1, 1, 0, 2);
    row("raw_cnr_guide", 0, 1, 0, 1, 0);
    row("raw_cnr_half", 0, 2, 2, 0, 0);
    row("raw_cnr_ab", 16, 2, 1, 0, 0);
    row("raw_cnr_apply", 0, 2, 1, 0, 0);
    row("raw_cnr_blend", 16, 2, 1, 0, 0);
    row("raw_sharp_luma", 0, 1, 0, 3, 0);
    row("raw_sharp_energy", 0, 2, 0, 1, 0);
    row("raw_sharp_apply", 16, 6, 1, 0, 0);
    row("raw_blur", 48, 2, 0, 1, 0);
    row("raw_box", 16, 1, 1, 0, 0);
}

void GpuKernelsTest::reflectionMatchesBindings()
{
    QFETCH(QString, kernel);
    QFETCH(int, uniformBytes);
    QFETCH(int, sampled);
    QFETCH(int, rgba32fImages);
    QFETCH(int, r32fImages);
    QFETCH(int, buffers);
    const compute::KernelLayout layout = compute::kernelLayout(kernel.toUtf8());
    QVERIFY(layout.found);
    QVERIFY(layout.spirv);
    // Groups of 16 x 16 are the basis for every dispatch in these tests: a picture of up to 16 x
    // 16 needs one group, and one of 20 x 14 needs two across and one down.
    QCOMPARE(layout.localSize, (std::array<int, 3>{16, 16, 1}));
    // A kernel has one uniform block or none. The size is read only when a block is expected,
    // because begin() of an empty container must not be dereferenced.
    QCOMPARE(int(layout.uniformBlocks.size()), uniformBytes ? 1 : 0);
    if (uniformBytes)
        QCOMPARE(layout.uniformBlocks.begin()->second, uniformBytes);
    QCOMPARE(int(layout.sampledImages.size()), sampled);
    int rgba = 0, r32 = 0;
    for (const compute::DeclaredImage &image : layout.storageImages) {
        // Each comparison adds 0 or 1, so the two formats are counted apart and a kernel that
        // swaps them fails even though the total is right.
        rgba += image.format == compute::PixelFormat::RGBA32F;
        r32 += image.format == compute::PixelFormat::R32F;
    }
    QCOMPARE(rgba, rgba32fImages);
    QCOMPARE(r32, r32fImages);
    QCOMPARE(int(layout.storageBuffers.size()), buffers);
}

void GpuKernelsTest::bin2AveragesGroups()
{
    // The range runs from below 0 to above 1, so a kernel that clamped its input or output would
    // not match.
    const Image src = randomImage(6, 4, 4, -0.2f, 2.0f, 1);
    Image want(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                want.at(x, y, c) = (src.at(2 * x, 2 * y, c) + src.at(2 * x + 1, 2 * y, c) +
                                    src.at(2 * x, 2 * y + 1, c) + src.at(2 * x + 1, 2 * y + 1, c)) *
                                   0.25f;
    compute::Image *dst = gpu->texture(Format::Rgba32f, want.size(), true);
    gpu->dispatch("raw_bin2", {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, dst)}, 1, 1);
    COMPARE_IMAGES(readBack(*gpu, dst), want, 1e-6f, 4);
}

void GpuKernelsTest::turnFollowsOrientation_data()
{
    QTest::addColumn<int>("orientation");
    for (int o : {1, 2, 3, 4, 5, 6, 7, 8})
        QTest::addRow("orientation %d", o) << o;
}

void GpuKernelsTest::turnFollowsOrientation()
{
    QFETCH(int, orientation);
    const int w = 5, h = 3;
    Image src(w, h);
    for (int i = 0; i < w * h; ++i)
        src.v[size_t(i * 4)] = float(i);
    // Orientations 5 to 8 swap the sides, so the 5 x 3 source gives a 3 x 5 result. Unequal sides
    // make a mistaken swap show.
    const bool quarter = orientation >= 5;
    Image want(quarter ? h : w, quarter ? w : h);
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) {
            // The table runs backwards, from an output pixel to its source. For orientation 6 the
            // output's (0, 0) reads the source's (0, 2), value 10: the bottom left corner moves to
            // the top left, a quarter turn clockwise. For orientation 8 it reads (4, 0), value 4.
            int sx = x, sy = y;
            if (orientation == 2)
                sx = w - 1 - x;
            else if (orientation == 3)
                sx = w - 1 - x, sy = h - 1 - y;
            else if (orientation == 4)
                sy = h - 1 - y;
            else if (orientation == 5)
                sx = y, sy = x;
            else if (orientation == 6)
                sx = y, sy = h - 1 - x;
            else if (orientation == 7)
                sx = w - 1 - y, sy = h - 1 - x;
            else if (orientation == 8)
                sx = w - 1 - y, sy = x;
            for (int c = 0; c < 4; ++c)
                want.at(x, y, c) = src.at(sx, sy, c);
        }
    const int32_t turn[4] = {orientation, 0, 0, 0};
    compute::Image *dst = gpu->texture(Format::Rgba32f, want.size(), true);
    gpu->dispatch("raw_turn",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, dst),
                   GpuDecoder::uniformBlock(2, block(turn))},
                  1, 1);
    // A turn only moves pixels, so no rounding is allowed for.
    COMPARE_IMAGES(readBack(*gpu, dst), want, 0.0f, 4);
}

// The sizes cover two groups per side (20 x 18), odd sides that cut the 2 x 2 cell (17 x 19) and a
// picture smaller than one group (8 x 8).
void GpuKernelsTest::mhcMatchesCpuDemosaic_data()
{
    QTest::addColumn<QVector<int>>("cell");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("RGGB") << QVector<int>{0, 1, 1, 2} << 20 << 18;
    QTest::newRow("GRBG") << QVector<int>{1, 0, 2, 1} << 20 << 18;
    QTest::newRow("GBRG") << QVector<int>{1, 2, 0, 1} << 17 << 19;
    QTest::newRow("BGGR, smallest accepted side") << QVector<int>{2, 1, 1, 0} << 8 << 8;
}

void GpuKernelsTest::mhcMatchesCpuDemosaic()
{
    QFETCH(QVector<int>, cell);
    QFETCH(int, width);
    QFETCH(int, height);
    const Image mosaic = randomImage(width, height, 1, 0.0f, 1.0f, 7);
    const int pattern[2][2] = {{cell[0], cell[1]}, {cell[2], cell[3]}};
    Image cpu(width, height);
    // The CPU writes with a stride of four floats, to match the layout of the texture; only the
    // three colours are compared afterwards.
    demosaicMHC(mosaic.v, width, height, pattern, cpu.v.data(), 4);

    // The same four colours go to the kernel flattened in reading order, so cfa[2 * row + column]
    // equals pattern[row][column].
    const int32_t cfa[4] = {cell[0], cell[1], cell[2], cell[3]};
    compute::Image *dst = gpu->texture(Format::Rgba32f, mosaic.size(), true);
    gpu->dispatch("raw_demosaic_mhc",
                  {gpu->sampled(0, input(*gpu, mosaic)), GpuDecoder::written(1, dst),
                   GpuDecoder::uniformBlock(2, block(cfa))},
                  groupsOf(width), groupsOf(height));
    COMPARE_IMAGES(readBack(*gpu, dst), cpu, 1e-5f, 3);
}

void GpuKernelsTest::patternDemosaicMatchesCpu_data()
{
    QTest::addColumn<Pattern6>("pattern");
    QTest::addColumn<int>("period");
    // Twenty of the 36 sites are green, and eight each are red and blue. Unlike in a Bayer cell,
    // the distance to the next red or blue changes from site to site.
    const Pattern6 xtrans{{{1, 2, 1, 1, 0, 1},
                           {0, 1, 0, 2, 1, 2},
                           {1, 2, 1, 1, 0, 1},
                           {1, 0, 1, 1, 2, 1},
                           {2, 1, 2, 0, 1, 0},
                           {1, 0, 1, 1, 2, 1}}};
    QTest::newRow("X-Trans") << xtrans << 6;
    // The cells left out become 0, which would mean red. With a period of 2 neither road may look
    // past the top left 2 x 2 cell, so a wrong period shows at once.
    QTest::newRow("Bayer through the 6 x 6 block") << Pattern6{{{0, 1}, {1, 2}}} << 2;
    // Most sites have no green neighbour at all: they get 0.
    Pattern6 sparse{};
    // All other sites are red, as 0 is red: one green and one blue remain per period.
    sparse[0][0] = 1;
    sparse[3][3] = 2;
    QTest::newRow("one green per period") << sparse << 6;
}

void GpuKernelsTest::patternDemosaicMatchesCpu()
{
    QFETCH(Pattern6, pattern);
    QFETCH(int, period);
    // Neither side is a multiple of 6, so the last period is cut off on both sides, and a width of
    // 19 needs a second group across.
    const int w = 19, h = 14;
    const Image mosaic = randomImage(w, h, 1, 0.0f, 1.0f, 11);
    int cpuPattern[6][6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            cpuPattern[y][x] = pattern[size_t(y)][size_t(x)];
    Image want(w, h);
    demosaicPattern(mosaic.v, w, h, cpuPattern, period, want.v.data(), 4);

    const auto cfa = patternBlock(pattern, period);
    // One block serves both kernels. They bind it at different slots, 2 and then 3, because the
    // second kernel has one more input.
    compute::Buffer *ubo = block(cfa.data(), int(sizeof(cfa)));
    compute::Image *mosaicTexture = input(*gpu, mosaic);
    compute::Image *green = gpu->texture(Format::R32f, mosaic.size(), true);
    compute::Image *dst = gpu->texture(Format::Rgba32f, mosaic.size(), true);
    // Green has to come first: the next step samples this texture to fill in red and blue. Each
    // dispatch runs in a pass of its own, so the second reads finished values.
    gpu->dispatch(
        "raw_demosaic_green",
        {gpu->sampled(0, mosaicTexture), GpuDecoder::written(1, green), GpuDecoder::uniformBlock(2, ubo)},
        groupsOf(w), groupsOf(h));
    gpu->dispatch("raw_demosaic_colours",
                  {gpu->sampled(0, mosaicTexture), gpu->sampled(1, green), GpuDecoder::written(2, dst),
                   GpuDecoder::uniformBlock(3, ubo)},
                  groupsOf(w), groupsOf(h));
    COMPARE_IMAGES(readBack(*gpu, dst), want, 1e-5f, 3);
}

void GpuKernelsTest::highlightBlocksSumUnclippedPixels_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("blocks of 8, ragged last row and column") << 8;
    QTest::newRow("blocks of 20: invocations visit two offsets") << 20;
}

void GpuKernelsTest::highlightBlocksSumUnclippedPixels()
{
    QFETCH(int, side);
    const int w = 43, h = 29;
    // Values from dark through clipped, so that the range test matters.
    const Image src = randomImage(w, h, 4, 0.0f, 2.4f, 5);
    const float balance[3] = {2.0f, 1.0f, 1.5f};
    const float light[3] = {0.8f, 1.0f, 0.6f};
    // Rounded up, so that leftover pixels get a block too. With a side of 8, a picture of 43 x 29
    // gives 6 x 4 blocks, the last ones 3 pixels wide and 5 tall; with a side of 20 it gives 3 x
    // 2.
    const int columns = (w + side - 1) / side, rows = (h + side - 1) / side;
    Image want(columns, rows);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s[3];
            for (int c = 0; c < 3; ++c)
                s[c] = src.at(x, y, c) / balance[c];
            // The test runs on values with the white balance taken out, and a single channel
            // outside the range drops the whole pixel. A red of 1.6 with a balance of 2 counts as
            // 0.8 and is left out, so the three sums and the count always cover the same pixels.
            if (std::max({s[0], s[1], s[2]}) < 0.75f && std::min({s[0], s[1], s[2]}) > 0.01f) {
                for (int c = 0; c < 3; ++c)
                    want.at(x / side, y / side, c) += s[c] / light[c];
                // The fourth channel counts the pixels. It turns the sums into means, and a count
                // of 0 marks a block that has no colour to offer.
                want.at(x / side, y / side, 3) += 1.0f;
            }
        }
    // Each member fills 16 bytes, with a fourth value as padding after the three colours. That
    // makes the 48 bytes the kernel declares.
    const struct {
        float balance[4], light[4];
        int32_t block[4];
    } ubo{{balance[0], balance[1], balance[2], 0}, {light[0], light[1], light[2], 0}, {side, 0, 0, 0}};
    compute::Image *sums = gpu->texture(Format::Rgba32f, QSize(columns, rows), true);
    // One group is dispatched per block and not per 16 x 16 pixels. In a block of 20 the 16
    // invocations per side cannot cover it in one visit, so some have to read a second pixel 16
    // further on.
    gpu->dispatch("raw_highlight_blocks",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, sums),
                   GpuDecoder::uniformBlock(2, block(&ubo, sizeof(ubo)))},
                  columns, rows);
    const Image got = readBack(*gpu, sums);
    COMPARE_IMAGES(got, want, 1e-5f, 4);
    // Guards the fixture: if all pixels were counted, or none, a kernel without the range test
    // could still match.
    float counted = 0;
    for (int i = 0; i < columns * rows; ++i)
        counted += got.v[size_t(i * 4 + 3)];
    QVERIFY(counted > 0 && counted < float(w * h)); // some pixels fall outside the range
}

void GpuKernelsTest::noiseSamplesOfCells_data()
{
    QTest::addColumn<int>("cell");
    QTest::newRow("full resolution") << 1;
    QTest::newRow("2 x 2 cells, odd size") << 2;
}

void GpuKernelsTest::noiseSamplesOfCells()
{
    QFETCH(int, cell);
    const int w = 23, h = 17;
    const Image src = randomImage(w, h, 4, 0.0f, 1.0f, 9);
    // Cells are rounded up: 23 x 17 pixels give 12 x 9 cells of 2 x 2.
    const int cw = (w + cell - 1) / cell, ch = (h + cell - 1) / cell;
    // The mean is taken over the pixels inside the picture only. With cells of 2, column 11 covers
    // x = 22 and 23, of which only 22 exists, so the divisor is 2 there and 1 in the corner cell.
    const auto value = [&](int u, int v) {
        float sum = 0;
        int n = 0;
        for (int dy = 0; dy < cell; ++dy)
            for (int dx = 0; dx < cell; ++dx) {
                const int x = cell * u + dx, y = cell * v + dy;
                if (x < w && y < h) {
                    sum += luminanceAt(src, x, y);
                    ++n;
                }
            }
        return sum / float(n);
    };
    // Centres sit at 1, 5, 9 and so on, and each needs a neighbour on both sides. A side of 23
    // gives 6 samples, the last at 21. The guard matters for short sides: (2 - 3) / 4 is cut to 0
    // and would otherwise give one sample where none fits.
    const auto count = [](int side) { return side < 3 ? 0 : (side - 3) / 4 + 1; };
    Image want(count(cw), count(ch));
    for (int j = 0; j < want.h; ++j)
        for (int i = 0; i < want.w; ++i) {
            const int cx = 1 + 4 * i, cy = 1 + 4 * j;
            float mean = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    mean += value(cx + dx, cy + dy);
            mean /= 9.0f;
            // A sample holds the mean of 3 x 3 cells and how far the middle cell lies from it: a
            // signal level with one reading of the noise there. With centres four cells apart, no
            // two samples share a cell.
            want.at(i, j, 0) = mean;
            want.at(i, j, 1) = std::fabs(value(cx, cy) - mean);
        }
    // The kernel gets the number of cells, not of pixels, next to the cell size and the step of 4
    // between centres.
    const int32_t grid[4] = {cell, 4, cw, ch};
    compute::Image *samples = gpu->texture(Format::Rgba32f, want.size(), true);
    gpu->dispatch("raw_noise_samples",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, samples),
                   GpuDecoder::uniformBlock(2, block(grid))},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, samples), want, 1e-5f, 4);
}

void GpuKernelsTest::colourRepairsClippedChannels_data()
{
    QTest::addColumn<bool>("repair");
    QTest::newRow("repair on") << true;
    QTest::newRow("repair off: matrix and gain only") << false;
}

void GpuKernelsTest::colourRepairsClippedChannels()
{
    QFETCH(bool, repair);
    const int w = 16, h = 16, side = 8;
    const float balance[3] = {2.0f, 1.0f, 1.6f};
    const float light[3] = {0.7f, 1.0f, 0.9f};
    const float matrix[9] = {1.2f, -0.1f, 0.05f, -0.3f, 1.3f, -0.2f, 0.1f, -0.2f, 1.15f}; // columns
    const float gain = 1.25f;
    // Values around the clip level (0.98 of the balance) so that 0 to 3
    // channels clip; the top-right block stays empty.
    Image src = randomImage(w, h, 4, 0.3f, 1.0f, 13);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                src.at(x, y, c) *= balance[c] * 1.2f;
    // Four blocks of side 8 cover the 16 x 16 picture. The fourth value of each is its count, and
    // the second block, at the top right, has a count of 0.
    Image blocks(2, 2);
    const float colours[4][4] = {
        {0.9f, 1.0f, 1.1f, 1}, {0, 0, 0, 0}, {1.3f, 1.0f, 0.7f, 1}, {0.5f, 0.8f, 1.2f, 1}};
    for (int i = 0; i < 4; ++i)
        std::copy(colours[i], colours[i] + 4, &blocks.v[size_t(i * 4)]);

    Image want(w, h);
    int clippedCounts[4] = {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float p[3] = {src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)};
            // Without repair the pixel goes straight to the matrix, and the block texture is bound
            // but must have no effect.
            if (repair) {
                float s[3], b[3];
                bool clipped[3];
                int n = 0;
                for (int c = 0; c < 3; ++c) {
                    // s is the value the sensor saw, which is where clipping is judged; b also has
                    // the colour of the light divided out, so that grey has three equal values and
                    // can be compared with the block colours.
                    s[c] = p[c] / balance[c];
                    clipped[c] = s[c] >= 0.98f;
                    n += clipped[c];
                    b[c] = s[c] / light[c];
                }
                ++clippedCounts[n];
                const float *k = &blocks.v[size_t(((y / side) * 2 + x / side) * 4)];
                // An empty block counts as grey. Its zeros must not be used as they are: they
                // would pull every estimate made from them to 0 or divide by almost nothing.
                const float m[3] = {k[3] > 0 ? k[0] : 1.0f, k[3] > 0 ? k[1] : 1.0f, k[3] > 0 ? k[2] : 1.0f};
                // With all three channels clipped no colour is left to follow. Raising them to the
                // highest one gives the colour of the light, so the spot turns out neutral.
                if (n == 3) {
                    const float top = std::max({b[0], b[1], b[2]});
                    b[0] = b[1] = b[2] = top;
                } else if (n == 2) {
                    // The clipped pair follows the kept channel by the block colour.
                    const int kept = !clipped[0] ? 0 : (!clipped[1] ? 1 : 2);
                    // The estimate may only raise a clipped channel, since its true value lies at
                    // or above what was recorded. With the first block's colours and a kept green
                    // of 1.2, red is lifted to at least 1.2 x 0.9 = 1.08.
                    for (int c = 0; c < 3; ++c)
                        if (clipped[c])
                            b[c] = std::max(b[c], b[kept] * m[c] / std::max(m[kept], 1e-6f));
                } else if (n == 1) {
                    // Each of the two good channels gives an estimate scaled by the block's
                    // colour, and the two are averaged. With the first block's 0.9, 1.0 and 1.1, a
                    // green of 0.8 and a blue of 0.88 both point to a red of 0.72.
                    const int c = clipped[0] ? 0 : (clipped[1] ? 1 : 2);
                    float estimate = 0;
                    for (int o = 0; o < 3; ++o)
                        if (o != c)
                            estimate += 0.5f * b[o] * m[c] / std::max(m[o], 1e-6f);
                    b[c] = std::max(b[c], estimate);
                }
                // Pixels without a clipped channel skip the way back, so they enter the matrix
                // with their exact source values and not after a division and a multiplication.
                if (n > 0)
                    for (int c = 0; c < 3; ++c)
                        p[c] = b[c] * light[c] * balance[c];
            }
            // The nine numbers are stored by column: output red takes entries 0, 3 and 6.
            for (int r = 0; r < 3; ++r)
                want.at(x, y, r) = (matrix[r] * p[0] + matrix[3 + r] * p[1] + matrix[6 + r] * p[2]) * gain;
            want.at(x, y, 3) = 1.0f;
        }
    // Makes sure that the random values reach each of the four branches. The source runs from 0.36
    // to 1.2 of the balance, on both sides of the clip level of 0.98.
    if (repair)
        for (int n = 0; n < 4; ++n)
            QVERIFY2(clippedCounts[n] > 0, "the fixture covers 0 to 3 clipped channels");

    struct {
        float balance[4], light[4], matrix[3][4], gain[4];
        int32_t block[4];
    } ubo{{balance[0], balance[1], balance[2], 0},
          {light[0], light[1], light[2], 0},
          {},
          {gain, 0, 0, 0},
          {side, repair ? 1 : 0, 0, 0}};
    // Each matrix column takes four floats in the block, so the nine values are copied one at a
    // time; the fourth of each column keeps its 0.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            ubo.matrix[c][r] = matrix[c * 3 + r];
    compute::Image *dst = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_colour",
                  {gpu->sampled(0, input(*gpu, src)), gpu->sampled(1, input(*gpu, blocks)),
                   GpuDecoder::written(2, dst), GpuDecoder::uniformBlock(3, block(&ubo, sizeof(ubo)))},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, dst), want, 1e-5f, 4);
}

void GpuKernelsTest::falseColourTakesMedianDifferences()
{
    const Image src = randomImage(9, 7, 4, -0.1f, 1.5f, 17);
    Image want(9, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            std::vector<float> rg, bg;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    rg.push_back(src.clamped(x + dx, y + dy, 0) - src.clamped(x + dx, y + dy, 1));
                    bg.push_back(src.clamped(x + dx, y + dy, 2) - src.clamped(x + dx, y + dy, 1));
                }
            // Nine differences are gathered, so index 4 is their median. One wrong pixel cannot
            // move it far, which removes single coloured dots while an edge in green stays where
            // it was.
            std::nth_element(rg.begin(), rg.begin() + 4, rg.end());
            std::nth_element(bg.begin(), bg.begin() + 4, bg.end());
            const float g = src.at(x, y, 1);
            // Green passes through unchanged and the other two are rebuilt on top of it, so only
            // colour is smoothed, not detail.
            want.at(x, y, 0) = g + rg[4];
            want.at(x, y, 1) = g;
            want.at(x, y, 2) = g + bg[4];
            want.at(x, y, 3) = 1.0f;
        }
    compute::Image *dst = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_false_colour", {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, dst)}, 1, 1);
    COMPARE_IMAGES(readBack(*gpu, dst), want, 1e-6f, 4);
}

void GpuKernelsTest::repairReplacesDeadPixels_data()
{
    QTest::addColumn<float>("noiseB");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("no noise model: dead pixels take the neighbours' medians") << 0.0f << true;
    QTest::newRow("neighbours within the noise: kept") << 1.0f << false;
}

void GpuKernelsTest::repairReplacesDeadPixels()
{
    QFETCH(float, noiseB);
    QFETCH(bool, replaces);
    Image src = randomImage(8, 6, 4, 0.05f, 0.6f, 19);
    // Two opposite corners are among them, so the reads past the border are tested as well as the
    // inside.
    const QPoint dead[] = {{0, 0}, {3, 2}, {7, 5}, {5, 1}};
    // Red and blue stay positive, but the luminance is 0.026 - 0.136 + 0.006, or about -0.10. That
    // makes a pixel dead, not a low value in one channel.
    for (const QPoint &p : dead)
        for (int c = 0; c < 3; ++c)
            src.at(p.x(), p.y(), c) = c == 1 ? -0.2f : 0.1f; // luminance below 0
    // The reference reads its neighbours from src and writes to want, so one repaired pixel never
    // feeds the repair of another. The kernel does the same by sampling one texture and writing
    // another.
    Image want = src;
    int replaced = 0;
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            if (luminanceAt(src, x, y) > 0)
                continue;
            // The first list holds luminances and the others red, green and blue. Each is sorted
            // by itself, so the new colour may combine channels of different neighbours.
            std::vector<float> ch[4];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    ch[0].push_back(luminanceAt(src, x + dx, y + dy));
                    for (int c = 0; c < 3; ++c)
                        ch[c + 1].push_back(src.clamped(x + dx, y + dy, c));
                }
            for (auto &v : ch)
                std::sort(v.begin(), v.end());
            // Of eight sorted neighbours, index 4 is the upper of the two middle ones. At the
            // corner (0, 0) three reads fall back on the dead pixel itself, and index 4 still
            // lands on the luminance of a live one.
            const float med = ch[0][4];
            // The neighbourhood must stand clear of the noise, or a pixel at or below 0 is just
            // dark. With a noiseB of 1 the limit is 4, above any luminance here, so nothing
            // changes; with 0 the variance floor gives a limit of 4e-6.
            if (med > 4.0f * std::sqrt(noiseVariance(0.0f, noiseB, med))) {
                for (int c = 0; c < 3; ++c)
                    want.at(x, y, c) = ch[c + 1][4];
                ++replaced;
            }
        }
    // Ties the fixture to its row: in the first row at least one pixel must have been replaced, in
    // the second none.
    QCOMPARE(replaced > 0, replaces);
    const float noise[4] = {0.0f, noiseB, 0, 0};
    compute::Image *dst = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_repair",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, dst),
                   GpuDecoder::uniformBlock(2, block(noise))},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, dst), want, 0.0f, 4);
}

namespace {

// The model decides which fields count: k for models 1 to 4, profile and step for 5, planes and
// centre for 6. The others keep their zeros. A plane holds four radial coefficients and then two
// tangential ones.
struct LensCase {
    int model = 0;
    float k[4] = {};
    float radius = 0, scale = 1, step = 0;
    std::vector<float> profile;
    std::vector<std::array<float, 6>> planes;
    float centre[2] = {};
};

// Weights of the four taps at offsets -1 to 2 around a position t, from 0 to 1, past the second
// tap. They sum to 1. At t = 0 only the second tap counts, so whole positions return the pixel
// itself; at 0.5 they are -0.0625, 0.5625, 0.5625 and -0.0625.
float catmullRom(int i, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    switch (i) {
    case 0:
        return -0.5f * t3 + t2 - 0.5f * t;
    case 1:
        return 1.5f * t3 - 2.5f * t2 + 1.0f;
    case 2:
        return -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    default:
        return 0.5f * t3 - 0.5f * t2;
    }
}

float bicubic(const Image &img, float sx, float sy, int c)
{
    // Rounded down and not cut, so that t stays between 0 and 1 left of the picture as well: -0.3
    // gives -1 and t = 0.7.
    const float fx = std::floor(sx), fy = std::floor(sy);
    const float tx = sx - fx, ty = sy - fy;
    float sum = 0;
    for (int j = 0; j < 4; ++j) {
        float row = 0;
        for (int i = 0; i < 4; ++i)
            row += catmullRom(i, tx) * img.clamped(int(fx) - 1 + i, int(fy) - 1 + j, c);
        sum += catmullRom(j, ty) * row;
    }
    return sum;
}

} // namespace

Q_DECLARE_METATYPE(LensCase)

void GpuKernelsTest::lensModels_data()
{
    QTest::addColumn<LensCase>("lens");
    const auto radial = [](int model, std::array<float, 4> k) {
        LensCase c;
        c.model = model;
        std::copy(k.begin(), k.end(), c.k);
        // The corners of the 20 x 14 picture lie about 11.5 pixels from its centre, beyond this
        // radius, so the models are also tested for radii above 1.
        c.radius = 9.0f;
        c.scale = 1.02f;
        return c;
    };
    QTest::newRow("model 1") << radial(1, {0.02f, -0.05f, 0.01f, 0.003f});
    QTest::newRow("model 2") << radial(2, {0.04f, 0, 0, 0});
    QTest::newRow("model 3") << radial(3, {-0.03f, 0.01f, 0, 0});
    QTest::newRow("model 4") << radial(4, {0.01f, -0.02f, 0.015f, 0});
    LensCase profile = radial(5, {});
    // Four samples 0.4 apart reach a radius of 1.2. The corners lie at about 1.25, so this row
    // also reads past the end of the profile.
    profile.step = 0.4f;
    profile.profile = {1.0f, 0.99f, 1.01f, 1.03f};
    QTest::newRow("model 5, profile samples") << profile;
    LensCase warp;
    warp.model = 6;
    warp.radius = 12.0f;
    warp.centre[0] = 9.3f;
    warp.centre[1] = 6.6f;
    warp.planes = {{1.01f, -0.02f, 0.005f, 0.0f, 0.002f, -0.001f}};
    QTest::newRow("model 6, one plane") << warp;
    // With three planes each colour bends by its own, and the differing planes make a mix-up of
    // channels visible.
    warp.planes = {{1.01f, -0.02f, 0.005f, 0.0f, 0.002f, -0.001f},
                   {0.99f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f},
                   {1.02f, 0.0f, -0.01f, 0.001f, -0.002f, 0.001f}};
    QTest::newRow("model 6, three planes") << warp;
}

void GpuKernelsTest::lensModels()
{
    QFETCH(LensCase, lens);
    const int w = 20, h = 14;
    const Image src = randomImage(w, h, 4, 0.0f, 1.0f, 23);
    Image want(w, h);
    const auto radialScale = [&](float r) {
        // Radii are measured in units of the reference radius times the scale, and the result is
        // divided by the scale again at the end.
        const float u = r / (lens.radius * lens.scale);
        const float *k = lens.k;
        float s = 1;
        switch (lens.model) {
        case 1:
            s = (1 + u * u * (k[1] + u * (k[2] + u * k[3]))) / (1 + k[0]);
            break;
        case 2:
            // Here and in model 4 the constant part is chosen so that the factor is exactly 1 at u
            // = 1: that radius stays in place whatever the coefficients are.
            s = (1 - k[0]) + k[0] * u * u;
            break;
        case 3:
            s = 1 + k[0] * u * u + k[1] * u * u * u * u;
            break;
        case 4:
            s = k[0] * u * u * u + k[1] * u * u + k[2] * u + 1 - k[0] - k[1] - k[2];
            break;
        case 5: {
            const int n = int(lens.profile.size());
            const float x = u / lens.step;
            const int i = int(std::max(0.0f, x));
            // Samples are joined by straight lines, and past the last one its value holds. At u =
            // 0.5 with a step of 0.4, x is 1.25, so the result lies a quarter of the way from 0.99
            // to 1.01, at 0.995.
            s = i + 1 >= n ? lens.profile[size_t(n - 1)]
                           : lens.profile[size_t(i)] +
                                 (lens.profile[size_t(i + 1)] - lens.profile[size_t(i)]) * (x - float(i));
            break;
        }
        }
        return s / lens.scale;
    };
    const auto warped = [&](float x, float y, int plane) {
        const auto &p = lens.planes[size_t(plane)];
        const float m = lens.radius;
        const float dx = (x - lens.centre[0]) / m, dy = (y - lens.centre[1]) / m, r2 = dx * dx + dy * dy;
        const float f = p[0] + r2 * (p[1] + r2 * (p[2] + r2 * p[3]));
        // The two tangential coefficients swap roles between x and y: p[5] goes with the squared
        // term here and p[4] in the next line. Swapping them would look right only for a plane in
        // which they are equal.
        const float sx = f * dx + 2 * p[4] * dx * dy + p[5] * (r2 + 2 * dx * dx);
        const float sy = f * dy + 2 * p[5] * dx * dy + p[4] * (r2 + 2 * dy * dy);
        return std::pair(lens.centre[0] + m * sx, lens.centre[1] + m * sy);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                float sx, sy;
                if (lens.model == 6) {
                    const int n = int(lens.planes.size());
                    // A single plane serves all three colours; otherwise red, green and blue take
                    // their own, with the index held to the last plane.
                    const int plane = n == 1 ? 0 : std::min(c, n - 1);
                    std::tie(sx, sy) = warped(float(x), float(y), plane);
                } else {
                    // Models 1 to 5 turn about the middle of the picture, at (9.5, 6.5) here, and
                    // not about lens.centre. The factor scales the place that is read, so a value
                    // above 1 fetches from further out.
                    const float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f;
                    const float dx = x - cx, dy = y - cy, scale = radialScale(std::sqrt(dx * dx + dy * dy));
                    sx = cx + dx * scale;
                    sy = cy + dy * scale;
                }
                want.at(x, y, c) = bicubic(src, sx, sy, c);
            }
            want.at(x, y, 3) = 1.0f;
        }

    // This mirrors the kernel's block of 160 bytes: each plane takes two rows of four, so three
    // planes at most fit.
    struct {
        float k[4], shape[4], centre[4], planes[6][4];
        int32_t model[4];
    } ubo{};
    std::copy(lens.k, lens.k + 4, ubo.k);
    ubo.shape[0] = lens.radius;
    ubo.shape[1] = lens.scale;
    ubo.shape[2] = lens.step;
    ubo.centre[0] = lens.centre[0];
    ubo.centre[1] = lens.centre[1];
    // The four radial coefficients go into row 2i, the two tangential ones into the row after it,
    // whose last two values stay 0.
    for (size_t i = 0; i < lens.planes.size(); ++i) {
        std::copy(lens.planes[i].begin(), lens.planes[i].begin() + 4, ubo.planes[2 * i]);
        ubo.planes[2 * i + 1][0] = lens.planes[i][4];
        ubo.planes[2 * i + 1][1] = lens.planes[i][5];
    }
    ubo.model[0] = lens.model;
    ubo.model[1] = int(lens.profile.size());
    ubo.model[2] = int(lens.planes.size());
    // The kernel declares a buffer for all models, so one has to be bound even without a profile.
    // The block still gives a length of 0, as it is taken from lens.profile and not from this
    // stand-by value.
    const std::vector<float> profile = lens.profile.empty() ? std::vector<float>{1.0f} : lens.profile;
    compute::Image *dst = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_lens",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, dst),
                   GpuDecoder::readBuffer(2, gpu->buffer(profile.data(), int64_t(profile.size() * 4))),
                   GpuDecoder::uniformBlock(3, block(&ubo, sizeof(ubo)))},
                  2, 1);
    COMPARE_IMAGES(readBack(*gpu, dst), want, 2e-5f, 4);
}

void GpuKernelsTest::lanczosMatchesCpuReduction()
{
    // A hard edge from 0 to 1 and a band of negative values: the reduction
    // never undershoots the smallest positively weighted tap, nor 0.
    const int w = 37, h = 26, ow = 14, oh = 10;
    const double scale = 0.4;
    Image src(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = x < 15 ? 0.0f : 1.0f;
            const float3 p{v, y < 6 ? -0.3f : v * 0.5f, float(x * y % 7) / 7.0f};
            src.at(x, y, 0) = p.r;
            src.at(x, y, 1) = p.g;
            src.at(x, y, 2) = p.b;
            src.at(x, y, 3) = 1;
        }
    Image want(ow, oh);
    scaleDown(src.v.data(), 4, w, h, ow, oh, scale, want.v.data(), 4);

    std::vector<int> colFirst, rowFirst;
    std::vector<float> colWeights, rowWeights;
    int colTaps = 0, rowTaps = 0;
    lanczosWeights(ow, scale, 0.0, colFirst, colWeights, colTaps);
    // Rows are shifted and columns are not: 26 x 0.4 is 10.4, so 0.4 of a row is left over and
    // becomes the offset. Leaving it out would move the picture against the CPU's by a fraction of
    // a pixel.
    lanczosWeights(oh, scale, std::max(0.0, h * scale - oh), rowFirst, rowWeights, rowTaps);
    // The second value picks the direction: 0 reduces along a row, 1 down a column.
    const int32_t colBlock[4] = {colTaps, 0, 0, 0}, rowBlock[4] = {rowTaps, 1, 0, 0};
    // The first pass narrows the picture to 14 columns at its full height of 26, which is why it
    // needs two groups down; the second reads this texture and shortens it to 10 rows.
    compute::Image *across = gpu->texture(Format::Rgba32f, QSize(ow, h), true);
    compute::Image *dst = gpu->texture(Format::Rgba32f, QSize(ow, oh), true);
    gpu->dispatch("raw_lanczos",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, across),
                   GpuDecoder::readBuffer(2, gpu->buffer(colWeights.data(), int64_t(colWeights.size() * 4))),
                   GpuDecoder::readBuffer(3, gpu->buffer(colFirst.data(), int64_t(colFirst.size() * 4))),
                   GpuDecoder::uniformBlock(4, block(colBlock))},
                  1, groupsOf(h));
    gpu->dispatch("raw_lanczos",
                  {gpu->sampled(0, across), GpuDecoder::written(1, dst),
                   GpuDecoder::readBuffer(2, gpu->buffer(rowWeights.data(), int64_t(rowWeights.size() * 4))),
                   GpuDecoder::readBuffer(3, gpu->buffer(rowFirst.data(), int64_t(rowFirst.size() * 4))),
                   GpuDecoder::uniformBlock(4, block(rowBlock))},
                  1, 1);
    const Image got = readBack(*gpu, dst);
    COMPARE_IMAGES(got, want, 1e-5f, 3);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // Lanczos weights have negative lobes, so a plain weighted sum beside the step from 0
            // to 1 would dip below 0. The limits are checked without a tolerance.
            QVERIFY(got.at(x, y, 0) >= 0.0f);
            QVERIFY(got.at(x, y, 1) >= -0.3f);
        }
}

// Each kernel is fed the CPU reference of the stage before it and not the texture that stage has
// just written. Errors therefore do not add up along the chain, and a failed comparison points at
// one kernel.
void GpuKernelsTest::colourNoiseKernels()
{
    const int w = 11, h = 7, hw = 6, hh = 4;
    const Image src = randomImage(w, h, 4, -0.05f, 1.2f, 29);
    const float a = 0.004f, b = 0.0005f;

    // Guide.
    Image guide(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            guide.at(x, y) = luminance(cbrtSigned(src.at(x, y, 0)), cbrtSigned(src.at(x, y, 1)),
                                       cbrtSigned(src.at(x, y, 2)));
    compute::Image *srcTexture = input(*gpu, src);
    compute::Image *guideTexture = gpu->texture(Format::R32f, src.size(), true);
    gpu->dispatch("raw_cnr_guide", {gpu->sampled(0, srcTexture), GpuDecoder::written(1, guideTexture)}, 1, 1);
    COMPARE_IMAGES(readBack(*gpu, guideTexture, 1), guide, 1e-5f, 1);

    // Half-size inputs over the pixels inside the picture (odd sides).
    Image first(hw, hh), second(hw, hh);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            float g = 0, ca = 0, cb = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    // A picture of 11 x 7 has half cells along its right and bottom edges. Their
                    // means run over the two pixels, or the one, that exist, so n and not 4 is the
                    // divisor.
                    if (sx >= w || sy >= h)
                        continue;
                    const float i = guide.at(sx, sy);
                    g += i;
                    // Colour is kept as the distance of red and blue from the guide. Green needs
                    // no entry, as the last step works it out from the other two.
                    ca += cbrtSigned(src.at(sx, sy, 0)) - i;
                    cb += cbrtSigned(src.at(sx, sy, 2)) - i;
                    n += 1;
                }
            g /= n, ca /= n, cb /= n;
            // The products are formed from the means of the 2 x 2 cell, not averaged from products
            // per pixel. They serve the variance and covariance in the next step.
            const float f[4] = {g, g * g, ca, cb}, s[4] = {g * ca, g * cb, 0, 0};
            std::copy(f, f + 4, &first.at(x, y));
            std::copy(s, s + 4, &second.at(x, y));
        }
    compute::Image *firstTexture = gpu->texture(Format::Rgba32f, first.size(), true);
    compute::Image *secondTexture = gpu->texture(Format::Rgba32f, first.size(), true);
    gpu->dispatch("raw_cnr_half",
                  {gpu->sampled(0, srcTexture), gpu->sampled(1, input(*gpu, guide)),
                   GpuDecoder::written(2, firstTexture), GpuDecoder::written(3, secondTexture)},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, firstTexture), first, 1e-5f, 4);
    COMPARE_IMAGES(readBack(*gpu, secondTexture), second, 1e-5f, 4);

    // Coefficients, from box-averaged inputs (here the unaveraged ones).
    Image ab(hw, hh);
    for (int y = 0; y < hh; ++y)
        for (int x = 0; x < hw; ++x) {
            const float *m = &first.at(x, y);
            const float *mp = &second.at(x, y);
            const float varI = std::max(0.0f, m[1] - m[0] * m[0]);
            // The guide is a cube root, so its cube brings back a linear level, which the noise
            // model expects. The floor of 1e-5 keeps the division by a power of it defined for
            // black.
            const float level0 = std::max(std::pow(std::max(m[0], 0.0f), 3.0f), 1e-5f);
            // The slope of a cube root falls with the level to the power -2/3, so a variance
            // carried through it falls with -4/3. The second term keeps eps above 0 when the noise
            // model is almost 0.
            const float eps =
                std::max(noiseVariance(a, b, level0) / std::pow(level0, 4.0f / 3.0f), 1e-6f * m[1]);
            // a1 and a2 are the slopes of a line that predicts colour from the guide. Where the
            // guide varies less than the noise, eps outweighs varI and the slope goes towards 0,
            // leaving the mean colour; where it varies more, colour follows the edge.
            const float a1 = (mp[0] - m[0] * m[2]) / (varI + eps), a2 = (mp[1] - m[0] * m[3]) / (varI + eps);
            const float k[4] = {a1, m[2] - a1 * m[0], a2, m[3] - a2 * m[0]};
            std::copy(k, k + 4, &ab.at(x, y));
        }
    const float noise[4] = {a, b, 0, 0};
    compute::Image *abTexture = gpu->texture(Format::Rgba32f, ab.size(), true);
    gpu->dispatch("raw_cnr_ab",
                  {gpu->sampled(0, input(*gpu, first)), gpu->sampled(1, input(*gpu, second)),
                   GpuDecoder::written(2, abTexture), GpuDecoder::uniformBlock(3, block(noise))},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, abTexture), ab, 1e-4f, 4);

    // Apply at full size, bilinear between half-size coefficients.
    Image applied(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A half-size value sits in the middle of its two pixels, at 2x + 0.5, hence the
            // shift. Pixel 3 reads at 1.25, a quarter of the way from cell 1 to cell 2; pixel 0
            // would read at -0.25 and is held to 0.
            const float sx = std::clamp((x - 0.5f) / 2.0f, 0.0f, float(hw - 1));
            const float sy = std::clamp((y - 0.5f) / 2.0f, 0.0f, float(hh - 1));
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const int x1 = std::min(x0 + 1, hw - 1), y1 = std::min(y0 + 1, hh - 1);
            const float fx = sx - x0, fy = sy - y0;
            float k[4];
            for (int c = 0; c < 4; ++c) {
                const float top = ab.at(x0, y0, c) + (ab.at(x1, y0, c) - ab.at(x0, y0, c)) * fx;
                const float bottom = ab.at(x0, y1, c) + (ab.at(x1, y1, c) - ab.at(x0, y1, c)) * fx;
                k[c] = top + (bottom - top) * fy;
            }
            const float i = guide.at(x, y);
            const float r3 = i + k[0] * i + k[1], b3 = i + k[2] * i + k[3];
            // Solves the luminance sum for green, so that the weighted sum of the three roots is
            // the guide again. Whatever the smoothed colour is, the brightness detail of the guide
            // survives.
            const float g3 = (i - 0.2627f * r3 - 0.0593f * b3) / 0.678f;
            applied.at(x, y, 0) = r3 * r3 * r3;
            applied.at(x, y, 1) = g3 * g3 * g3;
            applied.at(x, y, 2) = b3 * b3 * b3;
            applied.at(x, y, 3) = 1;
        }
    compute::Image *appliedTexture = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_cnr_apply",
                  {gpu->sampled(0, input(*gpu, ab)), gpu->sampled(1, input(*gpu, guide)),
                   GpuDecoder::written(2, appliedTexture)},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, appliedTexture), applied, 1e-4f, 4);

    // Blend: the coarse colour where the noise is strong beside the luminance.
    const Image coarse = randomImage(w, h, 4, 0.0f, 1.0f, 31);
    const float blendNoise[4] = {0.0f, 0.0004f, 0, 0}; // sigma 0.02: relative noise from 2 % to 10 % blends
    Image blended(w, h);
    int partial = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float ly = std::max(luminance(src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)), 1e-6f);
            // With a sigma of 0.02, a luminance of 1 gives 0.02 and keeps the pixel, 0.2 gives 0.1
            // and takes the coarse colour fully, and 0.4 gives 0.05 and a weight of about 0.32.
            const float wgt = smoothstep(0.02f, 0.1f, std::sqrt(std::max(blendNoise[1], 0.0f)) / ly);
            partial += wgt > 0 && wgt < 1;
            for (int c = 0; c < 3; ++c)
                blended.at(x, y, c) = src.at(x, y, c) + (coarse.at(x, y, c) - src.at(x, y, c)) * wgt;
            blended.at(x, y, 3) = src.at(x, y, 3);
        }
    // At least one pixel must lie on the ramp, or a hard switch between the two pictures would
    // pass as well.
    QVERIFY(partial > 0);
    compute::Image *blendTexture = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_cnr_blend",
                  {gpu->sampled(0, srcTexture), gpu->sampled(1, input(*gpu, coarse)),
                   GpuDecoder::written(2, blendTexture), GpuDecoder::uniformBlock(3, block(blendNoise))},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, blendTexture), blended, 1e-5f, 4);
}

void GpuKernelsTest::sharpeningKernels()
{
    const int w = 12, h = 9;
    Image src = randomImage(w, h, 4, 0.0f, 1.0f, 37);
    src.at(2, 3, 0) = src.at(2, 3, 1) = src.at(2, 3, 2) = 0.0f; // luminance 0: floored
    Image observed(w, h, 1), lum(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            lum.at(x, y) = luminance(src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2));
            observed.at(x, y) = std::max(lum.at(x, y), 1e-6f);
        }
    // Outputs 1 and 3 hold the floored luminance and output 2 the plain one. The floored one can
    // be divided by; the plain one still tells a black pixel from a dark one, which the last
    // sharpening step relies on.
    compute::Image *planes[3];
    for (compute::Image *&p : planes)
        p = gpu->texture(Format::R32f, src.size(), true);
    gpu->dispatch("raw_sharp_luma",
                  {gpu->sampled(0, input(*gpu, src)), GpuDecoder::written(1, planes[0]),
                   GpuDecoder::written(2, planes[1]), GpuDecoder::written(3, planes[2])},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, planes[0], 1), observed, 1e-6f, 1);
    COMPARE_IMAGES(readBack(*gpu, planes[1], 1), lum, 1e-6f, 1);
    COMPARE_IMAGES(readBack(*gpu, planes[2], 1), observed, 1e-6f, 1);

    const Image mean = randomImage(w, h, 1, 0.2f, 0.8f, 41);
    Image energy(w, h, 1);
    // Energy is the squared distance of each pixel from its local mean. The mean is random here,
    // as the kernel only takes the two inputs as given.
    for (int i = 0; i < w * h; ++i)
        energy.v[size_t(i)] =
            (observed.v[size_t(i)] - mean.v[size_t(i)]) * (observed.v[size_t(i)] - mean.v[size_t(i)]);
    compute::Image *energyTexture = gpu->texture(Format::R32f, src.size(), true);
    gpu->dispatch("raw_sharp_energy",
                  {gpu->sampled(0, input(*gpu, observed)), gpu->sampled(1, input(*gpu, mean)),
                   GpuDecoder::written(2, energyTexture)},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, energyTexture, 1), energy, 1e-6f, 1);
}

void GpuKernelsTest::sharpenApplySparesFlatAndDarkAreas()
{
    // Left half: a dark pixel within reach (no sharpening there); right half
    // and a mean of 0 along the bottom row: the rules decide pixel by pixel.
    const int w = 14, h = 10;
    Image src = randomImage(w, h, 4, 0.1f, 1.0f, 43);
    // One black pixel switches sharpening off for each pixel within two steps of it: columns 0 to
    // 3 and rows 2 to 6, 20 pixels in all.
    src.at(1, 4, 0) = src.at(1, 4, 1) = src.at(1, 4, 2) = 0.0f;
    Image observed(w, h, 1), lum(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            lum.at(x, y) = luminance(src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2));
            observed.at(x, y) = std::max(lum.at(x, y), 1e-6f);
        }
    const Image estimate = randomImage(w, h, 1, 0.0f, 1.2f, 47);
    Image mean = randomImage(w, h, 1, 0.1f, 0.9f, 53);
    for (int x = 0; x < w; ++x)
        mean.at(x, h - 1) = 0.0f;
    const Image energy = randomImage(w, h, 1, 0.0f, 0.02f, 59);
    const float a = 0.0001f, b = 0.00001f;
    Image want = src;
    int sharpened = 0, kept = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float level0 = mean.at(x, y);
            bool on = level0 > 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    on = on && lum.clamped(x + dx, y + dy) > 1e-6f;
            // want began as a copy of src, so skipping a pixel leaves it as it was, alpha
            // included.
            if (!on) {
                ++kept;
                continue;
            }
            const float o = observed.at(x, y);
            // The darkest and brightest of the 3 x 3 neighbours bound the estimate, so sharpening
            // cannot push a pixel past its surroundings and leave halos.
            float lo = 1e30f, hi = -1e30f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    lo = std::min(lo, observed.clamped(x + dx, y + dy));
                    hi = std::max(hi, observed.clamped(x + dx, y + dy));
                }
            // The second clamp holds the result between half and twice the observed value.
            // observed is never below 1e-6, so the division by o further down is defined.
            const float s = std::clamp(std::clamp(estimate.at(x, y), lo, hi), 0.5f * o, 2.0f * o);
            const float snr = std::sqrt(energy.at(x, y) / (noiseVariance(a, b, level0) * 8.0f / 9.0f));
            // Detail has to stand out from the noise: up to a ratio of 3 nothing happens, from 6
            // on the full effect applies, and at 4.5 m is 0.5, which the smooth curve below also
            // turns into half the effect.
            const float m = std::clamp((snr - 3.0f) / 3.0f, 0.0f, 1.0f);
            // All three channels are multiplied by one factor, so their ratios, and with them the
            // hue, stay the same. With m at 0 the factor is exactly 1.
            for (int c = 0; c < 3; ++c)
                want.at(x, y, c) = src.at(x, y, c) * (1 + m * m * (3 - 2 * m) * (s / o - 1));
            ++sharpened;
        }
    QVERIFY(sharpened > 0 && kept > 0);
    const float noise[4] = {a, b, 0, 0};
    compute::Image *dst = gpu->texture(Format::Rgba32f, src.size(), true);
    gpu->dispatch("raw_sharp_apply",
                  {gpu->sampled(0, input(*gpu, src)), gpu->sampled(1, input(*gpu, observed)),
                   gpu->sampled(2, input(*gpu, lum)), gpu->sampled(3, input(*gpu, estimate)),
                   gpu->sampled(4, input(*gpu, mean)), gpu->sampled(5, input(*gpu, energy)),
                   GpuDecoder::written(6, dst), GpuDecoder::uniformBlock(7, block(noise))},
                  1, 1);
    COMPARE_IMAGES(readBack(*gpu, dst), want, 1e-5f, 4);
}

// Direction 0 blurs along a row and 1 down a column. Mode 0 gives the blurred value, mode 1
// divides the second picture by it and mode 2 multiplies the second picture with it.
void GpuKernelsTest::blurTaps_data()
{
    QTest::addColumn<QVector<float>>("taps");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("mode");
    QTest::newRow("1 tap, rows") << QVector<float>{1.0f} << 0 << 0;
    QTest::newRow("3 taps, columns, aux divided") << QVector<float>{0.25f, 0.5f, 0.25f} << 1 << 1;
    QTest::newRow("5 taps, rows, aux multiplied") << QVector<float>{0.1f, 0.2f, 0.4f, 0.2f, 0.1f} << 0 << 2;
    QTest::newRow("7 taps, columns") << QVector<float>{0.05f, 0.1f, 0.15f, 0.4f, 0.15f, 0.1f, 0.05f} << 1
                                     << 0;
}

void GpuKernelsTest::blurTaps()
{
    QFETCH(QVector<float>, taps);
    QFETCH(int, direction);
    QFETCH(int, mode);
    // The taps are centred, so 5 of them reach two pixels to each side; this needs an odd number,
    // which blur insists on.
    const int w = 9, h = 8, r = int(taps.size() - 1) / 2;
    const Image src = randomImage(w, h, 1, 0.0f, 1.0f, 61);
    const Image aux = randomImage(w, h, 1, 0.0f, 1.0f, 67);
    Image want(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int i = -r; i <= r; ++i)
                sum += taps[i + r] * (direction == 0 ? src.clamped(x + i, y) : src.clamped(x, y + i));
            // The floor in the division matters where the blurred value is close to 0: the result
            // stays finite there.
            want.at(x, y) = mode == 0   ? sum
                            : mode == 1 ? aux.at(x, y) / std::max(sum, 1e-6f)
                                        : aux.at(x, y) * sum;
        }
    compute::Image *dst = gpu->texture(Format::R32f, src.size(), true);
    // The second picture is passed only for the modes that use it; mode 0 gets a null pointer.
    gpu->blur(input(*gpu, src), dst, std::vector<float>(taps.begin(), taps.end()), direction, mode,
              mode ? input(*gpu, aux) : nullptr);
    COMPARE_IMAGES(readBack(*gpu, dst, 1), want, 1e-5f, 1);
}

void GpuKernelsTest::boxShrinksAtBorders_data()
{
    QTest::addColumn<int>("radius");
    QTest::newRow("radius 0") << 0;
    QTest::newRow("radius 1") << 1;
    QTest::newRow("radius 3") << 3;
    QTest::newRow("radius past the picture") << 12;
}

void GpuKernelsTest::boxShrinksAtBorders()
{
    QFETCH(int, radius);
    const int w = 9, h = 6;
    const Image src = randomImage(w, h, 4, -1.0f, 1.0f, 71);
    // The window is cut at the border and divided by the number of pixels left in it. With a
    // radius of 3, x = 0 averages the four pixels 0 to 3; with a radius of 12 each pixel of a row
    // gets the mean of the whole row.
    const auto mean1d = [&](const Image &in, bool columns) {
        Image out(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int at = columns ? y : x, extent = columns ? h : w;
                const int lo = std::max(0, at - radius), hi = std::min(extent - 1, at + radius);
                for (int c = 0; c < 4; ++c) {
                    float sum = 0;
                    for (int i = lo; i <= hi; ++i)
                        sum += columns ? in.at(x, i, c) : in.at(i, y, c);
                    out.at(x, y, c) = sum / float(hi - lo + 1);
                }
            }
        return out;
    };
    // The cut window is always a rectangle, so a mean along the rows followed by one down the
    // columns equals the mean over the whole window, also at the corners.
    const Image want = mean1d(mean1d(src, false), true);
    compute::Image *tmp = gpu->texture(Format::Rgba32f, src.size(), true);
    compute::Image *dst = gpu->texture(Format::Rgba32f, src.size(), true);
    // The two passes need a place for the half-finished picture. The caller supplies it as tmp,
    // with the size and format of the result, and reads only dst.
    gpu->box(input(*gpu, src), dst, tmp, radius);
    const Image got = readBack(*gpu, dst);
    COMPARE_IMAGES(got, want, 1e-5f, 4);
    if (radius == 1) {
        // The corner's window is 2 x 2 pixels, not 3 x 3.
        const float corner = (src.at(0, 0, 0) + src.at(1, 0, 0) + src.at(0, 1, 0) + src.at(1, 1, 0)) / 4.0f;
        QVERIFY(std::fabs(got.at(0, 0, 0) - corner) < 1e-5f);
    }
}

QTEST_MAIN(GpuKernelsTest)
#include "tst_gpukernels.moc"
