// One pass of the full-resolution export: the picture decoded and mended
// (or taken from what a layered export's passes share), the scene, then the
// print on one of its roads (a layer's box, the whole picture, or tiles)
// and the way to the file.
#include "engine/RenderEngine.h"
#include "engine/model/ExportOptions.h"

#include "engine/model/LookDescription.h"
#include "engine/render/ExportBorder.h"
#include "engine/render/ExportPlan.h"
#include "engine/render/FrameShape.h"
#include "engine/render/LayerWindow.h"
#include "engine/render/Passes.h"
#include "engine/render/PrintBoxes.h"
#include "engine/render/SharedScene.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "io/ImageFileWriter.h"
#include "io/OutputResize.h"
#include "io/OutputSharpening.h"
#include "ops/colour/Sharpening.h"
#include "ops/tone/DynRange.h"
#include "platform/ReleasePages.h"
#include "platform/WorkerPool.h"
#include "recipe/MaskEffect.h"

#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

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

// Whether a layer pass may run its scene over its box alone: every scene
// step its recipe runs after the mending is one whose pixels depend on
// their own neighbourhood only (the tone applied through the whole
// picture's map, the channel mixer, the sharpening), and nothing the print
// reads is measured from the scene (range and AI masks, the flash mask,
// highlight recovery, dehaze).
bool sceneFitsABox(const Recipe &R)
{
    const Defringe &d = R.defringe;
    const LocalContrast &lc = R.localContrast;
    const bool masksRead = std::any_of(R.masks.begin(), R.masks.end(), masks::readsPicture);
    return !masksRead && !(d.purpleAmount > 0 || d.greenAmount > 0 || d.edgeHalo > 0 || d.edgeColor > 0) &&
           R.dynamicRange.smartContrast == 0 && R.clarity == 0 && R.punch == 0 && lc.shadows == 0 &&
           lc.midtones == 0 && lc.highlights == 0 && lc.fine == 0 && R.infrared == 0 && !R.skinTone.acts() &&
           R.colorContrast == 0 && !dynrange::hasWork(rangeSettingsOf(R)) && R.highlightRecovery == 0 &&
           R.dehaze == 0 && !(R.flashMask.enabled && R.preflashExposure > 0);
}

} // namespace

RenderEngine::PictureLoan::PictureLoan(RenderEngine &e, const FloatImage *picture, const std::string &path,
                                       sharedscene::Store *share)
    : engine(e)
{
    engine.forgetLentMaps();
    engine.lentPicture = picture;
    engine.lentPath = path;
    engine.lentShare = share;
}

RenderEngine::PictureLoan::~PictureLoan()
{
    engine.lentPicture = nullptr;
    engine.lentPath.clear();
    engine.lentShare = nullptr;
    engine.forgetLentMaps();
}

void RenderEngine::exportNote(const char *what) const
{
    if (exportClock.isValid())
        std::fprintf(stderr, "export: %s at %lld ms\n", what, static_cast<long long>(exportClock.elapsed()));
}

ExifInfo RenderEngine::exportExif(const Recipe &R, const RawMosaic &metadata,
                                  const ExportOptions &options) const
{
    return exifOf(metadata, lookDescription(R, **filmPackRef, QString::fromLatin1(kHalvexVersion)), options);
}

