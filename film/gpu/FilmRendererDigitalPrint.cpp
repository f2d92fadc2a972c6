// The digital road's print stage: one pass from the scene exposure to
// output RGB.
#include "film/gpu/FilmRenderer.h"
#include "platform/ThrowError.h"

void FilmRenderer::printDigital(compute::Image *input, compute::Image *output)
{
    if (!digitalBuffer)
        throwError(QStringLiteral("cannot make a uniform buffer"));
    dispatch("digital_print",
             {sampled(0, input), compute::imageStore(1, output),
              compute::sampledImage(2, dodgeBurnInUse, compute::Filter::Linear),
              compute::uniformBuffer(3, digitalBuffer), compute::uniformBuffer(4, shapeBuffer)});
}
