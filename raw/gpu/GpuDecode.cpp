// The chain of kernels of one GPU decode: demosaic, highlight repair, colour,
// noise measurement, repair, false colour, colour noise reduction, capture
// sharpening, lens, orientation and resize.

#include "raw/gpu/GpuDecoder.h"

#include "ops/detail/Noise.h"
#include "platform/ThrowError.h"
#include "platform/WorkerPool.h"
#include "raw/HighlightBlocks.h"
#include "raw/Lanczos.h"
#include "raw/MemoryCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Format = GpuDecoder::Format;

// Rounds up, so a partly filled last group still runs: 16 pixels need 1 group, 17 need 2.
int groups(int extent)
{
    return (extent + 15) / 16;
}

// Four floats make one 16-byte row, the unit uniform blocks are laid out in; slope and offset fill
// the first two and the rest stay zero.
struct NoiseBlock {
    float noise[4];
};

NoiseBlock noiseBlock(const Noise &n)
{
    return {{float(n.slope), float(n.offset), 0.0f, 0.0f}};
}

// Samples along one side: 0 below 3 pixels, else (side - 3) / 4 + 1.
int sampleCount(int side)
{
    // One sample per 4 pixels wherever 3 pixels still fit: a side of 6 gives 1, a side of 7 gives
    // 2, at 0 and 4. The guard is needed because (2 - 3) / 4 truncates to 0, which would give a
    // side of 2 one sample.
    return side < 3 ? 0 : (side - 3) / 4 + 1;
}

// (mean, deviation) samples from the first two floats of each texel.
std::vector<NoiseSample> samplePairs(const QByteArray &data)
{
    // A texel read back from an Rgba32f texture is four floats, so 16 bytes.
    const qsizetype texels = data.size() / 16;
    std::vector<NoiseSample> pairs(static_cast<size_t>(texels));
    for (qsizetype i = 0; i < texels; ++i) {
        float v[2];
        // Copied rather than cast, as a byte array promises neither the alignment nor the type of
        // a float. The texel's last two floats are ignored.
        std::memcpy(v, data.constData() + i * 16, sizeof(v));
        pairs[size_t(i)] = {v[0], v[1]};
    }
    return pairs;
}

// The plan's arrays must hold what its sizes say, or uploads would read past them.
void checkPlan(const DecodePlan &plan)
{
    if (plan.patternSize != 2 && plan.patternSize != 6)
        throwError(QStringLiteral("the GPU decodes colour filter mosaics only"));
    // Has to come before the casts to unsigned below, which would turn a negative side into a huge
    // one.
    if (plan.width < 1 || plan.height < 1 || plan.outputWidth < 1 || plan.outputHeight < 1)
        throwError(QStringLiteral("the picture has no size"));
    // Widened before multiplying, so that large sides do not overflow an int.
    const uint64_t photosites = uint64_t(plan.width) * uint64_t(plan.height);
    // Mirrors the choice in loadSensorData: a 6x6 plan goes by its mosaic even if it also carries
    // demosaiced pixels, so the mosaic is what gets checked then.
    const bool demosaiced = plan.patternSize == 2 && !plan.demosaiced.empty();
    const int stride = plan.demosaicedStride;
    // The stride counts floats per pixel. Other values than 3 and 4 are refused because the later
    // code copies that many floats into texels of four.
    const bool fits =
        demosaiced ? (stride == 3 || stride == 4) && plan.demosaiced.size() == photosites * uint64_t(stride)
                   : plan.mosaic.size() == photosites;
    if (!fits)
        throwError(QStringLiteral("the plan's sensor data does not match its size"));
}

// RGB pixels as RGBA with alpha 1, as the textures take them.
unset::Buffer<float> widenedToRgba(const unset::Buffer<float> &rgb, size_t pixels)
{
    unset::Buffer<float> rgba(pixels * 4); // every value is written below
    // Capped at 65536 so that the count fits an int, and never above the pixel count, so no piece
    // is empty.
    const size_t pieces = std::min<size_t>(pixels, 1 << 16);
    workers::forPieces(int(pieces), workers::poolSize() * 4, 0, [&](int f, int l) {
        // A piece ends at the same rounded index where the next one starts, so pixels are neither
        // skipped nor written twice. With 100000 pixels in 65536 pieces, piece 0 covers pixel 0
        // and piece 1 covers pixels 1 and 2.
        for (size_t i = pixels * size_t(f) / pieces; i < pixels * size_t(l) / pieces; ++i) {
            std::copy_n(rgb.data() + i * 3, 3, rgba.data() + i * 4);
            rgba[i * 4 + 3] = 1.0f;
        }
    });
    return rgba;
}

