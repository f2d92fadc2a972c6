// The full-resolution export: look amount and mask layers as nested passes
// that leave their print in the engine, then one pass that decodes at full
// size, runs the scene over the whole picture, prints it whole or in tiles,
// and borders, resizes, sharpens and writes it with its metadata.
#include "engine/RenderEngine.h"

#include "engine/model/LookDescription.h"
#include "engine/render/Composition.h"
#include "engine/render/DerivedFile.h"
#include "engine/render/ExportBorder.h"
#include "engine/render/ExportPlan.h"
#include "engine/render/FrameShape.h"
#include "engine/render/LayerWindow.h"
#include "engine/render/PrintBoxes.h"
#include "engine/render/Passes.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "io/ImageFileWriter.h"
#include "io/OutputResize.h"
#include "io/OutputSharpening.h"
#include "platform/ReleasePages.h"
#include "platform/WorkerPool.h"
#include "recipe/MaskEffect.h"
#include "recipe/MaskRasterizer.h"
#include "recipe/RecipeSections.h"
#include "shaders/graph/DeviceChoice.h"

#include <QFileInfo>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

[[noreturn]] void cancelled()
{
    throw std::runtime_error("the export was cancelled");
}

// RGBA floats of a decoded picture (3-channel pictures get alpha 1).
FloatImage rgbaOf(DecodedPicture &picture)
{
    FloatImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.channels = 4;
    if (picture.channels == 4) {
        image.pixels = std::move(picture.pixels);
    } else {
        const std::size_t n = std::size_t(picture.width) * std::size_t(picture.height);
        const int c = std::max(1, int(picture.channels));
        image.pixels.resize(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k)
                image.pixels[i * 4 + std::size_t(k)] =
                    picture.pixels[i * std::size_t(c) + std::size_t(std::min(k, c - 1))];
            image.pixels[i * 4 + 3] = 1.0f;
        }
        picture.pixels = {};
    }
    return image;
}

ExifInfo exifOf(const RawMosaic &m, const std::pair<QString, QString> &look, const ExportOptions &options)
{
    ExifInfo e;
    if (options.camera) {
        e = exifInfoOf(m);
        // The picture's own description travels as the user comment; the
        // description field carries the look.
        e.userComment = e.description;
        if (!options.location) {
            const ExifInfo noPlace;
            e.hasGps = noPlace.hasGps;
            std::copy_n(noPlace.latitude, 3, e.latitude);
            std::copy_n(noPlace.longitude, 3, e.longitude);
            e.altitude = noPlace.altitude;
            e.latitudeRef = noPlace.latitudeRef;
            e.longitudeRef = noPlace.longitudeRef;
            e.altitudeRef = noPlace.altitudeRef;
            e.gpsStatus = noPlace.gpsStatus;
        }
    }
    e.software = look.first;
    e.description = look.second;
    e.dpi = options.ppi;
    return e;
}

bool bordered(const ExportOptions &options, const Recipe &R)
{
    return options.border && (R.border.style != Recipe::Border::None || !R.border.frame.empty());
}

bool shrunk(const ExportOptions &options, QSize print)
{
    return options.longEdge > 0 && options.longEdge < std::max(print.width(), print.height());
}

// Whether nothing after the print changes it before the file: a JPEG then
// takes the print's rows as the render finishes them.
bool writtenAsPrinted(const ExportOptions &options, const Recipe &R, QSize print)
{
    return options.format == 1 && !bordered(options, R) && !shrunk(options, print) && options.sharpen <= 0;
}

// Whether the print's first change is the resize: it then takes the print's
// rows as the render finishes them, and the full-size print is never held.
bool resizedAsPrinted(const ExportOptions &options, const Recipe &R, QSize print)
{
    return !bordered(options, R) && shrunk(options, print);
}

} // namespace

void ExportState::checkExportCancel() const
{
    if (exportCancel.load())
        cancelled();
}