sharedscene::PassPicture RenderEngine::exportPicture(const Recipe &R, const DecodeKey &key,
                                                     const exportpass::Pass &pass)
{
    sharedscene::Store *const store = pass.share;
    const sharedscene::MendKey mend = sharedscene::mendKeyOf(R);
    if (store && store->hasMended && store->key == key && store->mendKey == mend &&
        !store->mended.picture.empty()) {
        if (!pass.takesShared)
            return {sharedscene::copyOf(store->mended.picture), store->mended.metadata,
                    store->mended.vignetting};
        // The last pass that reads it takes it: no copy of the whole picture.
        return {std::move(store->mended.picture), store->mended.metadata, store->mended.vignetting};
    }

    DecodedPicture decoded;
    if (pass.handed && *pass.handed) {
        if ((*pass.handed)->key == key)
            decoded = std::move((*pass.handed)->picture);
        pass.handed->reset();
    }
    if (decoded.pixels.empty())
        decoded = decode(key);
    ++exportDecodes;
    checkExportCancel();
    sharedscene::PassPicture made;
    made.metadata = decoded.mosaic.withoutSamples();
    // The file's EXIF copies the camera's names as the picture writes them:
    // the decoders shorten them ("EOS D30") for their camera tables.
    if (!made.metadata.writtenMake.empty())
        made.metadata.make = made.metadata.writtenMake;
    if (!made.metadata.writtenModel.empty())
        made.metadata.model = made.metadata.writtenModel;
    made.vignetting = decoded.vignetting;
    made.picture = rgbaOf(decoded);
    decoded = DecodedPicture();
    const FloatImage &p = made.picture;
    if (p.width <= 0 || p.height <= 0 || p.pixels.size() != std::size_t(p.width) * std::size_t(p.height) * 4)
        throw std::runtime_error("the decoded picture is empty");
    exportMend(R, made.picture, made.vignetting);
    if (store && !store->hasMended) {
        store->key = key;
        store->mendKey = mend;
        store->mended = {store->keepMended ? sharedscene::copyOf(made.picture) : FloatImage(), made.metadata,
                         made.vignetting};
        store->hasMended = true;
    }
    return made;
}

const FloatImage *RenderEngine::sharedSceneFor(const Recipe &R, const DecodeKey &key,
                                               const sharedscene::Store *store,
                                               sharedscene::PassPicture &pass) const
{
    if (!store || !store->hasScene || !store->hasMended || !(store->key == key) ||
        !(store->sceneKey == sharedscene::sceneKeyOf(R)))
        return nullptr;
    pass.metadata = store->mended.metadata;
    pass.vignetting = store->mended.vignetting;
    return &store->scene;
}

const dynrange::LocalSource *RenderEngine::sharedToneSource(const Recipe &R, const DecodeKey &key,
                                                            sharedscene::Store *store,
                                                            const FloatImage &mended)
{
    if (!store || !store->hasMended || !(store->key == key) || !(store->mendKey == sharedscene::mendKeyOf(R)))
        return nullptr;
    if (!store->hasToneSource) {
        store->toneSource = dynrange::localSourceOf(mended.pixels.data(), mended.width, mended.height);
        // The map reads the grid and the gains the box means: the luminance goes.
        store->toneSource.luminance = {};
        store->hasToneSource = true;
        ++exportToneSources;
    }
    return &store->toneSource;
}

void RenderEngine::exportSceneOf(const Recipe &R, FloatImage &picture, const std::string &absolutePath,
                                 const DecodeKey &key, sharedscene::Store *store)
{
    exportLookScene(R, picture, absolutePath, store ? &key : nullptr, store);
    if (store && store->keepScene && !store->hasScene && store->hasMended) {
        store->sceneKey = sharedscene::sceneKeyOf(R);
        store->scene = sharedscene::copyOf(picture);
        store->hasScene = true;
    }
}

void RenderEngine::finishExport(const Recipe &R, unset::Buffer<float> &print, QSize printSize,
                                const RawMosaic &metadata, const QString &target,
                                const ExportOptions &options)
{
    if (options.border)
        exportborder::applyBorder(print, printSize, R.border);
    if (options.longEdge > 0)
        resizeToLongSide(print, printSize, options.longEdge);
    sharpenForOutput(print, printSize, options.sharpen);
    checkExportCancel();
    writeImageFile(print, printSize.width(), printSize.height(), target, options.format, R.outputColorSpace,
                   colorSpaceNamed(R.outputColorSpace), exportExif(R, metadata, options), options.quality,
                   R.noFilm);
    exportNote("written");
}

Recipe RenderEngine::exportRecipe(const Recipe &recipe, const ExportOptions &options)
{
    Recipe R = resolve(recipe).recipe;
    if (!options.colorSpace.empty()) {
        // Any other name would write other pixels under an sRGB profile.
        if (!isOutputSpaceName(options.colorSpace))
            throw std::runtime_error("\"" + options.colorSpace + "\" is not an output colour space");
        R.outputColorSpace = options.colorSpace;
    }
    return R;
}

