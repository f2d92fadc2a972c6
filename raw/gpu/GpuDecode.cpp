// The chain of kernels of one GPU decode: demosaic, highlight repair, colour,
// noise measurement, repair, false colour, colour noise reduction, capture
// sharpening, lens, orientation and resize.

#include "raw/gpu/GpuDecoder.h"

#include "engine/detail/Noise.h"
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

int groups(int extent)
{
    return (extent + 15) / 16;
}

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
    return side < 3 ? 0 : (side - 3) / 4 + 1;
}

// (mean, deviation) samples from the first two floats of each texel.
std::vector<NoiseSample> samplePairs(const QByteArray &data)
{
    const qsizetype texels = data.size() / 16;
    std::vector<NoiseSample> pairs(static_cast<size_t>(texels));
    for (qsizetype i = 0; i < texels; ++i) {
        float v[2];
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
    if (plan.width < 1 || plan.height < 1 || plan.outputWidth < 1 || plan.outputHeight < 1)
        throwError(QStringLiteral("the picture has no size"));
    const uint64_t photosites = uint64_t(plan.width) * uint64_t(plan.height);
    const bool demosaiced = plan.patternSize == 2 && !plan.demosaiced.empty();
    if (demosaiced ? plan.demosaiced.size() != photosites * 4 : plan.mosaic.size() != photosites)
        throwError(QStringLiteral("the plan's sensor data does not match its size"));
}

} // namespace

