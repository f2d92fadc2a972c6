// The effects chain on the print, in the working format of the picture.
#include "film/gpu/FilmRenderer.h"

QRhiTexture *FilmRenderer::applyEffects(QRhiTexture *input)
{
    return effects(input, setup->effects, workFormat);
}
