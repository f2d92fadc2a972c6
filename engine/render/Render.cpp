// The interactive render: the roads that split a render into partial renders
// (sections switched off, half resolution while dragging, look amount, mask
// layers with looks of their own) and the full render with its tints and
// clipping marks.
#include "engine/RenderEngine.h"
#include "ops/colour/MatchedCurve.h"

#include "engine/render/Composition.h"
#include "engine/render/FrameShape.h"
#include "engine/render/MatchedRounds.h"
#include "engine/render/WhiteBridge.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/Jobs.h"
#include "platform/WorkerPool.h"
#include "recipe/RecipeSections.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

bool geometryMovesPixels(const FrameGeometry &g)
{
    return g.quarterTurns != 0 || g.mirrored || g.straighten != 0 || g.perspectiveVertical != 0 ||
           g.perspectiveHorizontal != 0;
}

QList<quint32> countsOf(const std::vector<std::uint8_t> &bytes)
{
    QList<quint32> counts(qsizetype(bytes.size() / 4));
    if (!counts.empty())
        std::memcpy(counts.data(), bytes.data(), size_t(counts.size()) * 4);
    return counts;
}

// The map cell under display pixel (x, y), through the map's inverse.
struct CellLookup {
    const GeometryMap &map;
    int mapWidth, mapHeight;

    std::size_t at(int x, int y) const
    {
        const PointD s = map.inverse.apply(PointD{x + 0.5, y + 0.5});
        const int cx = std::clamp(int(s.x / map.sourceWidth * mapWidth), 0, mapWidth - 1);
        const int cy = std::clamp(int(s.y / map.sourceHeight * mapHeight), 0, mapHeight - 1);
        return std::size_t(cy) * std::size_t(mapWidth) + std::size_t(cx);
    }
};

// The display bytes (RGBA, 8 bits) as the RGB32 picture the window shows,
// each row swizzled by the workers; null when `wanted` is false or a pixel is
// not opaque, for Qt's own conversion to take the picture as it is. Every
// preview of a drag is handed over this way.
QImage opaqueRgb32(const std::vector<std::uint8_t> &display, int width, int height, bool wanted)
{
    if (!wanted)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    uchar *const bits = image.bits();
    const std::size_t stride = std::size_t(image.bytesPerLine());
    std::atomic<bool> opaque{true};
    workers::forRows(height, [&](int first, int last) {
        bool allOpaque = true;
        for (int y = first; y < last; ++y) {
            const std::uint8_t *in = display.data() + std::size_t(y) * std::size_t(width) * 4;
            auto *out = reinterpret_cast<QRgb *>(bits + std::size_t(y) * stride);
            for (int x = 0; x < width; ++x, in += 4) {
                allOpaque &= in[3] == 255;
                out[x] = qRgb(in[0], in[1], in[2]);
            }
        }
        if (!allOpaque)
            opaque = false;
    });
    return opaque ? image : QImage();
}

} // namespace

void PrinterCaches::buildHalfPicture(const FloatImage &source)
{
    if (halfPicture.keyPixels == source.pixels.data() && halfPicture.keyFloats == source.pixels.size())
        return;
    const int w = source.width / 2, h = source.height / 2, sw = source.width;
    FloatImage &half = halfPicture.image;
    half.width = w;
    half.height = h;
    half.channels = 4;
    half.second.clear();
    half.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0.0f);
    const float *in = source.pixels.data();
    float *out = half.pixels.data();
    const int n = std::clamp(workers::poolSize(), 1, 16);
    workers::forPieces(n, n, n, [&](int first, int last) {
        for (int k = first; k < last; ++k)
            for (int y = k; y < h; y += n)
                for (int x = 0; x < w; ++x) {
                    const float *a = in + (std::size_t(2 * y) * std::size_t(sw) + std::size_t(2 * x)) * 4;
                    const float *b = a + std::size_t(sw) * 4;
                    float *q = out + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
                    for (int c = 0; c < 4; ++c)
                        q[c] = (a[c] + a[c + 4] + b[c] + b[c + 4]) * 0.25f;
                }
    });
    halfPicture.keyPixels = source.pixels.data();
    halfPicture.keyFloats = source.pixels.size();
}

