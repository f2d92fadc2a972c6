// Light spreading in the emulsion before it is recorded: a short-range
// scatter (a narrow core and a wider tail) and halation, the tinted rings of
// light reflected back from the film base.
#include "film/FilmKernels.h"
#include "film/gpu/FilmRenderer.h"
#include "film/gpu/ScatterParams.h"
#include "shaders/blocks/PassBlocks.h"

#include <algorithm>
#include <cmath>

// Blurs src into core and tail, mixes the three into dst, then sums one blurred ring per bounce in
// core and adds the sum to the current picture. Either half is skipped when its amount or radius
// is too small. The result can therefore be src, dst or tail, and callers must use the returned
// pointer and treat core and tail as overwritten.
compute::Image *FilmRenderer::scatter(compute::Image *src, compute::Image *dst, compute::Image *core,
                                      compute::Image *tail)
{
    const FilmSetup &s = *setup;
    const StockHalation &h = s.halation;
    compute::Image *current = src;

    const double amount = s.cameraSharpness ? 0.0 : s.scatterAmount;
    // The three channels share one blur radius, the mean of theirs, in pixels: a mean of 6 at
    // scale 1 and pitch 3 gives 2.
    const float coreSigma = float(meanOf(h.scatterCoreUm.data(), 3) * s.scatterScale / pixelPitch);
    const float tailSigma = float(meanOf(h.scatterTailUm.data(), 3) * s.scatterScale / pixelPitch);
    // One radius above the limit is enough, since the mix needs both blurs; the smaller one is
    // then raised to 0.05.
    const bool scattered = amount > 0 && (coreSigma > 0.05f || tailSigma > 0.05f);
    if (scattered) {
        blurWithKernel(src, core, std::max(0.05f, coreSigma));
        blurWithKernel(src, tail, std::max(0.05f, tailSigma * 1.5236f));
        const auto &w = h.scatterTailWeight;
        const ScatterBlock block{{w[0], w[1], w[2], 0}, {float(amount), 0, 0, 0}};
        dispatch(compute::kernelFor("scatter_mix", dst->format()).constData(),
                 {sampled(0, src), sampled(1, core), sampled(2, tail), compute::imageStore(3, dst),
                  compute::uniformBuffer(4, uniformsOf(block))});
        current = dst;
    }

    const std::array<double, 3> strength = halationStrengthOf(s);
    const float ringSigma = float(meanOf(h.halationFirstSigmaUm.data(), 3) * s.halationScale / pixelPitch);
    // Written as negated comparisons so that a NaN ring radius also leaves here.
    if (!(*std::max_element(strength.begin(), strength.end()) > 0) || !(ringSigma > 0.05f))
        return current;

    const std::vector<double> weights = halationRingWeights(h.halationNBounces, h.halationBounceDecay);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Each ring is blurred from current, not from the ring before. A ringSigma of 4 gives 4,
        // 5.66 and 6.93 for the first three.
        blurWithKernel(current, tail, std::max(0.05f, float(std::sqrt(double(i + 1)) * ringSigma)));
        // The second value marks the first ring, when core still holds the scatter blur or older
        // pixels.
        const AccumulateBlock block{{float(weights[i]), 0, 0, 0}, {i == 0 ? 1 : 0, 0, 0, 0}};
        dispatch(compute::kernelFor("accumulate_scaled", core->format()).constData(),
                 {sampled(0, tail), compute::imageLoadStore(1, core),
                  compute::uniformBuffer(2, uniformsOf(block))});
    }
    // The output may not be the image being read: after a scatter current is dst, and tail is free
    // once the last ring is summed.
    compute::Image *out = scattered ? tail : dst;
    const HalationBlock block{{float(strength[0]), float(strength[1]), float(strength[2]), 0},
                              {h.halationRenormalize ? 1 : 0, 0, 0, 0}};
    dispatch(compute::kernelFor("halation_add", out->format()).constData(),
             {sampled(0, current), sampled(1, core), compute::imageStore(2, out),
              compute::uniformBuffer(3, uniformsOf(block))});
    return out;
}
