// Development of the exposed negative: log exposure, the characteristic
// curves, and, with DIR couplers, a second development with the inhibition
// (diffused sideways) taken off the log exposure.
#include "film/gpu/FilmRenderer.h"

// Writes the log exposure, develops it through the density curves, and returns that density
// directly when the couplers are off. With couplers on, that first density only feeds the coupler
// amounts; the second development starts again from logExposure and gives couplerDensity. The
// result is one of two member images, so callers must use the returned pointer.
compute::Image *FilmRenderer::develop(compute::Image *exposure)
{
    const FilmSetup &s = *setup;
    dispatch(compute::kernelFor("film_log", logExposure->format()).constData(),
             {sampled(0, exposure), compute::imageStore(1, logExposure)});
    dispatch(compute::kernelFor("film_develop", density->format()).constData(),
             {sampled(0, logExposure), compute::imageStore(1, density),
              compute::bufferLoad(2, densityCurvesBuffer), compute::uniformBuffer(3, developBuffer)});
    if (!s.couplersOn)
        return density;

    dispatch(compute::kernelFor("couplers_amount", couplerAmounts->format()).constData(),
             {sampled(0, density), compute::imageStore(1, couplerAmounts),
              compute::uniformBuffer(2, uniformsOf(s.couplers)), compute::uniformBuffer(3, developBuffer)});
    compute::Image *correction = couplerAmounts;
    if (!s.cameraSharpness && s.couplerDiffusionUm > 0) {
        // Dividing by pixelPitch turns the diffusion length into pixels. With a product of 20, a
        // pitch of 10 gives sigma 2 and a blur; a pitch of 60 gives 0.33, and the amounts stay
        // undiffused.
        const float sigma = float(s.couplerDiffusionUm * s.couplersDiffusion / pixelPitch);
        if (sigma > 0.4f) {
            blurWithKernel(couplerAmounts, diffusedCouplers, sigma);
            correction = diffusedCouplers;
        }
    }
    // Without a blur, correction and couplerAmounts are the same image bound twice, which works
    // because both are only sampled.
    dispatch(compute::kernelFor("film_develop_couplers", couplerDensity->format()).constData(),
             {sampled(0, logExposure), sampled(1, correction), compute::imageStore(2, couplerDensity),
              sampled(3, couplerAmounts), compute::bufferLoad(4, developedCurvesBuffer),
              compute::uniformBuffer(5, developBuffer), compute::bufferLoad(6, edgeScaleBuffer)});
    return couplerDensity;
}