// The lens kernel's uniform block: the distortion's coefficients for the
// working size (the centre and radius scale with the preview's bin).
struct GpuLensBlock {
    float k[4];
    float shape[4];
    float centre[4];
    float planes[6][4];
    int32_t model[4];
};
// Ten rows of 16 bytes: one each for k, shape, centre and model, and six for the planes. Keeping
// to whole rows avoids padding that the kernel would see differently; a change here needs the same
// change in the shader.
static_assert(sizeof(GpuLensBlock) == 160);

GpuLensBlock gpuLensBlockOf(const lens::Distortion &lens, int bin)
{
    GpuLensBlock block{};
    block.k[0] = lens.k1;
    block.k[1] = lens.k2;
    block.k[2] = lens.k3;
    block.k[3] = lens.k4;
    // The radius is a length in pixels, so it shrinks with the bin, whereas the coefficients and
    // the scale are passed on unchanged.
    block.shape[0] = lens.radius / float(bin);
    block.shape[1] = lens.scale;
    block.shape[2] = lens.sampleStep;
    // Pixel centres lie half a pixel in, so the half is added before dividing and taken off after.
    // With bin 2 a centre of 99.5 becomes 100 / 2 - 0.5 = 49.5; with bin 1 it stays as it is.
    block.centre[0] = float((lens.centreX + 0.5) / bin - 0.5);
    block.centre[1] = float((lens.centreY + 0.5) / bin - 0.5);
    // The block has room for three planes of two rows each, kr first and then kt; further planes
    // are dropped.
    const int planes = int(std::min<size_t>(3, lens.planes.size()));
    for (int i = 0; i < planes; ++i) {
        const lens::WarpPlane &plane = lens.planes[size_t(i)];
        block.planes[2 * i][0] = float(plane.kr0);
        block.planes[2 * i][1] = float(plane.kr1);
        block.planes[2 * i][2] = float(plane.kr2);
        block.planes[2 * i][3] = float(plane.kr3);
        block.planes[2 * i + 1][0] = float(plane.kt0);
        block.planes[2 * i + 1][1] = float(plane.kt1);
    }
    block.model[0] = lens.model;
    block.model[1] = int32_t(lens.samples.size());
    block.model[2] = planes;
    return block;
}

// Records the kernels of one decode into the decoder, step by step, and
// keeps what the steps hand on: the working size, the two pictures that
// take turns as source and target, and the measured noise.
class GpuDecodeSteps {
public:
    // Keeps references to the decoder, the plan and the result, so all three must outlive it, and
    // the plan's sensor data is freed along the way. It makes textures at once, so startDecode has
    // to come first: that call releases whatever textures the decoder still holds. With bin 2 an
    // odd last column or row is dropped: 101 pixels become 50.
    GpuDecodeSteps(GpuDecoder &decoder, DecodePlan &plan, DecodedPicture &result)
        : d(decoder), plan(plan), result(result), options(plan.options),
          timing(std::getenv("HALVEX_TIMING") != nullptr), bin(workBin(plan)), W(plan.width / bin),
          H(plan.height / bin), work(W, H)
    {
        if (bin == 2 && timing)
            std::fprintf(stderr, "  preview: worked at half size, %dx%d\n", W, H);
        // Both are made as storage because the steps write to them in turn.
        a = d.texture(Format::Rgba32f, work, true);
        b = d.texture(Format::Rgba32f, work, true);
    }

    // The steps depend on the order in which decode calls them. This one fills a, balanceAndColour
    // sets current and spare for those after it, measureNoise fills the noise block that repair
    // and sharpening use, and turn sets the height that resize needs.
    void loadSensorData();
    void balanceAndColour();
    void measureNoise();
    void repairPixels();
    void removeFalseColour();
    void reduceColourNoise();
    void sharpenCapture();
    void correctLens();
    void turn();
    void resize();
    double readResult();

private:
    // What the colour kernel needs to know about highlight blocks: their side in working pixels,
    // whether to use them, and one colour per block. The image exists even when on is false.
    struct Blocks {
        int side = 0;
        bool on = false;
        compute::Image *colours = nullptr;
    };

    // Previews of Bayer pictures whose highlights were rebuilt while
    // planning work at half size from the demosaic on.
    static int workBin(const DecodePlan &plan)
    {
        // At a scale of 0.5 or less the half-size picture still has enough pixels, since resize
        // then works with twice the scale, at most 1. The "opposed" mode is also one for which
        // highlightBlockColours gathers no block sums.
        return plan.scale <= 0.5 && plan.options.highlights == "opposed" && plan.patternSize == 2 &&
                       plan.width >= 64 && plan.height >= 64
                   ? 2
                   : 1;
    }

    void demosaicSixBySix();
    void demosaicBayer();
    void uploadDemosaiced();
    std::vector<float> binnedDemosaiced() const;
    Blocks highlightBlockColours();
    void colourNoiseLevel(compute::Image *source, int radius, compute::Image *target);
    // For kernels whose target has the working size; a target of another size needs its own group
    // counts through d.dispatch.
    void dispatchWorking(const QByteArray &shader, const std::vector<compute::Binding> &bindings)
    {
        d.dispatch(shader, bindings, groups(W), groups(H));
    }

