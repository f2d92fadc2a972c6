// The print stage of the film road (print_and_scan) and the restore of the
// grainy print's local mean.
#include "film/gpu/FilmRenderer.h"
#include "film/gpu/KernelVariants.h"
#include "platform/ThrowError.h"

namespace {
constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;
}

void FilmRenderer::print(QRhiTexture *input, QRhiTexture *output)
{
    if (digitalRoad) {
        printDigital(input, output);
        return;
    }
    dispatch(kernelFor("print_and_scan", output->format()).constData(),
             {sampled(0, input), QRhiShaderResourceBinding::imageStore(1, kCompute, output, 0),
              sampled(2, toneLutTexture),
              QRhiShaderResourceBinding::sampledTexture(3, kCompute, dodgeBurnInUse, linearSampler),
              QRhiShaderResourceBinding::bufferLoad(4, kCompute, spectraBuffer),
              QRhiShaderResourceBinding::uniformBuffer(5, kCompute, printBuffer),
              QRhiShaderResourceBinding::bufferLoad(6, kCompute, toneShiftBuffer),
              QRhiShaderResourceBinding::uniformBuffer(7, kCompute, shapeBuffer),
              QRhiShaderResourceBinding::sampledTexture(8, kCompute, dustInUse, linearSampler)});
}

void FilmRenderer::restoreGrainMean(QRhiTexture *clean, QRhiTexture *grainy, QRhiTexture *printOutput,
                                    bool shaped)
{
    QRhiTexture *t1 = shaped ? shapedWorkB : workB;
    QRhiTexture *t2 = shaped ? shapedWorkA : workA;
    QRhiTexture *t3 = shaped ? shapedGrainy : scattered;
    // The grain with the opposite sign, printed: the mean of the two prints
    // is the grainy print's local level without the grain's own tone shift.
    dispatch(
        kernelFor("grain_mirror", t1->format()).constData(),
        {sampled(0, clean), sampled(1, grainy), QRhiShaderResourceBinding::imageStore(2, kCompute, t1, 0)});
    print(t1, t2);
    dispatch(
        kernelFor("grain_even_mean", t1->format()).constData(),
        {sampled(0, printOutput), sampled(1, t2), QRhiShaderResourceBinding::imageStore(2, kCompute, t1, 0)});
    blurWithKernel(t1, t3, 3.0f);
    print(clean, t2);
    blurWithKernel(t2, t1, 3.0f);
    dispatch(kernelFor("grain_restore_mean", printOutput->format()).constData(),
             {QRhiShaderResourceBinding::imageLoadStore(0, kCompute, printOutput, 0), sampled(1, t3),
              sampled(2, t1)});
}
