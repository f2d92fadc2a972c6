// The tone drag: while a tone control is dragged, the picture is rewritten
// from two source images and a small gain grid, each step run at once,
// outside the recorded graph.
#include "film/gpu/FilmRenderer.h"
#include "platform/ThrowError.h"

#include <limits>

namespace {

// Keeps two full-size sources on the GPU so that each drag step uploads only the grid and four
// numbers before rewriting pictureTexture. setToneDragSources must have loaded sources of the
// picture's size before dragTone does anything; otherwise dragTone returns false. The images hold
// four floats, 16 bytes, per pixel, and their byte count must fit 32 bits: 16384 x 16383 passes,
// while 16384 x 16384 is one byte too many.
bool fitsUpload(QSize pixels)
{
    return qint64(pixels.width()) * pixels.height() * 16 <= qint64(std::numeric_limits<quint32>::max());
}

} // namespace

compute::Image *FilmRenderer::toneDragTexture(QSize textureSize)
{
    compute::Image *made = fitsUpload(textureSize)
                               ? ownedImage(compute::PixelFormat::RGBA32F, textureSize, false, "tone drag")
                               : nullptr;
    if (!made)
        throwError(QStringLiteral("cannot make a texture for a tone drag"));
    return made;
}

void FilmRenderer::setToneDragSources(const float *base, const float *aux, int width, int height)
{
    const QSize sourceSize(width, height);
    // Sources that do not match the current picture are ignored without an error, and those loaded
    // earlier stay in place.
    if (!pictureTexture || sourceSize != pictureSize || !base || !aux)
        return;
    // Both sources are made together at one size, so testing dragBase covers dragAux too. The 16
    // uniform bytes are the four floats that dragTone writes.
    if (!dragBase || dragBase->size() != sourceSize) {
        releaseToneDrag();
        dragBase = toneDragTexture(sourceSize);
        dragAux = toneDragTexture(sourceSize);
        dragUniforms = ownedUniforms(16);
    }
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 16;
    uploadNow(dragBase, base, bytes);
    uploadNow(dragAux, aux, bytes);
}

bool FilmRenderer::dragTone(const float *grid, int gridWidth, int gridHeight, float amount)
{
    // Also refuses sources left from a picture of another size, before anything is written.
    if (!dragBase || !pictureTexture || dragBase->size() != pictureSize || gridWidth <= 0 ||
        gridHeight <= 0 || !grid)
        return false;
    const QSize gridSize(gridWidth, gridHeight);
    // The grid texture is kept between steps and remade only when the grid changes its dimensions.
    if (!dragGrid || dragGrid->size() != gridSize) {
        drop(dragGrid);
        dragGrid = fitsUpload(gridSize)
                       ? ownedImage(compute::PixelFormat::RGBA32F, gridSize, false, "tone drag")
                       : nullptr;
        if (!dragGrid)
            throwError(QStringLiteral("cannot make a texture for a tone drag's grid"));
    }
    uploadNow(dragGrid, grid, std::size_t(gridWidth) * std::size_t(gridHeight) * 16);
    const float params[4] = {amount, float(gridWidth), float(gridHeight), 0};
    writeUniform(dragUniforms, params);
    // The picture is now the drag's: a run must start from the exposure again.
    pictureIntact = false;
    runAside("scene_drag_gain",
             {sampled(0, dragBase), sampled(1, dragAux), sampled(2, dragGrid),
              compute::imageStore(3, pictureTexture), compute::uniformBuffer(4, dragUniforms)},
             pictureSize);
    return true;
}
