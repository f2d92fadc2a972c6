// The digital road's print stage: one pass from the scene exposure to
// output RGB.
#include "film/gpu/FilmRenderer.h"
#include "platform/ThrowError.h"

namespace {
constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;
}

void FilmRenderer::printDigital(QRhiTexture *input, QRhiTexture *output)
{
    if (!digitalBuffer)
        throwError(QStringLiteral("cannot make a uniform buffer"));
    dispatch("digital_print",
             {sampled(0, input), QRhiShaderResourceBinding::imageStore(1, kCompute, output, 0),
              QRhiShaderResourceBinding::sampledTexture(2, kCompute, dodgeBurnInUse, linearSampler),
              QRhiShaderResourceBinding::uniformBuffer(3, kCompute, digitalBuffer),
              QRhiShaderResourceBinding::uniformBuffer(4, kCompute, shapeBuffer)});
}