void RenderEngine::exportTo(const Recipe &recipe, const DecodeKey &key, const QString &target,
                            const ExportOptions &options)
{
    if (!recipe.panelsOff.empty())
        return exportTo(effectiveRecipe(recipe), key, target, options);
    ensureGpu();
    checkExportCancel();

    if (!recipe.noFilm && recipe.intensity != 100) {
        unset::Buffer<float> *const outer = exportCapture;
        unset::Buffer<float> neutral;
        exportCapture = &neutral;
        try {
            exportTo(composition::neutralRecipeFor(recipe), key, target, options);
        } catch (...) {
            exportCapture = outer;
            throw;
        }
        exportCapture = outer;
        const unset::Buffer<float> *const savedBase = exportBase;
        const double savedAmount = exportBaseAmount;
        exportBase = &neutral;
        exportBaseAmount = recipe.intensity / 100;
        Recipe full = recipe;
        full.intensity = 100;
        try {
            exportTo(full, key, target, options);
        } catch (...) {
            exportBase = savedBase;
            exportBaseAmount = savedAmount;
            throw;
        }
        exportBase = savedBase;
        exportBaseAmount = savedAmount;
        return;
    }

    if (recipe.layerPass == 0 &&
        std::any_of(recipe.masks.begin(), recipe.masks.end(), composition::layerHasOwnLook)) {
        exportLayered(recipe, key, target, options);
        return;
    }
    exportOnePass(recipe, key, target, options);
}

void RenderEngine::exportLayered(const Recipe &recipe, const DecodeKey &key, const QString &target,
                                 const ExportOptions &options)
{
    unset::Buffer<float> *const savedCapture = exportCapture;
    const unset::Buffer<float> *const savedBase = exportBase;
    const double savedAmount = exportBaseAmount;
    const QSize savedSize = exportSize;
    try {
        unset::Buffer<float> composite;
        exportCapture = &composite;
        exportBase = nullptr;
        Recipe base = recipe;
        base.layerPass = 1;
        exportTo(base, key, target, options);
        const QSize size = exportSize;
        const std::size_t n =
            std::size_t(std::max(0, size.width())) * std::size_t(std::max(0, size.height()));
        for (const LocalMask &mask : recipe.masks) {
            if (!composition::layerHasOwnLook(mask))
                continue;
            checkExportCancel();
            unset::Buffer<float> layer;
            std::vector<float> weights;
            exportCapture = &layer;
            exportLayer = &mask;
            exportLayerWeights = &weights;
            exportLayerBox = QRect();
            exportTo(composition::layerRecipe(recipe, mask), key, target, options);
            exportLayer = nullptr;
            exportLayerWeights = nullptr;
            const QRect box = exportLayerBox;
            if (exportSize != size || size.isEmpty() || composite.size() != n * 4 || weights.size() != n ||
                box.isEmpty() || !QRect(QPoint(0, 0), size).contains(box) ||
                layer.size() != std::size_t(box.width()) * std::size_t(box.height()) * 4)
                continue;
            layerwindow::blendInBox(composite, layer, box, weights, size.width());
        }
        if (!savedCapture) {
            if (savedBase && savedBase->size() == composite.size() && savedSize == size)
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float b = (*savedBase)[i * 4 + c];
                        composite[i * 4 + c] =
                            std::max(0.0f, b + (composite[i * 4 + c] - b) * float(savedAmount));
                    }
            exportCapture = nullptr;
            exportBase = &composite;
            exportBaseAmount = 0;
            exportSize = size;
            exportTo(base, key, target, options);
            exportBase = savedBase;
            exportBaseAmount = savedAmount;
        } else {
            *savedCapture = std::move(composite);
            exportCapture = savedCapture;
            exportBase = savedBase;
            exportBaseAmount = savedAmount;
            exportSize = size;
        }
    } catch (...) {
        exportCapture = savedCapture;
        exportBase = savedBase;
        exportBaseAmount = savedAmount;
        exportLayer = nullptr;
        exportLayerWeights = nullptr;
        throw;
    }
}

