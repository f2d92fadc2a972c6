// The effects chain on the print, in the working format of the picture.
#include "film/gpu/FilmRenderer.h"

compute::Image *FilmRenderer::applyEffects(compute::Image *input)
{
    return effects(input, setup->effects, workFormat);
}
