// Development of the exposed negative: log exposure, the characteristic
// curves, and, with DIR couplers, a second development with the inhibition
// (diffused sideways) taken off the log exposure.
#include "film/gpu/FilmRenderer.h"
#include "film/gpu/KernelVariants.h"

namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

QRhiShaderResourceBinding store(int binding, QRhiTexture *texture)
{
    return QRhiShaderResourceBinding::imageStore(binding, kCompute, texture, 0);
}

} // namespace

QRhiTexture *FilmRenderer::develop(QRhiTexture *exposure)
{
    const FilmSetup &s = *setup;
    dispatch(kernelFor("film_log", logExposure->format()).constData(),
             {sampled(0, exposure), store(1, logExposure)});
    dispatch(kernelFor("film_develop", density->format()).constData(),
             {sampled(0, logExposure), store(1, density),
              QRhiShaderResourceBinding::bufferLoad(2, kCompute, densityCurvesBuffer),
              QRhiShaderResourceBinding::uniformBuffer(3, kCompute, developBuffer)});
    if (!s.couplersOn)
        return density;

    dispatch(kernelFor("couplers_amount", couplerAmounts->format()).constData(),
             {sampled(0, density), store(1, couplerAmounts),
              QRhiShaderResourceBinding::uniformBuffer(2, kCompute, uniformsOf(s.couplers)),
              QRhiShaderResourceBinding::uniformBuffer(3, kCompute, developBuffer)});
    QRhiTexture *correction = couplerAmounts;
    if (!s.cameraSharpness && s.couplerDiffusionUm > 0) {
        const float sigma = float(s.couplerDiffusionUm * s.couplersDiffusion / pixelPitch);
        if (sigma > 0.4f) {
            blurWithKernel(couplerAmounts, diffusedCouplers, sigma);
            correction = diffusedCouplers;
        }
    }
    dispatch(kernelFor("film_develop_couplers", couplerDensity->format()).constData(),
             {sampled(0, logExposure), sampled(1, correction), store(2, couplerDensity),
              sampled(3, couplerAmounts),
              QRhiShaderResourceBinding::bufferLoad(4, kCompute, developedCurvesBuffer),
              QRhiShaderResourceBinding::uniformBuffer(5, kCompute, developBuffer),
              QRhiShaderResourceBinding::bufferLoad(6, kCompute, edgeScaleBuffer)});
    return couplerDensity;
}