std::optional<RenderResult> RenderEngine::render(const Recipe &recipe, int number, bool cropping,
                                                 const std::optional<FrameGeometry> &cropEntryGeometry,
                                                 int maskView, const QByteArray &overlayMask, bool clipping)
{
    // What an open held back starts once its first picture is made.
    const auto heldBack = qScopeGuard([this] { startHeldBackJobs(); });
    if (!recipe.panelsOff.empty())
        return render(effectiveRecipe(recipe), number, cropping, cropEntryGeometry, maskView, overlayMask,
                      clipping);
    if (number != pictureNumber || source.empty())
        return std::nullopt;

    if (dragging && !halfRenderActive && !cropping && !geometryMovesPixels(recipe.frameGeometry) &&
        source.channels == 4 && source.width >= 1200 && source.height >= 600) {
        buildHalfPicture(source);
        auto swapPictures = [this] {
            std::swap(source.width, halfPicture.image.width);
            std::swap(source.height, halfPicture.image.height);
            std::swap(source.channels, halfPicture.image.channels);
            std::swap(source.pixels, halfPicture.image.pixels);
        };
        swapPictures();
        halfRenderActive = true;
        std::optional<RenderResult> result;
        try {
            result = render(recipe, number, false, cropEntryGeometry, maskView, overlayMask, clipping);
        } catch (...) {
            swapPictures();
            halfRenderActive = false;
            throw;
        }
        swapPictures();
        halfRenderActive = false;
        return result;
    }

    if (!recipe.noFilm && recipe.intensity != 100) {
        Recipe full = recipe;
        full.intensity = 100;
        std::optional<RenderResult> a =
            render(full, number, cropping, cropEntryGeometry, maskView, overlayMask, clipping);
        if (!a)
            return a;
        const std::optional<RenderResult> b = render(composition::neutralRecipeFor(recipe), number, cropping,
                                                     cropEntryGeometry, 0, QByteArray(), false);
        if (b)
            a->image = composition::blendLookAmount(a->image, b->image, recipe.intensity / 100);
        a->recipe.intensity = recipe.intensity;
        return a;
    }

    if (recipe.layerPass == 0 &&
        std::any_of(recipe.masks.begin(), recipe.masks.end(), composition::layerHasOwnLook)) {
        Recipe base = recipe;
        base.layerPass = 1;
        std::optional<RenderResult> p =
            render(base, number, cropping, cropEntryGeometry, maskView, overlayMask, clipping);
        if (!p)
            return p;
        for (const LocalMask &layer : recipe.masks) {
            if (!composition::layerHasOwnLook(layer))
                continue;
            const std::optional<RenderResult> u =
                render(composition::layerRecipe(recipe, layer), number, cropping, cropEntryGeometry, maskView,
                       overlayMask, clipping);
            if (!u || u->image.size() != p->image.size())
                continue;
            std::vector<float> weights;
            maskWindow(weights, layer, p->geometry, p->image.size(), PointD{0, 0}, PointD{1, 1}, &source,
                       path, p->recipe.exposureEV);
            composition::blendThroughMask(p->image, u->image, weights);
            p->milliseconds += u->milliseconds;
        }
        p->recipe.layerPass = 0;
        return p;
    }
    return fullRender(recipe, cropping, cropEntryGeometry, maskView, overlayMask, clipping);
}

