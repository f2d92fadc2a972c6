// The full-resolution export and the road each pass takes: a look amount as
// a neutral print with the look blended over it, mask layers as the base's
// print with each layer's blended in its box, every other pass one print
// (ExportPass.cpp). Each pass is handed its record (PassRecord.h): what it
// prints into, over what, for which mask, and what it shares.
#include "engine/RenderEngine.h"

#include "engine/model/LookDescription.h"
#include "engine/render/Composition.h"
#include "engine/render/DerivedFile.h"
#include "engine/render/ExportBorder.h"
#include "engine/render/ExportPlan.h"
#include "engine/render/FrameShape.h"
#include "engine/render/LayerWindow.h"
#include "engine/render/PassRecord.h"
#include "engine/render/Passes.h"
#include "engine/render/PrintBoxes.h"
#include "engine/render/SharedScene.h"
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
#include <utility>

namespace {

[[noreturn]] void cancelled()
{
    throw std::runtime_error("the export was cancelled");
}

// Whether a print holds its whole picture as one pass left it.
bool wholePrint(const exportpass::Print &print)
{
    const QSize size = print.size;
    return !size.isEmpty() && print.box == QRect(QPoint(0, 0), size) &&
           print.pixels.size() == std::size_t(size.width()) * std::size_t(size.height()) * 4;
}

} // namespace

void exportpass::blendOver(unset::Buffer<float> &print, QSize size, const Base &base)
{
    if (base.print.pixels.size() != print.size() || base.print.size != size)
        return;
    const float amount = float(base.amount);
    const std::size_t rowFloats = std::size_t(std::max(0, size.width())) * 4;
    workers::forRows(size.height(), [&](int first, int last) {
        for (std::size_t i = std::size_t(first) * rowFloats; i < std::size_t(last) * rowFloats; i += 4)
            for (std::size_t c = 0; c < 3; ++c) {
                const float b = base.print.pixels[i + c];
                print[i + c] = std::max(0.0f, b + (print[i + c] - b) * amount);
            }
    });
}

bool exportpass::fits(const LayerPrint &layer, QSize size)
{
    const Print &print = layer.print;
    const layerwindow::Weights &weights = layer.weights;
    const QRect box = print.box;
    return !size.isEmpty() && print.size == size && weights.print == size && !weights.box.isEmpty() &&
           box.contains(weights.box) &&
           weights.values.size() == std::size_t(weights.box.width()) * std::size_t(weights.box.height()) &&
           QRect(QPoint(0, 0), size).contains(box) &&
           print.pixels.size() == std::size_t(box.width()) * std::size_t(box.height()) * 4;
}

void exportpass::blendRows(float *rows, int first, int count, QSize size,
                           const std::vector<LayerPrint> &layers)
{
    for (const LayerPrint &layer : layers)
        if (fits(layer, size))
            layerwindow::blendRowsInBox(rows, first, count, layer.print.pixels, layer.print.box,
                                        layer.weights, size.width());
}

void ExportState::checkExportCancel() const
{
    if (exportCancel.load())
        cancelled();
}

void RenderEngine::exportTo(const Recipe &recipe, const DecodeKey &key, const QString &target,
                            const ExportOptions &options)
{
    const ExportRunningScope running(*this);
    // The picture the decode before the export kept goes to its first pass
    // that decodes, and whatever is left of it with the export.
    std::optional<HandedPicture> handed = std::exchange(handedPicture, std::nullopt);
    exportpass::Pass toFile;
    toFile.handed = &handed;
    exportPass(recipe, key, target, options, toFile);
}

void RenderEngine::exportPass(const Recipe &recipe, const DecodeKey &key, const QString &target,
                              const ExportOptions &options, const exportpass::Pass &pass)
{
    if (!recipe.panelsOff.empty())
        return exportPass(effectiveRecipe(recipe), key, target, options, pass);
    ensureGpu();
    checkExportCancel();
    // What the window's renders or the pass before freed goes back before
    // this pass makes its pictures, not kept by the allocator beside them:
    // a layered export's passes would otherwise carry the planes each of
    // them dropped into the next.
    pages::giveBackFreed();
    if (!recipe.noFilm && recipe.intensity != 100)
        return exportWithAmount(recipe, key, target, options, pass);
    if (recipe.layerPass == 0 &&
        std::any_of(recipe.masks.begin(), recipe.masks.end(), composition::layerHasOwnLook))
        return exportLayered(recipe, key, target, options, pass);
    exportOnePass(recipe, key, target, options, pass);
}

void RenderEngine::exportWithAmount(const Recipe &recipe, const DecodeKey &key, const QString &target,
                                    const ExportOptions &options, const exportpass::Pass &pass)
{
    std::optional<sharedscene::Store> own;
    const exportpass::Pass shared = pass.sharing(pass.share ? *pass.share : own.emplace());
    exportpass::Print neutral;
    exportPass(composition::neutralRecipeFor(recipe), key, target, options, shared.keptIn(neutral));
    Recipe full = recipe;
    full.intensity = 100;
    // At an amount of 0 the look counts for nothing: the neutral print is
    // the file, with no render of the look beside it.
    if (recipe.intensity == 0 && !pass.into && wholePrint(neutral)) {
        if (own)
            own.reset();
        writePrint(exportRecipe(full, options), neutral, target, options);
        return;
    }
    const exportpass::Base under{neutral, recipe.intensity / 100};
    exportPass(full, key, target, options, shared.over(under));
}