void RenderEngine::writePrint(const Recipe &R, exportpass::Print &print, const QString &target,
                              const ExportOptions &options)
{
    // The print an earlier pass left is the file: it is taken as it is, no
    // copy of it made and no picture rendered again for it.
    const QSize size = print.size;
    const std::size_t rowFloats = std::size_t(std::max(0, size.width())) * 4;
    workers::forRows(size.height(), [&](int first, int last) {
        for (std::size_t i = std::size_t(first) * rowFloats; i < std::size_t(last) * rowFloats; i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                print.pixels[i + c] = std::max(0.0f, print.pixels[i + c]);
    });
    exportNote("print of the passes");
    finishExport(R, print.pixels, size, print.metadata, target, options);
}

bool RenderEngine::printLayerInBox(const Recipe &R, const FloatImage &scene, const std::string &name,
                                   const GeometryMap &map, const exportplan::Plan &plan,
                                   const std::string &absolutePath, const exportpass::Layer &layer,
                                   exportpass::Print &into)
{
    const int w = scene.width, h = scene.height;
    const int W = int(map.outputWidth), H = int(map.outputHeight);
    // A layer's look acts only where its mask does: its weights come first
    // (from the scene before dehaze and the colour mixer, on every road),
    // and when they reach little of the print only their box is printed,
    // with the reach of the look around it, as a tile is.
    // Weights that read no picture were made for this print by the window's road already.
    if (layer.weights.print != QSize(W, H) || masks::readsPicture(layer.mask))
        maskWeights(layer.weights, layer.mask, map, QSize(W, H), &scene, absolutePath, R.exposureEV);
    const QRect box = layer.weights.box;
    // Wide effects on a large picture reach over the whole picture, which
    // the whole print does at less cost.
    std::optional<PreparedLook> look;
    QRect reach = box;
    if (!box.isEmpty()) {
        look = lookForPart(R, w, h, name);
        frameshape::writeWhole(look->setup, map, false);
        const printboxes::Margins margins = printboxes::marginsOf(look->setup, !map.identity);
        const int grow = margins.film + margins.print;
        reach = box.adjusted(-grow, -grow, grow, grow).intersected(QRect(0, 0, W, H));
    }
    if (!layerwindow::printedInBox(reach, W, H))
        return false;
    into.pixels.resize(std::size_t(box.width()) * std::size_t(box.height()) * 4);
    if (!box.isEmpty())
        printTiles(R, frameOf(scene), name, plan, box, into.pixels, nullptr, &*look);
    into.size = QSize(W, H);
    into.box = box;
    if (exportClock.isValid())
        std::fprintf(stderr, "export: layer printed in %dx%d at %lld ms\n", box.width(), box.height(),
                     static_cast<long long>(exportClock.elapsed()));
    return true;
}

bool RenderEngine::printLayerWindow(const Recipe &R, const DecodeKey &key, const std::string &absolutePath,
                                    const std::string &name, sharedscene::Store *store,
                                    const exportpass::Layer &layer, exportpass::Print &into)
{
    if (!store || !store->hasMended || store->mended.picture.empty() || !(store->key == key) ||
        !(store->mendKey == sharedscene::mendKeyOf(R)) || !sceneFitsABox(R))
        return false;
    const FloatImage &mended = store->mended.picture;
    const int w = mended.width, h = mended.height;
    const GeometryMap map(R.frameGeometry, w, h, false);
    if (!map.identity)
        return false;
    const PictureLoan loan(*this, &mended, absolutePath, store);
    // Without the edge clean-up the scene's steps find the mended picture:
    // the camera match and the tone map come from it whole.
    if (R.noFilm && (R.toneMapper == "pure" || R.toneMapper == "pure2") && R.rawAutoMatch &&
        R.digital.highlights != 0)
        matchCameraColor(absolutePath, mended, R.toneMapper);
    maskWeights(layer.weights, layer.mask, map, QSize(w, h), &mended, absolutePath, R.exposureEV);
    const QRect box = layer.weights.box;
    if (box.isEmpty()) {
        into.pixels.resize(0);
        into.size = QSize(w, h);
        into.box = box;
        return true;
    }
    PreparedLook look = lookForPart(R, w, h, name);
    frameshape::writeWhole(look.setup, map, false);
    const printboxes::Margins margins = printboxes::marginsOf(look.setup, false);
    const int grow = margins.film + margins.print;
    if (!layerwindow::printedInBox(box.adjusted(-grow, -grow, grow, grow).intersected(QRect(0, 0, w, h)), w,
                                   h))
        return false;
    const exportplan::Plan plan = exportplan::planFor(
        R, w, h, w, h, exportplan::freeMemoryFor(!rhi, gpuFreeMemory(rhi.get()), memstatus::systemMemory()),
        maxTextureSide(), !rhi);

    // The rows the box's parts read (the boxes printPart makes around them),
    // and the sharpening's reach around those.
    const QRect picture(0, 0, w, h);
    const PartLayout layout = partLayout(plan, box, QSize(w, h));
    QRect readBox;
    for (int y = box.y(); y <= box.bottom(); y += layout.tile)
        for (int x = box.x(); x <= box.right(); x += layout.tile) {
            const QRect part(x, y, std::min(box.right() + 1 - x, layout.tile),
                             std::min(box.bottom() + 1 - y, layout.tile));
            readBox |= printboxes::alignedBox(part, grow, layout.boxLimit, w, h);
        }
    readBox = readBox.intersected(picture);
    int reach = 0;
    if (R.noFilm && R.sharpening.amount > 0)
        reach = sharpenMargin(std::max(0.55, R.sharpening.radius));
    if (R.noFilm && R.sharpening.highPass > 0)
        reach = std::max(reach, highPassMargin(R.sharpening.highPassRadius));
    const QRect sceneBox = readBox.adjusted(-reach, -reach, reach, reach).intersected(picture);
    const int sw = sceneBox.width(), sh = sceneBox.height();
    unset::Buffer<float> scene(std::size_t(sw) * std::size_t(sh) * 4);
    workers::forRows(sh, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            std::memcpy(scene.data() + std::size_t(y) * std::size_t(sw) * 4,
                        mended.pixels.data() +
                            (std::size_t(sceneBox.y() + y) * std::size_t(w) + std::size_t(sceneBox.x())) * 4,
                        std::size_t(sw) * 16);
    });
    const ToneSettings tone = dynSettingsFor(R, absolutePath);
    if (dynrange::hasWork(tone) && tone.mode == 1) {
        // The local mapping's grid and box means come from the whole mended
        // picture, made once for all the layers.
        const dynrange::LocalSource &source = *sharedToneSource(R, key, store, mended);
        dynrange::applyFromSource(dynrange::mapFromSource(source, tone), source, scene.data(), sw, sh,
                                  sceneBox.x(), sceneBox.y());
    } else if (dynrange::hasWork(tone)) {
        dynrange::apply(tone, dynrange::mapOf(mended.pixels.data(), w, h, tone), scene.data(), sw, sh,
                        sceneBox.x(), sceneBox.y(), w, h);
    }
    sceneops::applyChannelMixer(R.channelMixer, scene.data(), sw, sh);
    if (R.noFilm)
        sceneops::applySharpening(R.sharpening, 1.0, scene.data(), sw, sh);

    FrameSource frame;
    frame.size = QSize(w, h);
    const float *pixels = scene.data();
    frame.rows = [pixels, readBox, sceneBox](int x, int y, int n, float *out) {
        if (!readBox.contains(QRect(x, y, std::max(1, n), 1)))
            throw std::runtime_error("the window is not inside what was printed for it");
        std::memcpy(out,
                    pixels + (std::size_t(y - sceneBox.y()) * std::size_t(sceneBox.width()) +
                              std::size_t(x - sceneBox.x())) *
                                 4,
                    std::size_t(std::max(0, n)) * 16);
    };
    into.pixels.resize(std::size_t(box.width()) * std::size_t(box.height()) * 4);
    printTiles(R, frame, name, plan, box, into.pixels, nullptr, &look);
    into.size = QSize(w, h);
    into.box = box;
    ++exportWindowedLayers;
    if (exportClock.isValid())
        std::fprintf(stderr, "export: layer's scene and print in %dx%d at %lld ms\n", box.width(),
                     box.height(), static_cast<long long>(exportClock.elapsed()));
    return true;
}

