// The effects chain of the compute graph: bloom, haze, glow and halation on
// a linear picture, recorded into the current graph.
#include "film/FilmKernels.h"
#include "film/gpu/FilmGraph.h"
#include "platform/ThrowError.h"
#include "shaders/blocks/PassBlocks.h"
#include "shaders/graph/QRhiExecutor.h"

#include <algorithm>
#include <cmath>
#include <memory>

FilmGraph::FilmGraph(std::unique_ptr<compute::Executor> executor) : compute::Graph(std::move(executor)) {}

FilmGraph::FilmGraph(QRhi *rhi) : compute::Graph(compute::makeQRhiExecutor(rhi)) {}

FilmGraph::~FilmGraph() = default;

// Everything made here is also listed in effectsImages, reduced blur pictures included, so
// effects() can release the whole set through that one list.
compute::Image *FilmGraph::effectsImage(QSize pixels, compute::PixelFormat format)
{
    compute::Image *made = ownedImage(format, pixels, true, "effects");
    if (!made)
        throwError(QStringLiteral("cannot make a texture for the effects"));
    effectsImages.push_back(made);
    return made;
}

int reducedBlurFactor(float sigma)
{
    // 15.9 gives 1, 16 gives 2 and 100 gives 12. NaN and infinity are caught first, since
    // converting them to int is undefined.
    return std::isfinite(sigma) ? std::max(1, int(sigma / kReducedBlurSigma)) : 1;
}

std::pair<compute::Image *, compute::Image *> FilmGraph::reducedImages(QSize small, compute::PixelFormat format,
                                                                      int slot)
{
    for (const Reduced &r : reduced)
        if (r.size == small && r.format == format && r.slot == slot)
            return {r.first, r.second};
    const Reduced made{small, format, slot, effectsImage(small, format), effectsImage(small, format)};
    reduced.push_back(made);
    return {made.first, made.second};
}

// The first pass finishes in between before the second writes to, so from and to may be the same
// image, as the reduced blur uses them. between has to be a different one.
void FilmGraph::separableBlur(compute::Image *from, compute::Image *to, compute::Image *between, float sigma,
                              QSize over)
{
    const std::vector<float> weights = gaussianKernel(sigma);
    compute::Buffer *taps = buffer(weights.data(), weights.size() * sizeof(float));
    // Half the tap count, rounded down: 7 weights are 28 bytes and give a radius of 3.
    const int radius = int(weights.size() * sizeof(float) / 8);
    const BlurBlock across{{radius, 0, 0, 0}};
    const BlurBlock down{{radius, 1, 0, 0}};
    dispatch(compute::kernelFor("effects_blur", between->format()),
             {sampled(0, from), compute::imageStore(1, between), compute::bufferLoad(2, taps),
              compute::uniformBuffer(3, uniformsOf(across))},
             over);
    dispatch(compute::kernelFor("effects_blur", to->format()),
             {sampled(0, between), compute::imageStore(1, to), compute::bufferLoad(2, taps),
              compute::uniformBuffer(3, uniformsOf(down))},
             over);
}

// Ends in one of three ways: the untouched source for a tiny or non-finite sigma, the finished
// destination when k is 1, or a small blurred picture. In the last case destination holds nothing
// useful until expand() has run.
FilmGraph::PendingBlur FilmGraph::blurToExpand(compute::Image *source, compute::Image *destination,
                                               compute::Image *temporary, float sigma, int slot)
{
    // Also skips a sigma that is not a number, which would make no kernel.
    if (!(sigma >= 0.3f) || !std::isfinite(sigma))
        return {source};
    const int k = reducedBlurFactor(sigma);
    if (k == 1) {
        separableBlur(source, destination, temporary, sigma, size);
        return {destination};
    }
    // A wide blur on a picture k times smaller, brought back bilinearly: the
    // taps of a blur grow with its sigma, and at the effects' largest sizes
    // (sigma in the hundreds on a large picture) they made the effects the
    // export's costliest step. The block means already spread the picture by
    // (k^2 - 1) / 12 of variance, which the small blur leaves out.
    const QSize full = size;
    // One block more on each side, of the edge pixels repeated.
    const QSize small((full.width() + k - 1) / k + 2, (full.height() + k - 1) / k + 2);
    // A width of 4000 with k = 12 gives 334 blocks and, with the border, 336 pixels. For a sigma
    // of 100 the variance left is 10000 - 143 / 12, about 9988, so the small blur runs at a sigma
    // of about 8.33.
    const auto [reducedImage, between] = reducedImages(small, temporary->format(), slot);
    const double variance = double(sigma) * sigma - (double(k) * k - 1) / 12.0;
    const float smallSigma = float(std::sqrt(std::max(variance, 0.0)) / k);
    dispatch(compute::kernelFor("effects_reduce", reducedImage->format()),
             {sampled(0, source), compute::imageStore(1, reducedImage),
              compute::uniformBuffer(2, uniformsOf(BlurBlock{{k, full.width(), full.height(), 0}}))},
             small);
    separableBlur(reducedImage, reducedImage, between, smallSigma, small);
    return {destination, reducedImage, k};
}

// Writes at the current dispatch size, which must still be the one blurToExpand was called with.
// Without a reduced picture it records nothing and only passes the result on.
compute::Image *FilmGraph::expand(const PendingBlur &blurred)
{
    if (!blurred.reduced)
        return blurred.result;
    const QSize small = blurred.reduced->size();
    dispatch(compute::kernelFor("effects_expand", blurred.result->format()),
             {sampled(0, blurred.reduced), compute::imageStore(1, blurred.result),
              compute::uniformBuffer(2, uniformsOf(BlurBlock{{blurred.factor, small.width(), small.height(), 0}}))},
             size);
    return blurred.result;
}

