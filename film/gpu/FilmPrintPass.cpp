// The print stage of the film road (print_and_scan) and the restore of the
// grainy print's local mean.
#include "film/gpu/FilmRenderer.h"

void FilmRenderer::print(compute::Image *input, compute::Image *output)
{
    if (digitalRoad) {
        printDigital(input, output);
        return;
    }
    dispatch(compute::kernelFor("print_and_scan", output->format()).constData(),
             {sampled(0, input), compute::imageStore(1, output), sampled(2, toneLutTexture),
              compute::sampledImage(3, dodgeBurnInUse, compute::Filter::Linear),
              compute::bufferLoad(4, spectraBuffer), compute::uniformBuffer(5, printBuffer),
              compute::bufferLoad(6, toneShiftBuffer), compute::uniformBuffer(7, shapeBuffer),
              compute::sampledImage(8, dustInUse, compute::Filter::Linear)});
}

void FilmRenderer::restoreGrainMean(compute::Image *clean, compute::Image *grainy,
                                    compute::Image *printOutput, bool shaped)
{
    compute::Image *t1 = shaped ? shapedWorkB : workB;
    compute::Image *t2 = shaped ? shapedWorkA : workA;
    compute::Image *t3 = shaped ? shapedGrainy : scattered;
    // The grain with the opposite sign, printed: the mean of the two prints
    // is the grainy print's local level without the grain's own tone shift.
    dispatch(compute::kernelFor("grain_mirror", t1->format()).constData(),
             {sampled(0, clean), sampled(1, grainy), compute::imageStore(2, t1)});
    print(t1, t2);
    dispatch(compute::kernelFor("grain_even_mean", t1->format()).constData(),
             {sampled(0, printOutput), sampled(1, t2), compute::imageStore(2, t1)});
    blurWithKernel(t1, t3, 3.0f);
    print(clean, t2);
    blurWithKernel(t2, t1, 3.0f);
    dispatch(compute::kernelFor("grain_restore_mean", printOutput->format()).constData(),
             {compute::imageLoadStore(0, printOutput), sampled(1, t3), sampled(2, t1)});
}