std::optional<RenderResult> RenderEngine::fullRender(const Recipe &recipe, bool cropping,
                                                     const std::optional<FrameGeometry> &cropEntryGeometry,
                                                     int maskView, const QByteArray &overlayMask,
                                                     bool clipping)
{
    QElapsedTimer timer;
    timer.start();
    auto ms = [&timer] { return double(timer.nsecsElapsed()) / 1e6; };
    ensureGpu();
    ResolvedRecipe resolved = resolve(recipe, cropEntryGeometry);
    const Recipe &R = resolved.recipe;
    applyPerspective(R.frameGeometry);
    const double t1 = ms();
    const int w = source.width, h = source.height;
    const GeometryMap map(R.frameGeometry, w, h, cropping);
    const std::string absolutePath =
        path.empty() ? std::string()
                     : QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    // A match of the camera's look is fitted while the masks and the scene,
    // which do not depend on it, are made: a new picture's first render
    // waits for both.
    std::optional<PendingCameraMatch> match;
    const auto fitted = qScopeGuard([&match] {
        if (match && match->fit.valid())
            jobs::waitFor(match->fit); // the fit reads the source
    });
    if (R.noFilm && usesMatchedColor(R))
        match = startCameraMatch(absolutePath, source, R.toneMapper, true);
    maskLayers(R);
    syncScene(R);
    if (match) {
        const MatchedCurve &curve = finishCameraMatch(std::move(*match));
        matchedCurve = matchedCurveFloats(curve);
        matchedCurveReady = curve.valid;
    }
    useMatchedColor(matchedColorKey(absolutePath, R.toneMapper));
    PreparedLook look = prepareLook(R, w, h, fileName);
    whitebridge::foldPrepared(look.setup, bridgeMatrix, R.toneMapper);
    const bool corners = cropping && !map.identity;
    frameshape::writeWhole(look.setup, map, corners);
    const double t2 = ms();
    filmRenderer->collectHistograms = true;
    filmRenderer->prepare(look.setup);
    const double t3 = ms();
    std::vector<std::uint8_t> display;
    FilmRenderer::Histograms histograms;
    const double runSeconds = filmRenderer->run(&display, nullptr, &histograms);
    const double t4 = ms();

    RenderResult result;
    result.recipe = R;
    result.recipe.layerPass = 0;
    result.meteredExposure = resolved.meteredExposure;
    result.meteredBrightness = resolved.meteredBrightness;
    result.meteredGrade = resolved.meteredGrade;
    result.geometry = map;
    result.histograms = {countsOf(histograms.first), countsOf(histograms.second)};
    result.asShotTemperature = colourFacts.asShotTemperature;
    result.asShotTint = colourFacts.asShotTint;

    const QSize size = filmRenderer->outputSize();
    const int iw = size.width(), ih = size.height();
    if (display.size() != std::size_t(iw) * std::size_t(ih) * 4)
        throw std::runtime_error("the render did not complete");
    QImage image = opaqueRgb32(display, iw, ih, !corners && R.outputColorSpace == "sRGB");
    if (image.isNull()) {
        image = QImage(iw, ih, corners ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
        for (int y = 0; y < ih; ++y)
            std::memcpy(image.scanLine(y), display.data() + std::size_t(y) * std::size_t(iw) * 4,
                        std::size_t(iw) * 4);
    }

    // 1 highlight-clipped, 2 shadow-clipped.
    std::vector<std::uint8_t> clipped;
    if (clipping && !corners) {
        clipped.assign(std::size_t(iw) * std::size_t(ih), 0);
        for (std::size_t i = 0; i < clipped.size(); ++i) {
            const std::uint8_t *p = display.data() + i * 4;
            if (std::min({p[0], p[1], p[2]}) > 251)
                clipped[i] = 1;
            else if (std::max({p[0], p[1], p[2]}) < 3)
                clipped[i] = 2;
        }
    }

    image.setColorSpace(colorSpaceNamed(R.outputColorSpace));
    if (R.outputColorSpace != "sRGB")
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(corners ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);

    // Plain names for the lambda below: clang 14 lets no lambda capture a structured binding.
    const auto [maskWidth, maskHeight] = fitWithin1024(w, h);
    const int mw = maskWidth, mh = maskHeight;
    auto tint = [&](const std::vector<float> &plane, double scale, int r, int g, int b) {
        if (plane.size() != std::size_t(mw) * std::size_t(mh))
            return;
        const CellLookup cells{map, mw, mh};
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const double a = scale * plane[cells.at(x, y)];
                const QRgb v = line[x];
                line[x] = qRgba(int(a * r + qRed(v) * (1 - a)), int(a * g + qGreen(v) * (1 - a)),
                                int(a * b + qBlue(v) * (1 - a)), qAlpha(v));
            }
        }
    };
    if (maskView == 1) {
        if (const std::vector<float> *flash = flashMaskFor(mw, mh, R))
            tint(*flash, 0.55, 255, 40, 40);
    } else if (maskView == 2) {
        tint(rangeMapFor(mw, mh, R), 0.55, 255, 40, 40);
    }
    if (!overlayMask.isEmpty()) {
        const std::string id = overlayMask.toStdString();
        const std::vector<float> *plane = nullptr;
        if (const auto found = maskPlanes.find(id); found != maskPlanes.end()) {
            plane = &found->second.plane;
        } else {
            const auto layer =
                std::find_if(R.masks.begin(), R.masks.end(), [&](const LocalMask &m) { return m.id == id; });
            if (layer != R.masks.end()) {
                if (!overlayPlaneCache || overlayPlaneCache->id != id ||
                    !(overlayPlaneCache->mask == *layer)) {
                    overlayPlaneCache.reset();
                    overlayPlaneCache =
                        OverlayPlane{id, *layer, maskFor(*layer, mw, mh, &source, path, R.exposureEV)};
                }
                plane = &overlayPlaneCache->plane;
            }
        }
        if (plane)
            tint(*plane, 0.5, qRed(overlayColor), qGreen(overlayColor), qBlue(overlayColor));
    }
    if (!clipped.empty() && image.size() == QSize(iw, ih))
        for (int y = 0; y < ih; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < iw; ++x) {
                const std::uint8_t c = clipped[std::size_t(y) * std::size_t(iw) + std::size_t(x)];
                if (c == 1)
                    line[x] = 0xFFFF0000;
                else if (c == 2)
                    line[x] = 0xFF005AFF;
            }
        }
    result.image = std::move(image);
    result.notice = notice;
    notice = QString();
    result.again = settlePending;

    // Matched-colour refinement: the next render picks the moved state up.
    if (matchedrounds::roundAllowed(R, cropping, clipping, !overlayMask.isEmpty())) {
        const std::string key = matchedColorKey(absolutePath, R.toneMapper);
        if (const auto state = matchedChroma.find(key); state != matchedChroma.end()) {
            const auto hues = matchedHuesByKey.find(key);
            SaturationMatrix &matrix =
                matchedMatrices.try_emplace(key, SaturationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1}).first->second;
            if (matchedrounds::runRound(R, state->second,
                                        hues != matchedHuesByKey.end() ? &hues->second : nullptr, matrix,
                                        result.image, double(w) / std::max(1, h)))
                result.again = true;
        }
    }

    const double t5 = ms();
    result.milliseconds = t5;
    if (qEnvironmentVariableIsSet("HALVEX_GPU_STATS")) {
        const compute::DeviceAllocations stats = compute::deviceAllocations(rhi.get());
        std::fprintf(
            stderr,
            "rhi: %d blocks, %d allocations, %.0f MB used, %.0f MB unused, %.0f MB in all; free %lld MB\n",
            stats.blocks, stats.allocations, stats.usedBytes / 1e6, stats.unusedBytes / 1e6,
            (stats.usedBytes + stats.unusedBytes) / 1e6,
            static_cast<long long>(gpuFreeMemory(rhi.get()) >> 20));
    }
    auto f = [](double v) { return QString::number(v, 'f', 1); };
    result.timing = QStringLiteral("resolve %1, build %2, load %3, frame %4 (GPU+readback %5), image %6")
                        .arg(f(t1), f(t2 - t1), f(t3 - t2), f(t4 - t3), f(runSeconds * 1000), f(t5 - t4));
    return result;
}
