// Renders of the print at full resolution from the kept full-size picture:
// a zoomed region scaled to its view, and the loupe's window of one print
// pixel per loupe pixel. Both compose like the interactive render and show a
// white balance still being decoded through the bridge, as it does.
#include "engine/RenderEngine.h"

#include "engine/render/Composition.h"
#include "engine/render/PartTiming.h"
#include "engine/render/PrintBoxes.h"
#include "engine/render/WhiteBridge.h"
#include "recipe/RecipeSections.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// The side of a detail box from the GPU's free memory, and its tile step.
int detailSide(std::int64_t free)
{
    if (free < 0)
        return 3072;
    return std::clamp(int(std::sqrt(double(free) / 3 / 250)), 1024, 3072);
}

// The tile length along one side of a detail box: as few tiles as keep each
// within a print box of `side` with the margins around it, of equal lengths
// so that the renderer keeps one texture size. A box split in halves is the
// least any side gets.
int detailStep(int length, int margin, int side)
{
    // alignedInterval adds up to 2 x 64 for its alignment.
    const int most = std::max(side / 2, side - 2 * margin - 128);
    const int tiles = (length + most - 1) / most;
    return (length + tiles - 1) / tiles;
}

// An RGB32 image the print's window rows go into, as printPart writes them.
// A large one takes its memory from the large-buffer allocator: a zoomed
// view's image is tens of megabytes, which otherwise fault in page by page
// under the copy of every edit.
QImage printedImage(QSize size)
{
    const qsizetype line = qsizetype(size.width()) * 4;
    const std::size_t bytes = std::size_t(line) * std::size_t(size.height());
    if (bytes < unset::kHugeFrom) {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull())
            throw std::runtime_error("there is not enough memory for the detail image");
        return image;
    }
    void *block = unset::newLargeBlock(bytes);
    QImage image(
        static_cast<uchar *>(block), size.width(), size.height(), line, QImage::Format_RGB32,
        [](void *data) { unset::deleteLargeBlock(data); }, block);
    if (image.isNull()) {
        unset::deleteLargeBlock(block);
        throw std::runtime_error("there is not enough memory for the detail image");
    }
    return image;
}

RenderEngine::DisplayRows rowsAt(QImage &image, int x, int y)
{
    return {image.bits() + std::size_t(y) * std::size_t(image.bytesPerLine()) + std::size_t(x) * 4,
            std::size_t(image.bytesPerLine())};
}

