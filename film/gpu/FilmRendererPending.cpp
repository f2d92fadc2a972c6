// Passes of the film renderer that are still being written; each throws
// until its own source file replaces it.
#include "film/gpu/FilmRenderer.h"

#include <stdexcept>

QRhiTexture *FilmRenderer::scatter(QRhiTexture *, QRhiTexture *, QRhiTexture *, QRhiTexture *)
{
    throw std::runtime_error("not built yet");
}

QRhiTexture *FilmRenderer::develop(QRhiTexture *)
{
    throw std::runtime_error("not built yet");
}

void FilmRenderer::printDigital(QRhiTexture *, QRhiTexture *)
{
    throw std::runtime_error("not built yet");
}

QRhiTexture *FilmRenderer::applyEffects(QRhiTexture *)
{
    throw std::runtime_error("not built yet");
}

void FilmRenderer::setToneDragSources(const float *, const float *, int, int)
{
    throw std::runtime_error("not built yet");
}

bool FilmRenderer::dragTone(const float *, int, int, float)
{
    throw std::runtime_error("not built yet");
}

QRhiTexture *FilmRenderer::toneDragTexture(QSize)
{
    throw std::runtime_error("not built yet");
}