void RenderEngine::exportLayered(const Recipe &recipe, const DecodeKey &key, const QString &target,
                                 const ExportOptions &options, const exportpass::Pass &pass)
{
    std::optional<sharedscene::Store> own;
    sharedscene::Store &store = pass.share ? *pass.share : own.emplace();
    const exportpass::Pass shared = pass.sharing(store);
    Recipe base = recipe;
    base.layerPass = 1;
    // The base's scene is kept for the layers whose recipes read the scene
    // steps as it does, and only until the last of them: a copy of the whole
    // picture that no layer takes costs its time and room.
    std::vector<const LocalMask *> layers;
    std::vector<bool> takesScene;
    const Recipe resolvedBase = resolve(base).recipe;
    const sharedscene::SceneKey baseScene = sharedscene::sceneKeyOf(resolvedBase);
    for (const LocalMask &mask : recipe.masks)
        if (composition::layerHasOwnLook(mask)) {
            layers.push_back(&mask);
            takesScene.push_back(
                sharedscene::sceneKeyOf(resolve(composition::layerRecipe(recipe, mask)).recipe) == baseScene);
        }
    const auto keepSceneFrom = [&](std::size_t layer) {
        if (std::find(takesScene.begin() + long(layer), takesScene.end(), true) == takesScene.end())
            store.dropScene();
    };

    // A file whose layers read nothing of the base's scene prints the layers
    // first, each kept in its box, and the base last: the base takes the
    // mended picture rather than a copy, and its rows go to the file with the
    // layers blended over them as they are made, so that neither the whole
    // blended print nor a second picture is held beside the render.
    const bool baseLast = !pass.into && !pass.base && !store.hasMended &&
                          std::find(takesScene.begin(), takesScene.end(), true) == takesScene.end();
    std::vector<exportpass::LayerPrint> held;
    std::optional<exportpass::Print> composite;
    // The base's print, with the layers held so far blended over it in turn.
    const auto printBase = [&] {
        composite.emplace();
        exportPass(base, key, target, options, shared.keptIn(*composite));
        for (const exportpass::LayerPrint &layer : held)
            if (exportpass::fits(layer, composite->size) && wholePrint(*composite))
                layerwindow::blendInBox(composite->pixels, layer.print.pixels, layer.print.box, layer.weights,
                                        composite->size.width());
        held.clear();
    };
    if (baseLast) {
        // The mended picture goes to the store itself, not a copy of it.
        exportpass::Pass alone = shared;
        alone.share = nullptr;
        DecodeKey fullKey = key;
        fullKey.previewSize = 0;
        const Recipe R = exportRecipe(base, options);
        store.mended = exportPicture(R, fullKey, alone);
        store.key = fullKey;
        store.mendKey = sharedscene::mendKeyOf(R);
        store.hasMended = true;
    } else {
        keepSceneFrom(0);
        // When every layer takes the base's scene and the base prints in one
        // pass of its own, no pass reads the mended picture after the base's
        // scene is made: it is not kept beside the scene.
        store.keepMended =
            !(own && !layers.empty() && (base.noFilm || base.intensity == 100) &&
              std::all_of(takesScene.begin(), takesScene.end(), [](bool takes) { return takes; }));
        printBase();
    }
    for (std::size_t l = 0; l < layers.size(); ++l) {
        const LocalMask &mask = *layers[l];
        keepSceneFrom(l);
        checkExportCancel();
        exportpass::LayerPrint print;
        const exportpass::Layer layer{mask, print.weights};
        exportPass(composition::layerRecipe(recipe, mask), key, target, options,
                   shared.keptIn(print.print, &layer));
        if (!composite && print.print.box != QRect(QPoint(0, 0), print.print.size)) {
            // Kept in its box for the base to come.
            if (exportpass::fits(print, print.print.size))
                held.push_back(std::move(print));
            continue;
        }
        // A layer printed whole is blended at once, over the base's print.
        if (!composite)
            printBase();
        if (wholePrint(*composite) && exportpass::fits(print, composite->size))
            layerwindow::blendInBox(composite->pixels, print.print.pixels, print.print.box, print.weights,
                                    composite->size.width());
    }

    if (!composite) {
        // The base last, to the file, taking the mended picture.
        exportpass::Pass last{nullptr, nullptr, nullptr, &store, pass.handed, &held, true};
        exportOnePass(base, key, target, options, last);
        return;
    }
    // No pass after the layers reads what they shared.
    store = sharedscene::Store{};
    if (pass.into) {
        *pass.into = std::move(*composite);
        return;
    }
    if (!wholePrint(*composite)) {
        // Nothing to blend the layers over: the base alone is the file.
        exportOnePass(base, key, target, options,
                      exportpass::Pass{nullptr, nullptr, nullptr, &store, pass.handed, nullptr, false});
        return;
    }
    if (own)
        own.reset();
    pages::giveBackFreed();
    if (pass.base)
        exportpass::blendOver(composite->pixels, composite->size, *pass.base);
    writePrint(exportRecipe(base, options), *composite, target, options);
}