QImage shownInSrgb(QImage image, const std::string &space)
{
    image.setColorSpace(colorSpaceNamed(space));
    if (space != "sRGB")
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage RenderEngine::composedDetail(const Recipe &recipe,
                                    const std::function<QImage(const Recipe &, QRectF *)> &single,
                                    const std::function<QRectF()> &layerRegion, QRectF *renderedRegion)
{
    if (!recipe.panelsOff.empty())
        return composedDetail(effectiveRecipe(recipe), single, layerRegion, renderedRegion);
    if (!recipe.noFilm && recipe.intensity != 100) {
        const QImage neutral =
            composedDetail(composition::neutralRecipeFor(recipe), single, layerRegion, nullptr);
        Recipe full = recipe;
        full.intensity = 100;
        const QImage look = composedDetail(full, single, layerRegion, renderedRegion);
        return composition::blendLookAmount(look, neutral, recipe.intensity / 100);
    }
    if (recipe.layerPass == 0 &&
        std::any_of(recipe.masks.begin(), recipe.masks.end(), composition::layerHasOwnLook)) {
        Recipe base = recipe;
        base.layerPass = 1;
        QImage result = composedDetail(base, single, layerRegion, renderedRegion);
        if (result.isNull())
            return result;
        const ResolvedRecipe resolved = resolve(recipe);
        const GeometryMap map(resolved.recipe.frameGeometry, fullWidth, fullHeight, false);
        const QRectF region = layerRegion();
        for (const LocalMask &layer : recipe.masks) {
            if (!composition::layerHasOwnLook(layer))
                continue;
            const QImage own =
                composedDetail(composition::layerRecipe(recipe, layer), single, layerRegion, nullptr);
            std::vector<float> weights;
            maskWindow(weights, layer, map, result.size(), PointD{region.x(), region.y()},
                       PointD{region.width(), region.height()}, &source, path, resolved.recipe.exposureEV);
            composition::blendThroughMask(result, own, weights);
        }
        return result;
    }
    return single(recipe, renderedRegion);
}

QImage RenderEngine::renderDetail(const Recipe &recipe, const QRectF &region, QSize target,
                                  QRectF *renderedRegion)
{
    if (fullWidth <= 0 || fullHeight <= 0 || target.isEmpty())
        return QImage();
    QRectF lastRegion;
    auto single = [&](const Recipe &given, QRectF *rendered) -> QImage {
        ensureGpu();
        const Recipe R = resolve(given).recipe;
        const GeometryMap map(R.frameGeometry, fullWidth, fullHeight, false);
        const int W = int(map.outputWidth), H = int(map.outputHeight);
        const QRect box = QRectF(region.x() * W, region.y() * H, region.width() * W, region.height() * H)
                              .toAlignedRect()
                              .intersected(QRect(0, 0, W, H));
        if (box.isEmpty())
            return QImage();
        const int side = detailSide(gpuFreeMemory(rhi.get()));
        // Each tile is a print box of its own, with the film's and the
        // print's margins around it: fewer, larger tiles print fewer margins
        // and let the renderer keep the one box between edits. The tiles
        // share one prepared look.
        PartTiming timing;
        PreparedLook look = lookForPart(R, fullWidth, fullHeight, fullName, &timing);
        // The full-size picture has the white balance of the decode shown;
        // a balance still being decoded reaches it through the bridge, as it
        // reaches the picture around it.
        whitebridge::foldPrepared(look.setup, whiteBalanceBridge.value_or(identityMatrix()), R.toneMapper);
        timing.mark("setup");
        if (timing.on())
            std::fprintf(stderr, "renderDetail look:%s\n", qPrintable(timing.phases()));
        const printboxes::Margins margins = printboxes::marginsOf(look.setup, !map.identity);
        const int reach = margins.film + margins.print;
        const int stepX = detailStep(box.width(), reach, side);
        const int stepY = detailStep(box.height(), reach, side);
        const FrameSource frame = fullSource(R.lensVignetting / 100, R.frameGeometry);
        QImage image = printedImage(box.size());
        for (int ty = 0; ty < box.height(); ty += stepY)
            for (int tx = 0; tx < box.width(); tx += stepX) {
                const QRect window(box.x() + tx, box.y() + ty, std::min(stepX, box.width() - tx),
                                   std::min(stepY, box.height() - ty));
                const DisplayRows rows = rowsAt(image, tx, ty);
                printPart(printCache, frame, fullName, R, window, side, &rows, nullptr, &look);
            }
        image = shownInSrgb(std::move(image), R.outputColorSpace);
        if (image.width() > target.width() + 1 || image.height() > target.height() + 1)
            image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        lastRegion = QRectF(double(box.x()) / W, double(box.y()) / H, double(box.width()) / W,
                            double(box.height()) / H);
        if (rendered)
            *rendered = lastRegion;
        return image;
    };
    return composedDetail(
        recipe, single, [&] { return lastRegion; }, renderedRegion);
}

QImage RenderEngine::renderLoupe(const Recipe &recipe, const PointD &centre, int width, int height)
{
    if (width < 1 || height < 1 || fullWidth <= 0 || fullHeight <= 0)
        return QImage();
    QRectF lastRegion;
    auto single = [&](const Recipe &given, QRectF *) -> QImage {
        ensureGpu();
        const Recipe R = resolve(given).recipe;
        const GeometryMap map(R.frameGeometry, fullWidth, fullHeight, false);
        const int W = int(map.outputWidth), H = int(map.outputHeight);
        const int w = std::min(width, W), h = std::min(height, H);
        if (w < 1 || h < 1)
            return QImage();
        const int x = std::clamp(int(std::lround(W * centre.x - w / 2.0)), 0, W - w);
        const int y = std::clamp(int(std::lround(H * centre.y - h / 2.0)), 0, H - h);
        const int maxSide = std::max(detailSide(gpuFreeMemory(rhi.get())), std::max(w, h) + 256);
        const FrameSource frame = fullSource(R.lensVignetting / 100, R.frameGeometry);
        PreparedLook look = lookForPart(R, fullWidth, fullHeight, fullName);
        whitebridge::foldPrepared(look.setup, whiteBalanceBridge.value_or(identityMatrix()), R.toneMapper);
        QImage image = printedImage(QSize(w, h));
        const DisplayRows rows = rowsAt(image, 0, 0);
        printPart(printCache, frame, fullName, R, QRect(x, y, w, h), maxSide, &rows, nullptr, &look);
        lastRegion = QRectF(double(x) / W, double(y) / H, double(w) / W, double(h) / H);
        return shownInSrgb(std::move(image), R.outputColorSpace);
    };
    return composedDetail(
        recipe, single, [&] { return lastRegion; }, nullptr);
}
