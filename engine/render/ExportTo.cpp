// The full-resolution export: look amount and mask layers as nested passes
// that leave their print in the engine and share one decode (ExportPass.cpp
// holds the pass itself).
#include "engine/RenderEngine.h"

#include "engine/model/LookDescription.h"
#include "engine/render/Composition.h"
#include "engine/render/DerivedFile.h"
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

// The passes of one export share one store of the picture and its scene:
// the outermost export of several passes makes it, for its span.
class ShareScope {
public:
    explicit ShareScope(ExportState &state) : m_state(state)
    {
        if (!state.exportShare) {
            m_own.emplace();
            state.exportShare = &*m_own;
        }
    }
    ~ShareScope()
    {
        if (m_own)
            m_state.exportShare = nullptr;
    }
    ShareScope(const ShareScope &) = delete;
    ShareScope &operator=(const ShareScope &) = delete;

private:
    ExportState &m_state;
    std::optional<sharedscene::Store> m_own;
};

} // namespace

void ExportState::checkExportCancel() const
{
    if (exportCancel.load())
        cancelled();
}

void RenderEngine::exportTo(const Recipe &recipe, const DecodeKey &key, const QString &target,
                            const ExportOptions &options)
{
    const ExportRunningScope running(*this);
    if (!recipe.panelsOff.empty())
        return exportTo(effectiveRecipe(recipe), key, target, options);
    ensureGpu();
    checkExportCancel();
    // What the window's renders freed goes back before the export makes its
    // full-size pictures, not kept by the allocator beside them.
    if (!exportShare)
        pages::giveBackFreed();

    if (!recipe.noFilm && recipe.intensity != 100) {
        const ShareScope share(*this);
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
        const ShareScope share(*this);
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
        // The base's scene is kept for the layers whose recipes read the
        // scene steps as it does, and only until the last of them: a copy
        // of the whole picture that no layer takes costs its time and room.
        std::vector<const LocalMask *> layers;
        std::vector<bool> takesScene;
        const sharedscene::SceneKey baseScene = sharedscene::sceneKeyOf(resolve(base).recipe);
        for (const LocalMask &mask : recipe.masks)
            if (composition::layerHasOwnLook(mask)) {
                layers.push_back(&mask);
                takesScene.push_back(
                    sharedscene::sceneKeyOf(resolve(composition::layerRecipe(recipe, mask)).recipe) ==
                    baseScene);
            }
        sharedscene::Store *const store = exportShare;
        const auto keepSceneFrom = [&](std::size_t layer) {
            if (store &&
                std::find(takesScene.begin() + long(layer), takesScene.end(), true) == takesScene.end()) {
                store->keepScene = false;
                store->hasScene = false;
                store->scene = FloatImage();
            }
        };
        keepSceneFrom(0);
        exportTo(base, key, target, options);
        const QSize size = exportSize;
        const std::size_t n =
            std::size_t(std::max(0, size.width())) * std::size_t(std::max(0, size.height()));
        for (std::size_t l = 0; l < layers.size(); ++l) {
            const LocalMask &mask = *layers[l];
            keepSceneFrom(l);
            checkExportCancel();
            unset::Buffer<float> layer;
            layerwindow::Weights weights;
            exportCapture = &layer;
            exportLayer = &mask;
            exportLayerWeights = &weights;
            exportLayerBox = QRect();
            exportTo(composition::layerRecipe(recipe, mask), key, target, options);
            exportLayer = nullptr;
            exportLayerWeights = nullptr;
            const QRect box = exportLayerBox;
            if (exportSize != size || size.isEmpty() || composite.size() != n * 4 || weights.print != size ||
                weights.box.isEmpty() || !box.contains(weights.box) ||
                weights.values.size() !=
                    std::size_t(weights.box.width()) * std::size_t(weights.box.height()) ||
                !QRect(QPoint(0, 0), size).contains(box) ||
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