compute::Image *FilmGraph::blur(compute::Image *source, compute::Image *destination,
                                compute::Image *temporary, float sigma)
{
    // Slot 0 can serve one blur after another because each is expanded at once, before the next
    // overwrites the small pictures.
    return expand(blurToExpand(source, destination, temporary, sigma, 0));
}

// Runs bloom, haze, then glow and halation together; the last stage that is on writes out, and the
// earlier ones write work images. With everything off the input itself comes back, so the result
// may be an image the chain does not own.
compute::Image *FilmGraph::effects(compute::Image *input, const EffectsParams &params,
                                   compute::PixelFormat format)
{
    const QSize pixels = input->size();
    if (!effectsOut || effectsOut->size() != pixels || !effectsWork[0] ||
        effectsWork[0]->format() != format) {
        for (compute::Image *image : effectsImages)
            release(image);
        effectsImages.clear();
        reduced.clear();
        // Cleared before anything new is made: if a texture fails, effectsOut is still null and
        // the next call releases the partial set and starts again.
        std::fill(std::begin(effectsWork), std::end(effectsWork), nullptr);
        effectsOut = nullptr;
        for (compute::Image *&work : effectsWork)
            work = effectsImage(pixels, format);
        effectsOut = effectsImage(pixels, compute::PixelFormat::RGBA32F);
    }
    compute::Image *const *w = effectsWork;
    compute::Image *out = effectsOut;
    // Sources take bindings 0 upwards, then the destination, then the uniforms, so the order of
    // the list must match the kernel's. The kernel follows the destination's format, because out
    // is RGBA32F whatever the work images are.
    auto effect = [&](const char *name, compute::Image *dst, const EffectBlock &block,
                      std::initializer_list<compute::Image *> sources) {
        std::vector<compute::Binding> list;
        int binding = 0;
        for (compute::Image *source : sources)
            list.push_back(sampled(binding++, source));
        list.push_back(compute::imageStore(binding++, dst));
        list.push_back(compute::uniformBuffer(binding, uniformsOf(block)));
        const QByteArray kernel = compute::kernelFor(name, dst->format());
        dispatch(kernel, list, size);
    };

    const bool light = params.glowOn || params.halationOn;
    compute::Image *current = input;
    if (params.bloomOn) {
        effect("effects_bloom_select", w[0], {{params.bloomLow, params.bloomHigh, 0, 0}, {}, {}}, {input});
        compute::Image *layer = blur(w[0], w[1], w[2], params.bloomSigma);
        compute::Image *target = params.hazeAmount > 0 || light ? w[3] : out;
        effect("effects_bloom_composite", target,
               {{params.bloomStrength, 0, 0, 0}, {}, {params.bloomMode, 0, 0, 0}}, {input, layer});
        current = target;
    }
    if (params.hazeAmount > 0) {
        compute::Image *blurred = blur(current, w[1], w[2], params.hazeSigma);
        // Haze reads current while it writes target, so it takes w[0] when bloom left its result
        // in w[3].
        compute::Image *target = light ? (current == w[3] ? w[0] : w[3]) : out;
        effect("effects_mix", target, {{params.hazeAmount, 0, 0, 0}, {}, {}}, {current, blurred});
        current = target;
    }
    if (!light)
        return current;

    // At most one of the six work images holds current, so at least five are free, and indices 0
    // to 4 below are all needed.
    std::vector<compute::Image *> free;
    for (compute::Image *work : effectsWork)
        if (work != current)
            free.push_back(work);
    // Both layers are blurred before either is brought back to full size,
    // right before the combine that reads them: on the CPU road the full-size
    // layers then live only in the combine's row bands, not as whole pictures.
    PendingBlur glow{input};
    if (params.glowOn) {
        effect("effects_glow_select", free[0], {{params.glowThreshold, 1.0f, 0, 0}, {}, {}}, {input});
        glow = blurToExpand(free[0], free[2], free[1], params.glowSigma, 1);
    }
    PendingBlur halation{input};
    if (params.halationOn) {
        const auto &tint = params.halationTint;
        effect("effects_halation_select", free[3],
               {{params.halationLow, params.halationHigh, 0, 0}, {tint[0], tint[1], tint[2], 0}, {}},
               {input});
        // free[1] serves both blurs as the in-between image, since its content is spent once a
        // blur's second pass is recorded. Slots 1 and 2 keep the two small pictures apart while
        // both wait for expand().
        halation = blurToExpand(free[3], free[4], free[1], params.halationSigma, 2);
    }
    compute::Image *const glowLayer = expand(glow);
    compute::Image *const halationLayer = expand(halation);
    // A layer that is off still needs an image at its binding; input stands there, with strength 0
    // and flag 0.
    const EffectBlock combine{{params.glowOn ? params.glowStrength : 0.0f,
                               params.halationOn ? params.halationStrength : 0.0f, params.halationLow,
                               params.halationHigh},
                              {},
                              {params.glowOn ? 1 : 0, params.halationOn ? 1 : 0, params.haloOnly ? 1 : 0, 0}};
    effect("effects_light_combine", out, combine, {current, input, glowLayer, halationLayer});
    return out;
}