    GpuDecoder &d;
    DecodePlan &plan;
    DecodedPicture &result;
    const DecodeOptions &options;
    const bool timing;
    // Members are initialised in the order they are declared, so bin must stay above W and H, and
    // those above work.
    const int bin;
    const int W, H;
    const QSize work;
    compute::Image *a = nullptr;
    compute::Image *b = nullptr;
    // The picture the next step reads, and the one it may write.
    compute::Image *current = nullptr;
    // Its contents are scratch: a step writes here while reading current, then the two are
    // swapped. Writing to current directly would overwrite pixels the kernel still has to read.
    compute::Image *spare = nullptr;
    // These keep their default values when measureNoise skips the measurement, and later steps use
    // them all the same.
    Noise fine, coarse;
    NoiseBlock fineBlock{};
    // The size after the orientation step.
    int turnedW = 0, turnedH = 0;

    // The colour noise reduction's textures at half size.
    struct {
        // Filled by reduceColourNoise before it calls colourNoiseLevel, which reuses the same
        // textures for both levels.
        QSize half;
        compute::Buffer *scaledNoise = nullptr;
        compute::Image *guide = nullptr, *first = nullptr, *second = nullptr, *firstMean = nullptr,
                       *secondMean = nullptr, *ab = nullptr, *abMean = nullptr, *tmp = nullptr;
    } cnr;
};

// Whichever branch runs, the picture ends up in a at the working size, as linear input for the
// colour step.
void GpuDecodeSteps::loadSensorData()
{
    if (plan.patternSize != 2)
        demosaicSixBySix();
    else if (plan.demosaiced.empty())
        demosaicBayer();
    else
        uploadDemosaiced();
}

// Works in two passes: green is filled in at all photosites first, then the colour pass reads both
// the mosaic and that green to write a. The bin is 1 here, as workBin halves 2x2 patterns alone,
// so work equals the full size.
void GpuDecodeSteps::demosaicSixBySix()
{
    const QSize full(plan.width, plan.height);
    const int64_t photosites = int64_t(plan.width) * int64_t(plan.height);
    compute::Image *mosaic = d.texture(Format::R32f, full, false);
    d.upload(mosaic, plan.mosaic.data(), photosites * int64_t(sizeof(float)));
    // Swapping with an empty buffer gives up the plan's copy now; no later step reads it, and the
    // decode needs the memory.
    unset::Buffer<float>().swap(plan.mosaic);
    // The 36 colour indices go row by row, so row 1, column 2 lands at 8, followed by the pattern
    // size. Three unused ints round the block up to whole 16-byte rows.
    int32_t block[40] = {};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            block[y * 6 + x] = plan.pattern[y][x];
    block[36] = plan.patternSize;
    compute::Buffer *pattern = d.uniforms(block, sizeof(block));
    compute::Image *green = d.texture(Format::R32f, work, true);
    dispatchWorking("raw_demosaic_green", {GpuDecoder::sampled(0, mosaic), GpuDecoder::written(1, green),
                                           GpuDecoder::uniformBlock(2, pattern)});
    dispatchWorking("raw_demosaic_colours",
                    {GpuDecoder::sampled(0, mosaic), GpuDecoder::sampled(1, green), GpuDecoder::written(2, a),
                     GpuDecoder::uniformBlock(3, pattern)});
}

void GpuDecodeSteps::demosaicBayer()
{
    const QSize full(plan.width, plan.height);
    const int64_t photosites = int64_t(plan.width) * int64_t(plan.height);
    compute::Image *mosaic = d.texture(Format::R32f, full, false);
    d.upload(mosaic, plan.mosaic.data(), photosites * int64_t(sizeof(float)));
    unset::Buffer<float>().swap(plan.mosaic);
    const int32_t block[4] = {plan.pattern[0][0], plan.pattern[0][1], plan.pattern[1][0], plan.pattern[1][1]};
    compute::Buffer *pattern = d.uniforms(block);
    // At half size the demosaic still runs on all photosites, into a full-size texture, and a
    // second kernel brings that down into a. Its group counts therefore come from the plan's size;
    // those of W and H would cover a quarter of it.
    if (bin == 2) {
        compute::Image *demosaiced = d.texture(Format::Rgba32f, full, true);
        d.dispatch("raw_demosaic_mhc",
                   {GpuDecoder::sampled(0, mosaic), GpuDecoder::written(1, demosaiced),
                    GpuDecoder::uniformBlock(2, pattern)},
                   groups(plan.width), groups(plan.height));
        dispatchWorking("raw_bin2", {GpuDecoder::sampled(0, demosaiced), GpuDecoder::written(1, a)});
    } else {
        dispatchWorking("raw_demosaic_mhc", {GpuDecoder::sampled(0, mosaic), GpuDecoder::written(1, a),
                                             GpuDecoder::uniformBlock(2, pattern)});
    }
}