bool RenderEngine::printWhole(const Recipe &R, FloatImage &picture, const sceneops::Haze &haze,
                              const GeometryMap &map, const std::string &absolutePath,
                              const std::string &name, const RawMosaic &metadata, const QString *target,
                              const std::vector<exportpass::LayerPrint> *layersOver,
                              const ExportOptions &options, unset::Buffer<float> &print, QSize &printSize)
{
    const int w = picture.width, h = picture.height;
    const auto [mw, mh] = fitWithin1024(w, h);
    const ColorMixer mixer = buildColorMixerLut(R.colorMix.hue, R.colorMix.saturation, R.colorMix.luminance);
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
    const auto printed = [&] {
        if (exportClock.isValid())
            std::fprintf(stderr, "export: printed %dx%d at %lld ms\n", printSize.width(), printSize.height(),
                         static_cast<long long>(exportClock.elapsed()));
    };
    // Only a print that goes to the file as it is made may go there row by row.
    const bool toFile = target != nullptr;
    // The rows of the print as they are made, the layers held for it
    // blended over them in turn.
    unset::Buffer<float> band;
    const auto blended = [&](const float *rgba, int first, int end) -> const float * {
        if (!layersOver || layersOver->empty())
            return rgba;
        const std::size_t floats = std::size_t(end - first) * std::size_t(printSize.width()) * 4;
        band.resize(floats);
        std::copy_n(rgba, floats, band.data());
        exportpass::blendRows(band.data(), first, end - first, printSize, *layersOver);
        return band.data();
    };
    if (toFile && writtenAsPrinted(options, R, printSize)) {
        // The file's compression overlaps the render, and the float print
        // is never held whole: this serves the export's time and memory.
        writeJpegFrom(
            [&](jpegrows::Writer &writer) {
                renderer->runInRows([&](const float *rgba, int first, int end) {
                    writer.addRows(blended(rgba, first, end), first, end - first);
                });
                printed();
                checkExportCancel();
            },
            printSize.width(), printSize.height(), *target, R.outputColorSpace,
            colorSpaceNamed(R.outputColorSpace), exportExif(R, metadata, options), options.quality, R.noFilm);
        exportNote("written");
        return true;
    }
    if (toFile && resizedAsPrinted(options, R, printSize)) {
        RowResizer resizer(printSize, options.longEdge);
        if (options.format == 1 && options.sharpen <= 0) {
            // Nothing changes the resized rows before the file: they go to
            // the compression as the print makes them, which overlaps it.
            const QSize out = resizer.outputSize();
            writeJpegFrom(
                [&](jpegrows::Writer &writer) {
                    int handed = 0;
                    renderer->runInRows([&](const float *rgba, int first, int end) {
                        resizer.addRows(blended(rgba, first, end), first, end - first);
                        writer.addRows(resizer.madeRows(handed), handed, resizer.rowsMade() - handed);
                        handed = resizer.rowsMade();
                    });
                    printed();
                    renderer.reset();
                    checkExportCancel();
                },
                out.width(), out.height(), *target, R.outputColorSpace, colorSpaceNamed(R.outputColorSpace),
                exportExif(R, metadata, options), options.quality, R.noFilm);
            exportNote("written");
            return true;
        }
        renderer->runInRows([&](const float *rgba, int first, int end) {
            resizer.addRows(blended(rgba, first, end), first, end - first);
        });
        printed();
        renderer.reset();
        checkExportCancel();
        print = resizer.take();
        printSize = resizer.outputSize();
        sharpenForOutput(print, printSize, options.sharpen);
        writeImageFile(print, printSize.width(), printSize.height(), *target, options.format,
                       R.outputColorSpace, colorSpaceNamed(R.outputColorSpace),
                       exportExif(R, metadata, options), options.quality, R.noFilm);
        exportNote("written");
        return true;
    }
    renderer->run(nullptr, &print, nullptr);
    printed();
    return false;
}