DecodedPicture GpuDecoder::decode(DecodePlan &&plan, double *gpuSeconds)
{
    try {
        checkPlan(plan);
        startDecode();
        DecodedPicture result = std::move(plan.picture);
        const DecodeOptions &options = plan.options;
        const bool timing = std::getenv("HALVEX_TIMING") != nullptr;

        // Previews of Bayer pictures whose highlights were rebuilt while
        // planning work at half size from the demosaic on.
        const int bin = plan.scale <= 0.5 && options.highlights == "opposed" && plan.patternSize == 2 &&
                                plan.width >= 64 && plan.height >= 64
                            ? 2
                            : 1;
        const int W = plan.width / bin, H = plan.height / bin;
        const QSize work(W, H);
        if (bin == 2 && timing)
            std::fprintf(stderr, "  preview: worked at half size, %dx%d\n", W, H);
        compute::Image *a = texture(Format::Rgba32f, work, true);
        compute::Image *b = texture(Format::Rgba32f, work, true);
        const QSize full(plan.width, plan.height);
        const int64_t photosites = int64_t(plan.width) * int64_t(plan.height);

        // Input.
        if (plan.patternSize != 2) {
            compute::Image *mosaic = texture(Format::R32f, full, false);
            upload(mosaic, plan.mosaic.data(), photosites * int64_t(sizeof(float)));
            unset::Buffer<float>().swap(plan.mosaic);
            int32_t block[40] = {};
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                    block[y * 6 + x] = plan.pattern[y][x];
            block[36] = plan.patternSize;
            compute::Buffer *pattern = uniforms(block, sizeof(block));
            compute::Image *green = texture(Format::R32f, work, true);
            dispatch("raw_demosaic_green", {sampled(0, mosaic), written(1, green), uniformBlock(2, pattern)},
                     groups(W), groups(H));
            dispatch("raw_demosaic_colours",
                     {sampled(0, mosaic), sampled(1, green), written(2, a), uniformBlock(3, pattern)},
                     groups(W), groups(H));
        } else if (plan.demosaiced.empty()) {
            compute::Image *mosaic = texture(Format::R32f, full, false);
            upload(mosaic, plan.mosaic.data(), photosites * int64_t(sizeof(float)));
            unset::Buffer<float>().swap(plan.mosaic);
            const int32_t block[4] = {plan.pattern[0][0], plan.pattern[0][1], plan.pattern[1][0],
                                      plan.pattern[1][1]};
            compute::Buffer *pattern = uniforms(block);
            if (bin == 2) {
                compute::Image *demosaiced = texture(Format::Rgba32f, full, true);
                dispatch("raw_demosaic_mhc",
                         {sampled(0, mosaic), written(1, demosaiced), uniformBlock(2, pattern)},
                         groups(plan.width), groups(plan.height));
                dispatch("raw_bin2", {sampled(0, demosaiced), written(1, a)}, groups(W), groups(H));
            } else {
                dispatch("raw_demosaic_mhc", {sampled(0, mosaic), written(1, a), uniformBlock(2, pattern)},
                         groups(W), groups(H));
            }
        } else {
            unset::Buffer<float>().swap(plan.mosaic);
            if (bin == 2) {
                std::vector<float> binned(size_t(W) * size_t(H) * 4);
                const size_t stride = size_t(plan.width) * 4;
                workers::forBands(H, workers::poolSize(), 0, [&](int first, int last) {
                    for (int y = first; y < last; ++y)
                        for (int x = 0; x < W; ++x)
                            for (int c = 0; c < 4; ++c) {
                                const size_t top = size_t(2 * y) * stride + size_t(2 * x) * 4 + size_t(c);
                                const float sum = plan.demosaiced[top] + plan.demosaiced[top + 4] +
                                                  plan.demosaiced[top + stride] +
                                                  plan.demosaiced[top + stride + 4];
                                binned[(size_t(y) * size_t(W) + size_t(x)) * 4 + size_t(c)] = sum * 0.25f;
                            }
                });
                std::vector<float>().swap(plan.demosaiced);
                upload(a, binned.data(), int64_t(binned.size() * sizeof(float)));
            } else {
                upload(a, plan.demosaiced.data(), photosites * 16);
                std::vector<float>().swap(plan.demosaiced);
            }
        }

        // Highlight blocks.
        const std::string &highlights = options.highlights;
        const bool blocksOn = !options.cameraRgb && highlights != "filmic" && highlights != "opposed-film" &&
                              highlights != "opposed";
        const int side = highlightBlockSize(W, H);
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
        if (blocksOn) {
            compute::Image *sums = texture(Format::Rgba32f, QSize(columns, rows), true);
            dispatch("raw_highlight_blocks",
                     {sampled(0, a), written(1, sums),
                      uniformBlock(2, uniforms(&highlightsBlock, sizeof(highlightsBlock)))},
                     columns, rows);
            run({{sums, &sumsReadback}});
        } else {
            run();
        }

        // Block colours.
        std::vector<float4> colours(size_t(columns) * size_t(rows), float4{0, 0, 0, 0});
        if (blocksOn) {
            if (sumsReadback.size() != qsizetype(colours.size() * sizeof(float4)))
                throwError(QStringLiteral("the highlights' readback has the wrong size"));
            std::vector<float4> sums(colours.size());
            std::memcpy(sums.data(), sumsReadback.constData(), size_t(sumsReadback.size()));
            colours = fillBlockColours(sums, columns, rows);
        }
        compute::Image *blockColours = texture(Format::Rgba32f, QSize(columns, rows), false);
        upload(blockColours, colours.data(), int64_t(colours.size() * sizeof(float4)));

        // Colour.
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
                      {side, blocksOn ? 1 : 0, 0, 0}};
        static_assert(sizeof(colourBlock) == 112);
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                colourBlock.matrix[column][row] = plan.matrix[size_t(column * 3 + row)];
        dispatch("raw_colour",
                 {sampled(0, a), sampled(1, blockColours), written(2, b),
                  uniformBlock(3, uniforms(&colourBlock, sizeof(colourBlock)))},
                 groups(W), groups(H));
        compute::Image *current = b;
        compute::Image *spare = a;

        // Noise measurement.
        Noise fine, coarse;
        const bool noiseOn = !options.cameraRgb && (options.removeFalseColour || options.reduceColourNoise ||
                                                    options.sharpenCapture);
        const QSize fineGrid(sampleCount(W), sampleCount(H));
        const QSize coarseGrid(sampleCount((W + 1) / 2), sampleCount((H + 1) / 2));
        if (noiseOn && !fineGrid.isEmpty() && !coarseGrid.isEmpty()) {
            compute::Image *fineSamples = texture(Format::Rgba32f, fineGrid, true);
            compute::Image *coarseSamples = texture(Format::Rgba32f, coarseGrid, true);
            const int32_t fineBlock[4] = {1, 4, W, H};
            const int32_t coarseBlock[4] = {2, 4, (W + 1) / 2, (H + 1) / 2};
            dispatch("raw_noise_samples",
                     {sampled(0, current), written(1, fineSamples), uniformBlock(2, uniforms(fineBlock))},
                     groups(fineGrid.width()), groups(fineGrid.height()));
            dispatch("raw_noise_samples",
                     {sampled(0, current), written(1, coarseSamples), uniformBlock(2, uniforms(coarseBlock))},
                     groups(coarseGrid.width()), groups(coarseGrid.height()));
            QByteArray fineReadback, coarseReadback;
            run({{fineSamples, &fineReadback}, {coarseSamples, &coarseReadback}});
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
        const NoiseBlock fineBlock = noiseBlock(fine);

        // Repair of dead and negative pixels.
        if (options.removeFalseColour || options.reduceColourNoise) {
            dispatch("raw_repair",
                     {sampled(0, current), written(1, spare), uniformBlock(2, uniforms(&fineBlock))},
                     groups(W), groups(H));
            std::swap(current, spare);
        }

        // False colour.
        if (options.removeFalseColour) {
            dispatch("raw_false_colour", {sampled(0, current), written(1, spare)}, groups(W), groups(H));
            std::swap(current, spare);
        }

        // Colour noise reduction: a guided filter at half size, fine and
        // coarse levels, blended by how strong the noise is.
        if (options.reduceColourNoise) {
            const int r = colourNoiseRadius(W, H, options.colourNoise);
            const NoiseBlock scaledBlock = noiseBlock(coarse.scaled(options.colourNoise));
            compute::Buffer *scaledNoise = uniforms(&scaledBlock);
            const QSize half((W + 1) / 2, (H + 1) / 2);
            compute::Image *guide = texture(Format::R32f, work, true);
            compute::Image *first = texture(Format::Rgba32f, half, true);
            compute::Image *second = texture(Format::Rgba32f, half, true);
            compute::Image *firstMean = texture(Format::Rgba32f, half, true);
            compute::Image *secondMean = texture(Format::Rgba32f, half, true);
            compute::Image *ab = texture(Format::Rgba32f, half, true);
            compute::Image *abMean = texture(Format::Rgba32f, half, true);
            compute::Image *tmp = texture(Format::Rgba32f, half, true);
            compute::Image *coarseResult = texture(Format::Rgba32f, work, true);
            dispatch("raw_cnr_guide", {sampled(0, current), written(1, guide)}, groups(W), groups(H));
            const auto level = [&](compute::Image *source, int radius, compute::Image *target) {
                dispatch("raw_cnr_half",
                         {sampled(0, source), sampled(1, guide), written(2, first), written(3, second)},
                         groups(half.width()), groups(half.height()));
                box(first, firstMean, tmp, radius);
                box(second, secondMean, tmp, radius);
                dispatch("raw_cnr_ab",
                         {sampled(0, firstMean), sampled(1, secondMean), written(2, ab),
                          uniformBlock(3, scaledNoise)},
                         groups(half.width()), groups(half.height()));
                box(ab, abMean, tmp, radius);
                dispatch("raw_cnr_apply", {sampled(0, abMean), sampled(1, guide), written(2, target)},
                         groups(W), groups(H));
            };
            level(current, r, spare);
            level(spare, 4 * r, coarseResult);
            dispatch("raw_cnr_blend",
                     {sampled(0, spare), sampled(1, coarseResult), written(2, current),
                      uniformBlock(3, uniforms(&fineBlock))},
                     groups(W), groups(H));
        }

        // Capture sharpening: Richardson-Lucy deconvolution of luminance.
        if (options.sharpenCapture) {
            compute::Image *observed = texture(Format::R32f, work, true);
            compute::Image *luminance = texture(Format::R32f, work, true);
            compute::Image *estimate = texture(Format::R32f, work, true);
            compute::Image *other = texture(Format::R32f, work, true);
            compute::Image *tmp = texture(Format::R32f, work, true);
            compute::Image *ratio = texture(Format::R32f, work, true);
            compute::Image *mean = texture(Format::R32f, work, true);
            compute::Image *energy = texture(Format::R32f, work, true);
            dispatch("raw_sharp_luma",
                     {sampled(0, current), written(1, observed), written(2, luminance), written(3, estimate)},
                     groups(W), groups(H));
            const std::vector<float> g = gaussianWeights(0.7f / float(bin));
            const std::vector<float> box3(3, 1.0f / 3.0f);
            for (int i = 0; i < 10; ++i) {
                blur(estimate, tmp, g, 0, 0);
                blur(tmp, ratio, g, 1, 1, observed);
                blur(ratio, tmp, g, 0, 0);
                blur(tmp, other, g, 1, 2, estimate);
                std::swap(estimate, other);
            }
            blur(observed, tmp, box3, 0, 0);
            blur(tmp, mean, box3, 1, 0);
            dispatch("raw_sharp_energy", {sampled(0, observed), sampled(1, mean), written(2, ratio)},
                     groups(W), groups(H));
            blur(ratio, tmp, box3, 0, 0);
            blur(tmp, energy, box3, 1, 0);
            dispatch("raw_sharp_apply",
                     {sampled(0, current), sampled(1, observed), sampled(2, luminance), sampled(3, estimate),
                      sampled(4, mean), sampled(5, energy), written(6, spare),
                      uniformBlock(7, uniforms(&fineBlock))},
                     groups(W), groups(H));
            std::swap(current, spare);
        }

        // Lens distortion.
        const lens::Distortion &lens = result.distortion;
        if (lens.model != 0 && !(lens.model == 6 && lens.planes.empty())) {
            struct {
                float k[4];
                float shape[4];
                float centre[4];
                float planes[6][4];
                int32_t model[4];
            } lensBlock{};
            static_assert(sizeof(lensBlock) == 160);
            lensBlock.k[0] = lens.k1;
            lensBlock.k[1] = lens.k2;
            lensBlock.k[2] = lens.k3;
            lensBlock.k[3] = lens.k4;
            lensBlock.shape[0] = lens.radius / float(bin);
            lensBlock.shape[1] = lens.scale;
            lensBlock.shape[2] = lens.sampleStep;
            lensBlock.centre[0] = float((lens.centreX + 0.5) / bin - 0.5);
            lensBlock.centre[1] = float((lens.centreY + 0.5) / bin - 0.5);
            const int planes = int(std::min<size_t>(3, lens.planes.size()));
            for (int i = 0; i < planes; ++i) {
                const lens::WarpPlane &plane = lens.planes[size_t(i)];
                lensBlock.planes[2 * i][0] = float(plane.kr0);
                lensBlock.planes[2 * i][1] = float(plane.kr1);
                lensBlock.planes[2 * i][2] = float(plane.kr2);
                lensBlock.planes[2 * i][3] = float(plane.kr3);
                lensBlock.planes[2 * i + 1][0] = float(plane.kt0);
                lensBlock.planes[2 * i + 1][1] = float(plane.kt1);
            }
            lensBlock.model[0] = lens.model;
            lensBlock.model[1] = int32_t(lens.samples.size());
            lensBlock.model[2] = planes;
            const float one = 1.0f;
            compute::Buffer *profile =
                lens.samples.empty()
                    ? buffer(&one, sizeof(one))
                    : buffer(lens.samples.data(), int64_t(lens.samples.size() * sizeof(float)));
            dispatch("raw_lens",
                     {sampled(0, current), written(1, spare), readBuffer(2, profile),
                      uniformBlock(3, uniforms(&lensBlock, sizeof(lensBlock)))},
                     groups(W), groups(H));
            std::swap(current, spare);
        }

        // Orientation.
        const int o = plan.orientation;
        const bool quarter = o == 6 || o == 8;
        const int Wt = quarter ? H : W, Ht = quarter ? W : H;
        if (o == 3 || quarter) {
            compute::Image *turned = texture(Format::Rgba32f, QSize(Wt, Ht), true);
            const int32_t block[4] = {o, 0, 0, 0};
            dispatch("raw_turn", {sampled(0, current), written(1, turned), uniformBlock(2, uniforms(block))},
                     groups(Wt), groups(Ht));
            current = turned;
        }

        // Resize.
        const double s = double(bin) * plan.scale;
        if (s < 1.0) {
            std::vector<int> colFirst, rowFirst;
            std::vector<float> colWeights, rowWeights;
            int colTaps = 0, rowTaps = 0;
            lanczosWeights(plan.outputWidth, s, 0.0, colFirst, colWeights, colTaps);
            lanczosWeights(plan.outputHeight, s, std::max(0.0, Ht * s - plan.outputHeight), rowFirst,
                           rowWeights, rowTaps);
            if (colTaps < 1 || rowTaps < 1)
                throwError(QStringLiteral("the picture cannot be resized"));
            compute::Image *across = texture(Format::Rgba32f, QSize(plan.outputWidth, Ht), true);
            compute::Image *resized =
                texture(Format::Rgba32f, QSize(plan.outputWidth, plan.outputHeight), true);
            const int32_t colBlock[4] = {colTaps, 0, 0, 0};
            const int32_t rowBlock[4] = {rowTaps, 1, 0, 0};
            dispatch("raw_lanczos",
                     {sampled(0, current), written(1, across),
                      readBuffer(2, buffer(colWeights.data(), int64_t(colWeights.size() * sizeof(float)))),
                      readBuffer(3, buffer(colFirst.data(), int64_t(colFirst.size() * sizeof(int)))),
                      uniformBlock(4, uniforms(colBlock))},
                     groups(plan.outputWidth), groups(Ht));
            dispatch("raw_lanczos",
                     {sampled(0, across), written(1, resized),
                      readBuffer(2, buffer(rowWeights.data(), int64_t(rowWeights.size() * sizeof(float)))),
                      readBuffer(3, buffer(rowFirst.data(), int64_t(rowFirst.size() * sizeof(int)))),
                      uniformBlock(4, uniforms(rowBlock))},
                     groups(plan.outputWidth), groups(plan.outputHeight));
            current = resized;
        }

        // Result.
        const int64_t expected = int64_t(plan.outputWidth) * int64_t(plan.outputHeight) * 16;
        ensureMemoryFor(uint64_t(expected) * 2);
        QByteArray picture;
        const double seconds = run({{current, &picture}});
        if (picture.size() != expected)
            throwError(QStringLiteral("the picture's readback has %1 bytes, expected %2")
                           .arg(picture.size())
                           .arg(expected));
        result.width = plan.outputWidth;
        result.height = plan.outputHeight;
        result.channels = 4;
        result.pixels.resize(size_t(expected / 4));
        std::memcpy(result.pixels.data(), picture.constData(), size_t(expected));
        picture.clear();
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