void RenderEngine::exportOnePass(const Recipe &recipe, const DecodeKey &key, const QString &target,
                                 const ExportOptions &options)
{
    const bool timing = qEnvironmentVariableIsSet("HALVEX_TIMING");
    QElapsedTimer timer;
    timer.start();
    ResolvedRecipe resolved = resolve(recipe);
    Recipe R = resolved.recipe;
    if (!options.colorSpace.empty()) {
        // Any other name would write other pixels under an sRGB profile.
        if (!isOutputSpaceName(options.colorSpace))
            throw std::runtime_error("\"" + options.colorSpace + "\" is not an output colour space");
        R.outputColorSpace = options.colorSpace;
    }

    DecodeKey fullKey = key;
    fullKey.previewSize = 0;
    DecodedPicture decoded;
    if (handedPicture && handedPicture->key == fullKey)
        decoded = std::move(handedPicture->picture);
    handedPicture.reset();
    if (decoded.pixels.empty())
        decoded = decode(fullKey);
    checkExportCancel();
    RawMosaic metadata = decoded.mosaic.withoutSamples();
    // The file's EXIF copies the camera's names as the picture writes them:
    // the decoders shorten them ("EOS D30") for their camera tables.
    if (!metadata.writtenMake.empty())
        metadata.make = metadata.writtenMake;
    if (!metadata.writtenModel.empty())
        metadata.model = metadata.writtenModel;
    const lens::Vignetting vignettingModel = decoded.vignetting;
    FloatImage picture = rgbaOf(decoded);
    decoded = DecodedPicture();
    const int w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0 || picture.pixels.size() != std::size_t(w) * std::size_t(h) * 4)
        throw std::runtime_error("the decoded picture is empty");
    const std::string absolutePath = QFileInfo(key.path).absoluteFilePath().toStdString();
    const std::string name = QFileInfo(key.path).fileName().toStdString();

    // The print's way to the file: border, size, output sharpening, metadata.
    const auto finish = [&](unset::Buffer<float> &print, QSize printSize) {
        if (options.border)
            exportborder::applyBorder(print, printSize, R.border);
        if (options.longEdge > 0)
            resizeToLongSide(print, printSize, options.longEdge);
        sharpenForOutput(print, printSize, options.sharpen);
        checkExportCancel();
        const ExifInfo exif =
            exifOf(metadata, lookDescription(R, **filmPackRef, QString::fromLatin1(kHalvexVersion)), options);
        writeImageFile(print, printSize.width(), printSize.height(), target, options.format, R.outputColorSpace,
                       colorSpaceNamed(R.outputColorSpace), exif, options.quality, R.noFilm);
        if (timing)
            std::fprintf(stderr, "export: written at %lld ms\n", static_cast<long long>(timer.elapsed()));
    };
    // A pass whose print counts for nothing over the base it is given (a
    // layered export's last pass, a look amount of 0) writes the base as it
    // is: rendering the picture once more for it cost a whole render's time
    // and memory beside the base.
    if (!exportCapture && exportBase && exportBaseAmount == 0) {
        const GeometryMap framing(R.frameGeometry, w, h, false);
        const QSize size(int(framing.outputWidth), int(framing.outputHeight));
        if (exportSize == size &&
            exportBase->size() == std::size_t(size.width()) * std::size_t(size.height()) * 4) {
            picture = FloatImage();
            unset::Buffer<float> print(exportBase->size());
            const std::size_t rowFloats = std::size_t(size.width()) * 4;
            workers::forRows(size.height(), [&](int first, int last) {
                for (std::size_t i = std::size_t(first) * rowFloats; i < std::size_t(last) * rowFloats; i += 4) {
                    for (std::size_t c = 0; c < 3; ++c)
                        print[i + c] = std::max(0.0f, (*exportBase)[i + c]);
                    print[i + 3] = (*exportBase)[i + 3];
                }
            });
            finish(print, size);
            return;
        }
    }

    exportScene(R, picture, vignettingModel, absolutePath);
    // What the scene's steps freed goes back before the render makes its
    // pictures, not kept by the allocator beside them.
    pages::giveBackFreed();
    if (timing)
        std::fprintf(stderr, "export: decode and scene %lld ms\n", static_cast<long long>(timer.elapsed()));
    checkExportCancel();

    // The maps the film stages read come from this picture unless one is loaded.
    struct Lend {
        RenderEngine &engine;
        ~Lend()
        {
            engine.lentPicture = nullptr;
            engine.lentPath.clear();
            engine.forgetLentMaps();
        }
    } lend{*this};
    forgetLentMaps();
    lentPicture = &picture;
    lentPath = absolutePath;
    const auto [mw, mh] = fitWithin1024(w, h);
    if (R.highlightRecovery != 0)
        rangeMapFor(mw, mh, R);
    sceneops::Haze haze;
    if (R.dehaze != 0)
        haze = hazeMap();

    const GeometryMap map(R.frameGeometry, w, h, false);
    const int W = int(map.outputWidth), H = int(map.outputHeight);
    const exportplan::Plan plan = exportplan::planFor(
        R, w, h, W, H, exportplan::freeMemoryFor(!rhi, gpuFreeMemory(rhi.get()), memstatus::systemMemory()),
        maxTextureSide(), !rhi);
    if (plan.tiles && timing)
        std::fprintf(
            stderr,
            "export in %d px tiles: the whole print needs %lld MB of the GPU's, which has %lld MB free\n",
            plan.tileSide, static_cast<long long>(plan.need >> 20), static_cast<long long>(plan.free >> 20));

    if (exportCapture && exportLayer && exportLayerWeights) {
        // A layer's look acts only where its mask does: its weights come
        // first (from the scene before dehaze and the colour mixer, on every
        // road), and when they reach little of the print only their box is
        // printed, with the reach of the look around it, as a tile is.
        maskWindow(*exportLayerWeights, *exportLayer, map, QSize(W, H), PointD{0, 0}, PointD{1, 1}, &picture,
                   absolutePath, R.exposureEV);
        const QRect box = layerwindow::actingBox(*exportLayerWeights, W, H);
        // The box is printed with the reach of the look's film and print
        // stages around it: wide effects on a large picture make that the
        // whole picture, which the whole print does at less cost.
        std::optional<PreparedLook> look;
        QRect reach = box;
        if (!box.isEmpty()) {
            look = lookForPart(R, w, h, name);
            frameshape::writeWhole(look->setup, map, false);
            const printboxes::Margins margins = printboxes::marginsOf(look->setup, !map.identity);
            const int grow = margins.film + margins.print;
            reach = box.adjusted(-grow, -grow, grow, grow).intersected(QRect(0, 0, W, H));
        }
        if (layerwindow::printedInBox(reach, W, H)) {
            if (box.isEmpty())
                exportCapture->resize(0);
            else
                printLayerBox(R, picture, name, box, *look);
            exportSize = QSize(W, H);
            exportLayerBox = box;
            if (timing)
                std::fprintf(stderr, "export: layer printed in %dx%d at %lld ms\n", box.width(), box.height(),
                             static_cast<long long>(timer.elapsed()));
            return;
        }
    }

    const ColorMixer mixer = buildColorMixerLut(R.colorMix.hue, R.colorMix.saturation, R.colorMix.luminance);
    unset::Buffer<float> print;
    QSize printSize;
    if (!plan.tiles) {
        // The camera match and the masks read the scene as the tiles' road
        // does: before dehaze and the colour mixer.
        if (R.noFilm && usesMatchedColor(R)) {
            const MatchedCurve &curve = matchCameraColor(absolutePath, picture, R.toneMapper);
            matchedCurve = matchedCurveFloats(curve);
            matchedCurveReady = curve.valid;
            useMatchedColor(matchedColorKey(absolutePath, R.toneMapper));
        }
        std::vector<float> dodgeBurn = dodgeBurnMapFor(R, picture, absolutePath, mw, mh);
        passes::mixedPass(picture.pixels.data(), w, h, haze.estimate.get(), R.dehaze, &mixer);
        std::unique_ptr<FilmRenderer> renderer = makeFilmRenderer();
        renderer->releaseMemoryAfterRun = true;
        // A layer's weights were made before: the renderer takes the picture.
        renderer->takePicture(std::move(picture.pixels), w, h, 0);
        picture = FloatImage();
        PreparedLook look = prepareLook(R, w, h, name);
        frameshape::writeWhole(look.setup, map, false);
        if (!dodgeBurn.empty())
            renderer->setDodgeBurnMap(std::move(dodgeBurn), mw, mh);
        checkExportCancel();
        renderer->prepare(look.setup);
        printSize = renderer->outputSize();
        if (printSize.isEmpty())
            printSize = QSize(w, h);
        if (!exportCapture && !exportBase && writtenAsPrinted(options, R, printSize)) {
            // The file's compression overlaps the render, and the float print
            // is never held whole: this serves the export's time and memory.
            const ExifInfo exif = exifOf(
                metadata, lookDescription(R, **filmPackRef, QString::fromLatin1(kHalvexVersion)), options);
            writeJpegFrom(
                [&](jpegrows::Writer &writer) {
                    renderer->runInRows([&](const float *rgba, int first, int end) {
                        writer.addRows(rgba, first, end - first);
                    });
                    if (timing)
                        std::fprintf(stderr, "export: printed %dx%d at %lld ms\n", printSize.width(),
                                     printSize.height(), static_cast<long long>(timer.elapsed()));
                    checkExportCancel();
                },
                printSize.width(), printSize.height(), target, R.outputColorSpace,
                colorSpaceNamed(R.outputColorSpace), exif, options.quality, R.noFilm);
            if (timing)
                std::fprintf(stderr, "export: written at %lld ms\n", static_cast<long long>(timer.elapsed()));
            return;
        }
        if (!exportCapture && !exportBase && resizedAsPrinted(options, R, printSize)) {
            RowResizer resizer(printSize, options.longEdge);
            if (options.format == 1 && options.sharpen <= 0) {
                // Nothing changes the resized rows before the file: they go to
                // the compression as the print makes them, which overlaps it.
                const ExifInfo exif =
                    exifOf(metadata, lookDescription(R, **filmPackRef, QString::fromLatin1(kHalvexVersion)),
                           options);
                const QSize out = resizer.outputSize();
                writeJpegFrom(
                    [&](jpegrows::Writer &writer) {
                        int handed = 0;
                        renderer->runInRows([&](const float *rgba, int first, int end) {
                            resizer.addRows(rgba, first, end - first);
                            writer.addRows(resizer.madeRows(handed), handed, resizer.rowsMade() - handed);
                            handed = resizer.rowsMade();
                        });
                        if (timing)
                            std::fprintf(stderr, "export: printed %dx%d at %lld ms\n", printSize.width(),
                                         printSize.height(), static_cast<long long>(timer.elapsed()));
                        renderer.reset();
                        checkExportCancel();
                    },
                    out.width(), out.height(), target, R.outputColorSpace,
                    colorSpaceNamed(R.outputColorSpace), exif, options.quality, R.noFilm);
                if (timing)
                    std::fprintf(stderr, "export: written at %lld ms\n",
                                 static_cast<long long>(timer.elapsed()));
                return;
            }
            renderer->runInRows(
                [&](const float *rgba, int first, int end) { resizer.addRows(rgba, first, end - first); });
            if (timing)
                std::fprintf(stderr, "export: printed %dx%d at %lld ms\n", printSize.width(),
                             printSize.height(), static_cast<long long>(timer.elapsed()));
            renderer.reset();
            checkExportCancel();
            print = resizer.take();
            printSize = resizer.outputSize();
            sharpenForOutput(print, printSize, options.sharpen);
            const ExifInfo exif = exifOf(
                metadata, lookDescription(R, **filmPackRef, QString::fromLatin1(kHalvexVersion)), options);
            writeImageFile(print, printSize.width(), printSize.height(), target, options.format,
                           R.outputColorSpace, colorSpaceNamed(R.outputColorSpace), exif, options.quality,
                           R.noFilm);
            if (timing)
                std::fprintf(stderr, "export: written at %lld ms\n", static_cast<long long>(timer.elapsed()));
            return;
        }
        renderer->run(nullptr, &print, nullptr);
    } else {
        printTiles(R, picture, name, plan, W, H, print);
        printSize = QSize(W, H);
    }
    if (timing)
        std::fprintf(stderr, "export: printed %dx%d at %lld ms\n", printSize.width(), printSize.height(),
                     static_cast<long long>(timer.elapsed()));
    checkExportCancel();

    if (exportCapture) {
        // Weights made for another size than the print's would blend wrongly:
        // the layer is then left out.
        if (exportLayer && exportLayerWeights && printSize != QSize(W, H))
            exportLayerWeights->clear();
        *exportCapture = std::move(print);
        exportSize = printSize;
        exportLayerBox = QRect(QPoint(0, 0), printSize);
        return;
    }
    if (exportBase && exportBase->size() == print.size() && exportSize == printSize) {
        const float amount = float(exportBaseAmount);
        for (std::size_t i = 0; i < print.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c) {
                const float b = (*exportBase)[i + c];
                print[i + c] = std::max(0.0f, b + (print[i + c] - b) * amount);
            }
    }
    picture = FloatImage();
    finish(print, printSize);
}