// A picture demosaiced while planning: uploaded as it is, or averaged over
// 2x2 blocks for a half-size preview.
void GpuDecodeSteps::uploadDemosaiced()
{
    // The mosaic is not needed on this path, so it goes before more memory is taken.
    unset::Buffer<float>().swap(plan.mosaic);
    if (bin == 2) {
        const std::vector<float> binned = binnedDemosaiced();
        // The binned copy now holds all that is needed, so the larger buffer is freed before the
        // upload.
        unset::Buffer<float>().swap(plan.demosaiced);
        d.upload(a, binned.data(), int64_t(binned.size() * sizeof(float)));
    } else {
        const int64_t photosites = int64_t(plan.width) * int64_t(plan.height);
        // Textures take four floats per pixel and upload insists on the exact byte count, so
        // three-float pixels are widened first.
        if (plan.demosaicedStride == 3)
            plan.demosaiced = widenedToRgba(plan.demosaiced, size_t(photosites));
        d.upload(a, plan.demosaiced.data(), photosites * 16);
        unset::Buffer<float>().swap(plan.demosaiced);
    }
}

// Reads plan.demosaiced, so it must run before uploadDemosaiced frees it. Since W and H are halves
// rounded down, row 2y + 1 and column 2x + 1 are still inside the picture.
std::vector<float> GpuDecodeSteps::binnedDemosaiced() const
{
    std::vector<float> binned(size_t(W) * size_t(H) * 4);
    const size_t px = size_t(plan.demosaicedStride);
    const size_t stride = size_t(plan.width) * px;
    const unset::Buffer<float> &from = plan.demosaiced;
    // Bands write separate rows of the output, so the workers need no locking.
    workers::forBands(H, workers::poolSize(), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < W; ++x) {
                float *to = &binned[(size_t(y) * size_t(W) + size_t(x)) * 4];
                for (size_t c = 0; c < px; ++c) {
                    // Index of the block's top left value; the other three lie one pixel right,
                    // one row down, and both. With a width of 100 and 3 floats per pixel the
                    // stride is 300, so x = 2, y = 1, c = 0 gives 612, and the four are 612, 615,
                    // 912 and 915.
                    const size_t top = size_t(2 * y) * stride + size_t(2 * x) * px + c;
                    const float sum = from[top] + from[top + px] + from[top + stride] + from[top + stride + px];
                    to[c] = sum * 0.25f;
                }
                // Four-float pixels have their own fourth value averaged in the loop; three-float
                // ones have none to average.
                if (px == 3)
                    to[3] = 1.0f;
            }
    });
    return binned;
}

// The mean colour of each block's unclipped pixels, which the colour step
// gives to the clipped ones; blocks without any take their neighbours'.
GpuDecodeSteps::Blocks GpuDecodeSteps::highlightBlockColours()
{
    const std::string &highlights = options.highlights;
    Blocks blocks;
    // Off for camera RGB and for the three modes named here. The side is still worked out below,
    // as the colour image is made in either case.
    blocks.on = !options.cameraRgb && highlights != "filmic" && highlights != "opposed-film" &&
                highlights != "opposed";
    blocks.side = highlightBlockSize(W, H);
    const int side = blocks.side;
    // Rounded up so that the strips at the right and bottom edge get a block too: 100 pixels with
    // a side of 32 make 4 columns.
    const int columns = (W + side - 1) / side, rows = (H + side - 1) / side;
    const struct {
        float balance[4];
        float light[4];
        int32_t block[4];
    } highlightsBlock{{result.gains[0], result.gains[1], result.gains[2], 0.0f},
                      {plan.neutral.r, plan.neutral.g, plan.neutral.b, 0.0f},
                      {side, 0, 0, 0}};
    static_assert(sizeof(highlightsBlock) == 48);
    QByteArray sumsReadback;
    if (blocks.on) {
        compute::Image *sums = d.texture(Format::Rgba32f, QSize(columns, rows), true);
        // The block counts are passed as group counts without going through groups(): one
        // workgroup handles one block and writes one texel of sums.
        d.dispatch("raw_highlight_blocks",
                   {GpuDecoder::sampled(0, a), GpuDecoder::written(1, sums),
                    GpuDecoder::uniformBlock(2, d.uniforms(&highlightsBlock, sizeof(highlightsBlock)))},
                   columns, rows);
        // The neighbours are filled in on the CPU, so the sums have to be back before going on.
        // This runs all that was recorded so far, including the upload and demosaic.
        d.run({{sums, &sumsReadback}});
    } else {
        d.run();
    }

    // When the blocks are off these zeros are uploaded as they are, because the colour kernel has
    // a binding for the image either way.
    std::vector<float4> colours(size_t(columns) * size_t(rows), float4{0, 0, 0, 0});
    if (blocks.on) {
        // The copy below takes as many bytes as were read back, so a larger readback would run
        // past the end of sums.
        if (sumsReadback.size() != qsizetype(colours.size() * sizeof(float4)))
            throwError(QStringLiteral("the highlights' readback has the wrong size"));
        std::vector<float4> sums(colours.size());
        std::memcpy(sums.data(), sumsReadback.constData(), size_t(sumsReadback.size()));
        colours = fillBlockColours(sums, columns, rows);
    }
    blocks.colours = d.texture(Format::Rgba32f, QSize(columns, rows), false);
    d.upload(blocks.colours, colours.data(), int64_t(colours.size() * sizeof(float4)));
    return blocks;
}