void RenderEngine::exportOnePass(const Recipe &recipe, const DecodeKey &key, const QString &target,
                                 const ExportOptions &options, const exportpass::Pass &pass)
{
    exportClock.invalidate();
    if (qEnvironmentVariableIsSet("HALVEX_TIMING"))
        exportClock.start();
    const Recipe R = exportRecipe(recipe, options);
    DecodeKey fullKey = key;
    fullKey.previewSize = 0;
    const std::string absolutePath = QFileInfo(key.path).absoluteFilePath().toStdString();
    const std::string name = QFileInfo(key.path).fileName().toStdString();
    sharedscene::Store *const share = pass.share;
    // A layer's pass leaves its print and the mask's weights, made here for its print.
    const exportpass::Layer *const layer = pass.into ? pass.layer : nullptr;
    if (layer)
        layer->weights = layerwindow::Weights{};

    // The scene the passes share when this pass's recipe reads its steps
    // the same way; else a layer whose scene steps act pixel by pixel runs
    // them over its box; else the picture is decoded and mended.
    sharedscene::PassPicture picture;
    const FloatImage *scene = sharedSceneFor(R, fullKey, share, picture);
    if (!scene && layer && printLayerWindow(R, fullKey, absolutePath, name, share, *layer, *pass.into))
        return;
    if (!scene) {
        picture = exportPicture(R, fullKey, pass);
        exportSceneOf(R, picture.picture, absolutePath, fullKey, share);
        scene = &picture.picture;
    }
    const int w = scene->width, h = scene->height;
    // What the scene's steps freed goes back before the render makes its
    // pictures, not kept by the allocator beside them.
    pages::giveBackFreed();
    exportNote(scene == &picture.picture ? "decode and scene" : "scene shared");
    checkExportCancel();

    // The maps the film stages read come from this picture unless one is loaded.
    const PictureLoan loan(*this, scene, absolutePath, share);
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
    if (plan.tiles && exportClock.isValid())
        std::fprintf(
            stderr,
            "export in %d px tiles: the whole print needs %lld MB of the GPU's, which has %lld MB free\n",
            plan.tileSide, static_cast<long long>(plan.need >> 20), static_cast<long long>(plan.free >> 20));

    if (layer && printLayerInBox(R, *scene, name, map, plan, absolutePath, *layer, *pass.into))
        return;
    // The roads below change the picture: a shared scene is copied first.
    if (scene != &picture.picture) {
        picture.picture = sharedscene::copyOf(*scene);
        scene = &picture.picture;
        lentPicture = scene;
    }

    // The print goes to the file as it is made only when nothing is blended
    // over it and no later pass reads it.
    const QString *const straightToFile = !pass.into && !pass.base ? &target : nullptr;
    unset::Buffer<float> print;
    QSize printSize;
    if (!plan.tiles) {
        if (printWhole(R, picture.picture, haze, map, absolutePath, name, picture.metadata, straightToFile,
                       pass.layersOver, options, print, printSize))
            return;
    } else {
        // Left unset: the tiles cover the print, and each fills its own rows.
        print = unset::Buffer<float>(std::size_t(W) * std::size_t(H) * 4);
        // A kept pass keeps its picture for the layer weights.
        printTiles(R, frameOf(picture.picture), name, plan, QRect(0, 0, W, H), print,
                   pass.into ? nullptr : &picture.picture);
        printSize = QSize(W, H);
        if (exportClock.isValid())
            std::fprintf(stderr, "export: printed %dx%d at %lld ms\n", W, H,
                         static_cast<long long>(exportClock.elapsed()));
    }
    checkExportCancel();

    if (pass.into) {
        // Weights made for another size than the print's would blend wrongly:
        // the layer is then left out.
        if (layer && printSize != QSize(W, H))
            layer->weights = layerwindow::Weights{};
        *pass.into = exportpass::Print{std::move(print), printSize, QRect(QPoint(0, 0), printSize),
                                       std::move(picture.metadata)};
        return;
    }
    if (pass.base)
        exportpass::blendOver(print, printSize, *pass.base);
    if (pass.layersOver)
        exportpass::blendRows(print.data(), 0, printSize.height(), printSize, *pass.layersOver);
    picture.picture = FloatImage();
    finishExport(R, print, printSize, picture.metadata, target, options);
}
