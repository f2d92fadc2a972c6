// The separable blur and the three grain layers of the film renderer.
#include "film/FilmKernels.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ThrowError.h"
#include "shaders/blocks/GrainBlocks.h"

#include <algorithm>
#include <cmath>

// Picks the scratch by comparing the dispatch size with the picture's, so size must already match
// src and dst. dst may be src, but neither may be the scratch.
void FilmRenderer::blurWithKernel(compute::Image *src, compute::Image *dst, float sigma)
{
    const std::vector<float> kernel = gaussianKernel(sigma);
    const int radius = int(kernel.size() / 2);
    // The same weight goes to three channels because grain_convolve reads float4 taps; the grain
    // layers use that to give each channel a kernel of its own.
    std::vector<float4> weights(kernel.size());
    for (std::size_t i = 0; i < kernel.size(); ++i)
        weights[i] = {kernel[i], kernel[i], kernel[i], 0};
    compute::Buffer *taps = buffer(weights.data(), weights.size() * sizeof(float4));
    compute::Image *scratch = size == pictureSize ? blurScratch : shapedBlurScratch;
    if (!scratch)
        throwError(QStringLiteral("cannot make a texture the print's size"));

    ConvolveBlock across;
    across.params = {radius, 0, 0, 0};
    dispatch(compute::kernelFor("grain_convolve", scratch->format()).constData(),
             {sampled(0, src), compute::imageStore(1, scratch), compute::bufferLoad(2, taps),
              compute::uniformBuffer(3, uniformsOf(across))});
    ConvolveBlock down;
    down.params = {radius, 1, 0, 0};
    dispatch(compute::kernelFor("grain_convolve", dst->format()).constData(),
             {sampled(0, scratch), compute::imageStore(1, dst), compute::bufferLoad(2, taps),
              compute::uniformBuffer(3, uniformsOf(down))});
}

// Each of three layers draws its field from clean, blurs it across into temp and then down into
// grainy. grainy is bound for load and store, so a layer can build on what the one before left
// there; the order must stay, and only layer 0 carries the flag in the third parameter.
void FilmRenderer::grain(compute::Image *clean, compute::Image *grainy, compute::Image *field,
                         compute::Image *temp, qint32 originX, qint32 originY)
{
    const FilmSetup &s = *setup;
    compute::Buffer *selwyn = buffer(s.selwyn.data.data(), s.selwyn.data.size() * sizeof(float));
    // checkPitchAndSeed works out the same expression and refuses a setup whose seed differs, so
    // the two must change together.
    const std::uint32_t seed = fnv1a32(s.name.toUtf8()) ^ (s.grainSeedBase * 0x9E3779B9u);
    for (int layer = 0; layer < 3; ++layer) {
        GrainLayerBlock block;
        block.tableTop = {s.grainTableTop[0], s.grainTableTop[1], s.grainTableTop[2], 0};
        block.scale = {pixelPitch * pixelPitch, float(s.grainScale * s.grainScale), float(s.grainAmount),
                       float(s.grainTone)};
        block.ids = {seed, s.monochrome ? 1u : 0u, std::uint32_t(layer), std::uint32_t(s.grainSamples)};
        block.origin = {std::uint32_t(originX), std::uint32_t(originY), s.positive ? 1u : 0u, 0};
        dispatch(compute::kernelFor("film_grain_layer", field->format()).constData(),
                 {sampled(0, clean), compute::imageStore(1, field),
                  compute::uniformBuffer(2, uniformsOf(block)), compute::bufferLoad(3, selwyn)});

        // One kernel per channel, centred on one another and padded with zeros.
        std::vector<double> kernels[3];
        int widest = 0;
        for (int c = 0; c < 3; ++c) {
            // Micrometres over the pixel pitch give pixels: a cloud of 10 um at scale 1 and a
            // pitch of 5 um is 2 pixels. The table holds three layers for each channel in turn.
            kernels[c] = grainKernel(double(s.grainCloudUm[std::size_t(c * 3 + layer)]) * s.grainScale /
                                     double(pixelPitch));
            widest = std::max(widest, int(kernels[c].size() / 2));
        }
        std::vector<float4> weights(std::size_t(2 * widest + 1));
        for (int i = 0; i <= 2 * widest; ++i) {
            float tap[3];
            for (int c = 0; c < 3; ++c) {
                const int half = int(kernels[c].size() / 2);
                // Lines the centres up. With widest 4 and a five-tap kernel, half is 2: i = 4
                // reads the centre tap 2, i = 2 to 6 read taps 0 to 4, and the rest become 0.
                const int k = half + i - widest;
                tap[c] = k >= 0 && k < int(kernels[c].size()) ? float(kernels[c][std::size_t(k)]) : 0.0f;
            }
            weights[std::size_t(i)] = {tap[0], tap[1], tap[2], 0};
        }
        compute::Buffer *taps = buffer(weights.data(), weights.size() * sizeof(float4));
        ConvolveBlock across;
        across.params = {widest, 0, 0, 0};
        dispatch(compute::kernelFor("grain_convolve", temp->format()).constData(),
                 {sampled(0, field), compute::imageStore(1, temp), compute::bufferLoad(2, taps),
                  compute::uniformBuffer(3, uniformsOf(across))});
        ConvolveBlock down;
        down.params = {widest, 1, layer == 0 ? 1 : 0, 0};
        dispatch(compute::kernelFor("grain_convolve_add", grainy->format()).constData(),
                 {sampled(0, temp), sampled(1, clean), compute::imageLoadStore(2, grainy),
                  compute::bufferLoad(3, taps), compute::uniformBuffer(4, uniformsOf(down))});
    }
}