// White balance, highlight repair and the camera matrix in one kernel.
void GpuDecodeSteps::balanceAndColour()
{
    // Comes first: it takes its sums from a while that still holds the picture before white
    // balance.
    const Blocks blocks = highlightBlockColours();
    struct {
        float balance[4];
        float light[4];
        float matrix[3][4];
        float gain[4];
        int32_t block[4];
    } colourBlock{{result.gains[0], result.gains[1], result.gains[2], 0.0f},
                  {plan.neutral.r, plan.neutral.g, plan.neutral.b, 0.0f},
                  {},
                  {plan.gain, 0.0f, 0.0f, 0.0f},
                  {blocks.side, blocks.on ? 1 : 0, 0, 0}};
    // Seven rows of 16 bytes. The matrix columns have four floats each, the last left at zero,
    // because uniform blocks align columns that way.
    static_assert(sizeof(colourBlock) == 112);
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            colourBlock.matrix[column][row] = plan.matrix[size_t(column * 3 + row)];
    dispatchWorking("raw_colour",
                    {GpuDecoder::sampled(0, a), GpuDecoder::sampled(1, blocks.colours),
                     GpuDecoder::written(2, b),
                     GpuDecoder::uniformBlock(3, d.uniforms(&colourBlock, sizeof(colourBlock)))});
    // The first point at which current and spare are set; steps that read them cannot run earlier.
    current = b;
    spare = a;
}

// The noise of the picture at full and half size, for the steps that adapt
// to it.
void GpuDecodeSteps::measureNoise()
{
    // The measurement costs an extra run and a wait for its results, so it is skipped when none of
    // the three steps that use the noise is asked for.
    const bool noiseOn = !options.cameraRgb &&
                         (options.removeFalseColour || options.reduceColourNoise || options.sharpenCapture);
    const QSize fineGrid(sampleCount(W), sampleCount(H));
    const QSize coarseGrid(sampleCount((W + 1) / 2), sampleCount((H + 1) / 2));
    // Tiny pictures have no samples. A side of 4 has one at full size, but its half of 2 has none,
    // so both noises keep their defaults.
    if (noiseOn && !fineGrid.isEmpty() && !coarseGrid.isEmpty()) {
        compute::Image *fineSamples = d.texture(Format::Rgba32f, fineGrid, true);
        compute::Image *coarseSamples = d.texture(Format::Rgba32f, coarseGrid, true);
        const int32_t fineGridBlock[4] = {1, 4, W, H};
        const int32_t coarseGridBlock[4] = {2, 4, (W + 1) / 2, (H + 1) / 2};
        d.dispatch("raw_noise_samples",
                   {GpuDecoder::sampled(0, current), GpuDecoder::written(1, fineSamples),
                    GpuDecoder::uniformBlock(2, d.uniforms(fineGridBlock))},
                   groups(fineGrid.width()), groups(fineGrid.height()));
        d.dispatch("raw_noise_samples",
                   {GpuDecoder::sampled(0, current), GpuDecoder::written(1, coarseSamples),
                    GpuDecoder::uniformBlock(2, d.uniforms(coarseGridBlock))},
                   groups(coarseGrid.width()), groups(coarseGrid.height()));
        QByteArray fineReadback, coarseReadback;
        // Both grids come back from a single run, so the CPU waits once.
        d.run({{fineSamples, &fineReadback}, {coarseSamples, &coarseReadback}});
        // Hands back a reference to its own argument, which lives until the end of this block, so
        // nothing is copied.
        const auto checked = [](const QByteArray &readback, QSize grid) -> const QByteArray & {
            if (readback.size() != qsizetype(grid.width()) * grid.height() * 16)
                throwError(QStringLiteral("the noise's readback has the wrong size"));
            return readback;
        };
        fine = fitNoise(samplePairs(checked(fineReadback, fineGrid)));
        coarse = fitNoise(samplePairs(checked(coarseReadback, coarseGrid)));
        result.noise[0] = fine;
        result.noise[1] = coarse;
    }
    // Done even when nothing was measured, so that the kernels below always get a filled block.
    fineBlock = noiseBlock(fine);
}

// Repair of dead and negative pixels.
void GpuDecodeSteps::repairPixels()
{
    // Runs ahead of the two colour steps, so their filters do not spread a bad pixel to its
    // neighbours; sharpening alone does not ask for it.
    if (!options.removeFalseColour && !options.reduceColourNoise)
        return;
    dispatchWorking("raw_repair", {GpuDecoder::sampled(0, current), GpuDecoder::written(1, spare),
                                   GpuDecoder::uniformBlock(2, d.uniforms(&fineBlock))});
    // The repaired picture becomes current and the old one is free to be overwritten.
    std::swap(current, spare);
}

void GpuDecodeSteps::removeFalseColour()
{
    if (!options.removeFalseColour)
        return;
    dispatchWorking("raw_false_colour", {GpuDecoder::sampled(0, current), GpuDecoder::written(1, spare)});
    std::swap(current, spare);
}

// A guided filter at half size, fine and coarse levels, blended by how
// strong the noise is.
void GpuDecodeSteps::reduceColourNoise()
{
    if (!options.reduceColourNoise)
        return;
    const int r = colourNoiseRadius(W, H, options.colourNoise);
    // The chosen strength scales the coarse noise, and both levels share that block. The blend at
    // the end uses the fine noise unscaled.
    const NoiseBlock scaledBlock = noiseBlock(coarse.scaled(options.colourNoise));
    cnr.scaledNoise = d.uniforms(&scaledBlock);
    // Rounded up, so an odd last column keeps a texel: 101 pixels give 51.
    cnr.half = QSize((W + 1) / 2, (H + 1) / 2);
    cnr.guide = d.texture(Format::R32f, work, true);
    cnr.first = d.texture(Format::Rgba32f, cnr.half, true);
    cnr.second = d.texture(Format::Rgba32f, cnr.half, true);
    cnr.firstMean = d.texture(Format::Rgba32f, cnr.half, true);
    cnr.secondMean = d.texture(Format::Rgba32f, cnr.half, true);
    cnr.ab = d.texture(Format::Rgba32f, cnr.half, true);
    cnr.abMean = d.texture(Format::Rgba32f, cnr.half, true);
    cnr.tmp = d.texture(Format::Rgba32f, cnr.half, true);
    // A third full picture is needed because the blend reads both levels while writing to current.
    compute::Image *coarseResult = d.texture(Format::Rgba32f, work, true);
    dispatchWorking("raw_cnr_guide", {GpuDecoder::sampled(0, current), GpuDecoder::written(1, cnr.guide)});
    // The guide is made once from the unfiltered picture and serves both levels. The second level
    // starts from the first one's result with four times the radius, for example 3 and then 12, to
    // reach broader blotches.
    colourNoiseLevel(current, r, spare);
    colourNoiseLevel(spare, 4 * r, coarseResult);
    // Written straight into current, whose old contents nothing needs any more, so there is no
    // swap here. Spare is left with the fine level.
    dispatchWorking("raw_cnr_blend",
                    {GpuDecoder::sampled(0, spare), GpuDecoder::sampled(1, coarseResult),
                     GpuDecoder::written(2, current), GpuDecoder::uniformBlock(3, d.uniforms(&fineBlock))});
}

// One level of the guided filter: products at half size, their box means, linear coefficients from
// those means, the coefficients averaged again, then applied with the full-size guide. The order
// matters, as each stage reads what the one before wrote. The second call overwrites the shared
// textures, so target must not be one of them.
void GpuDecodeSteps::colourNoiseLevel(compute::Image *source, int radius, compute::Image *target)
{
    const int halfX = groups(cnr.half.width()), halfY = groups(cnr.half.height());
    d.dispatch("raw_cnr_half",
               {GpuDecoder::sampled(0, source), GpuDecoder::sampled(1, cnr.guide),
                GpuDecoder::written(2, cnr.first), GpuDecoder::written(3, cnr.second)},
               halfX, halfY);
    d.box(cnr.first, cnr.firstMean, cnr.tmp, radius);
    d.box(cnr.second, cnr.secondMean, cnr.tmp, radius);
    d.dispatch("raw_cnr_ab",
               {GpuDecoder::sampled(0, cnr.firstMean), GpuDecoder::sampled(1, cnr.secondMean),
                GpuDecoder::written(2, cnr.ab), GpuDecoder::uniformBlock(3, cnr.scaledNoise)},
               halfX, halfY);
    d.box(cnr.ab, cnr.abMean, cnr.tmp, radius);
    // The half-size coefficients meet the full-size guide here, which is how edges stay sharp
    // though the filter ran on fewer pixels.
    dispatchWorking("raw_cnr_apply", {GpuDecoder::sampled(0, cnr.abMean), GpuDecoder::sampled(1, cnr.guide),
                                      GpuDecoder::written(2, target)});
}

// Richardson-Lucy deconvolution of luminance.
void GpuDecodeSteps::sharpenCapture()
{
    if (!options.sharpenCapture)
        return;
    compute::Image *observed = d.texture(Format::R32f, work, true);
    compute::Image *luminance = d.texture(Format::R32f, work, true);
    compute::Image *estimate = d.texture(Format::R32f, work, true);
    compute::Image *other = d.texture(Format::R32f, work, true);
    compute::Image *tmp = d.texture(Format::R32f, work, true);
    compute::Image *ratio = d.texture(Format::R32f, work, true);
    compute::Image *mean = d.texture(Format::R32f, work, true);
    compute::Image *energy = d.texture(Format::R32f, work, true);
    dispatchWorking("raw_sharp_luma", {GpuDecoder::sampled(0, current), GpuDecoder::written(1, observed),
                                       GpuDecoder::written(2, luminance), GpuDecoder::written(3, estimate)});
    // The blur is given in full-size pixels, so it is halved for a half-size preview: 0.7 becomes
    // 0.35.
    const std::vector<float> g = gaussianWeights(0.7f / float(bin));
    const std::vector<float> box3(3, 1.0f / 3.0f);
    // One round blurs the estimate, compares the observed picture with it, blurs that ratio and
    // corrects the estimate by it. The two-pass blurs do this without kernels of their own: mode 1
    // brings in the observed picture and mode 2 the estimate.
    for (int i = 0; i < 10; ++i) {
        d.blur(estimate, tmp, g, 0, 0);
        d.blur(tmp, ratio, g, 1, 1, observed);
        d.blur(ratio, tmp, g, 0, 0);
        // Goes to other because the same pass still reads estimate; the swap then makes the new
        // one the input of the next round.
        d.blur(tmp, other, g, 1, 2, estimate);
        std::swap(estimate, other);
    }
    // A 3x3 mean as two passes of three taps.
    d.blur(observed, tmp, box3, 0, 0);
    d.blur(tmp, mean, box3, 1, 0);
    // The deconvolution is done with ratio, so it is reused here for the energy before that is
    // averaged.
    dispatchWorking("raw_sharp_energy", {GpuDecoder::sampled(0, observed), GpuDecoder::sampled(1, mean),
                                         GpuDecoder::written(2, ratio)});
    d.blur(ratio, tmp, box3, 0, 0);
    d.blur(tmp, energy, box3, 1, 0);
    dispatchWorking("raw_sharp_apply",
                    {GpuDecoder::sampled(0, current), GpuDecoder::sampled(1, observed),
                     GpuDecoder::sampled(2, luminance), GpuDecoder::sampled(3, estimate),
                     GpuDecoder::sampled(4, mean), GpuDecoder::sampled(5, energy),
                     GpuDecoder::written(6, spare), GpuDecoder::uniformBlock(7, d.uniforms(&fineBlock))});
    std::swap(current, spare);
}

void GpuDecodeSteps::correctLens()
{
    const lens::Distortion &lens = result.distortion;
    // Model 0 has nothing to correct, and model 6 works from its planes, so without them there is
    // nothing to do either.
    if (lens.model == 0 || (lens.model == 6 && lens.planes.empty()))
        return;
    const GpuLensBlock lensBlock = gpuLensBlockOf(lens, bin);
    const float one = 1.0f;
    // The kernel's binding needs a buffer even when the profile has no samples, so a single 1
    // fills the place.
    compute::Buffer *profile =
        lens.samples.empty() ? d.buffer(&one, sizeof(one))
                             : d.buffer(lens.samples.data(), int64_t(lens.samples.size() * sizeof(float)));
    dispatchWorking("raw_lens", {GpuDecoder::sampled(0, current), GpuDecoder::written(1, spare),
                                 GpuDecoder::readBuffer(2, profile),
                                 GpuDecoder::uniformBlock(3, d.uniforms(&lensBlock, sizeof(lensBlock)))});
    std::swap(current, spare);
}

void GpuDecodeSteps::turn()
{
    const int o = orientation::valid(plan.orientation);
    const bool quarter = orientation::swapsSides(o);
    // Set before the early return below, since resize needs the height for upright pictures too. A
    // quarter turn makes 400x600 out of 600x400.
    turnedW = quarter ? H : W;
    turnedH = quarter ? W : H;
    if (o == 1)
        return;
    // A new texture rather than spare, whose sides would be wrong after a quarter turn. From here
    // on spare may no longer match current in size and must not be used as a target.
    compute::Image *turned = d.texture(Format::Rgba32f, QSize(turnedW, turnedH), true);
    const int32_t block[4] = {o, 0, 0, 0};
    d.dispatch("raw_turn",
               {GpuDecoder::sampled(0, current), GpuDecoder::written(1, turned),
                GpuDecoder::uniformBlock(2, d.uniforms(block))},
               groups(turnedW), groups(turnedH));
    current = turned;
}

// Lanczos down to the output size, across then down.
void GpuDecodeSteps::resize()
{
    // The scale left to do from the working size: a plan scale of 0.25 on a half-size preview
    // leaves 0.5, and one of 0.5 leaves 1, so nothing is resized.
    const double s = double(bin) * plan.scale;
    if (s >= 1.0)
        return;
    const int Ht = turnedH;
    std::vector<int> colFirst, rowFirst;
    std::vector<float> colWeights, rowWeights;
    int colTaps = 0, rowTaps = 0;
    lanczosWeights(plan.outputWidth, s, 0.0, colFirst, colWeights, colTaps);
    // The last offset is what the scaled height has over the output: 1001 rows at 0.5 make 500.5,
    // which is 0.5 more than an output of 500. Rounding up instead would give a negative value,
    // held at 0.
    lanczosWeights(plan.outputHeight, s, std::max(0.0, Ht * s - plan.outputHeight), rowFirst, rowWeights,
                   rowTaps);
    if (colTaps < 1 || rowTaps < 1)
        throwError(QStringLiteral("the picture cannot be resized"));
    // After the first pass the picture is narrowed but still has all its rows, which the second
    // pass then reduces.
    compute::Image *across = d.texture(Format::Rgba32f, QSize(plan.outputWidth, Ht), true);
    compute::Image *resized = d.texture(Format::Rgba32f, QSize(plan.outputWidth, plan.outputHeight), true);
    const int32_t colBlock[4] = {colTaps, 0, 0, 0};
    const int32_t rowBlock[4] = {rowTaps, 1, 0, 0};
    d.dispatch(
        "raw_lanczos",
        {GpuDecoder::sampled(0, current), GpuDecoder::written(1, across),
         GpuDecoder::readBuffer(2, d.buffer(colWeights.data(), int64_t(colWeights.size() * sizeof(float)))),
         GpuDecoder::readBuffer(3, d.buffer(colFirst.data(), int64_t(colFirst.size() * sizeof(int)))),
         GpuDecoder::uniformBlock(4, d.uniforms(colBlock))},
        groups(plan.outputWidth), groups(Ht));
    d.dispatch(
        "raw_lanczos",
        {GpuDecoder::sampled(0, across), GpuDecoder::written(1, resized),
         GpuDecoder::readBuffer(2, d.buffer(rowWeights.data(), int64_t(rowWeights.size() * sizeof(float)))),
         GpuDecoder::readBuffer(3, d.buffer(rowFirst.data(), int64_t(rowFirst.size() * sizeof(int)))),
         GpuDecoder::uniformBlock(4, d.uniforms(rowBlock))},
        groups(plan.outputWidth), groups(plan.outputHeight));
    current = resized;
}

// Runs what is recorded, reads the picture back into the result and
// answers the decode's GPU seconds.
double GpuDecodeSteps::readResult()
{
    const int64_t expected = int64_t(plan.outputWidth) * int64_t(plan.outputHeight) * 16;
    // Asks for twice the size because the readback and the result's own pixels exist side by side
    // until the copy is done.
    ensureMemoryFor(uint64_t(expected) * 2);
    QByteArray picture;
    const double seconds = d.run({{current, &picture}});
    // Also catches a picture that resize left alone but whose size is not the planned output,
    // before the copy relies on it.
    if (picture.size() != expected)
        throwError(QStringLiteral("the picture's readback has %1 bytes, expected %2")
                       .arg(picture.size())
                       .arg(expected));
    result.width = plan.outputWidth;
    result.height = plan.outputHeight;
    result.channels = 4;
    result.pixels.resize(size_t(expected / 4));
    std::memcpy(result.pixels.data(), picture.constData(), size_t(expected));
    // The decoder adds up its runs, so this includes the earlier ones for the highlights and the
    // noise.
    return seconds;
}

} // namespace

// Uses up the plan: its picture is moved into the result and its sensor data is freed while
// decoding. The seconds are written on success alone, and the pointer may be null.
DecodedPicture GpuDecoder::decode(DecodePlan &&plan, double *gpuSeconds)
{
    try {
        checkPlan(plan);
        startDecode();
        // Moved before the steps are made, because they read the gains and the distortion from the
        // result and not from the plan.
        DecodedPicture result = std::move(plan.picture);
        GpuDecodeSteps steps(*this, plan, result);
        steps.loadSensorData();
        steps.balanceAndColour();
        steps.measureNoise();
        steps.repairPixels();
        steps.removeFalseColour();
        steps.reduceColourNoise();
        steps.sharpenCapture();
        steps.correctLens();
        steps.turn();
        steps.resize();
        const double seconds = steps.readResult();
        // By now the pixels are copied into the result, so the textures can go.
        endDecode();
        if (gpuSeconds)
            *gpuSeconds = seconds;
        return result;
    } catch (...) {
        // Nothing of a failed decode is kept.
        endDecode();
        throw;
    }
}
