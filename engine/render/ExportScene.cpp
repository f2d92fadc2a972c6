// The export's CPU steps over its whole full-size picture (the mending, then
// the scene steps of the look), and the pieces of
// the engine that export passes share: their own film renderer, the dodge &
// burn map of a picture that is not the loaded one, the texture limit.
#include "engine/RenderEngine.h"

#include "film/gpu/FilmRenderer.h"
#include "ops/tone/DynRange.h"
#include "platform/ReleasePages.h"
#include "recipe/MaskEffect.h"
#include "recipe/MaskRasterizer.h"
#include "shaders/graph/DeviceChoice.h"

void RenderEngine::exportMend(const Recipe &R, FloatImage &picture, const lens::Vignetting &model)
{
    int w = picture.width, h = picture.height;
    unset::Buffer<float> warped;
    if (sceneops::warpPerspective(R.frameGeometry, picture.pixels, w, h, focal35, warped))
        picture.pixels = std::move(warped);
    checkExportCancel();
    float *data = picture.pixels.data();
    if (!R.spots.empty())
        sceneops::applyRetouch(R.spots, w, h, data);
    if (R.lensVignetting > 0)
        sceneops::correctLensVignetting(data, w, h, model, model.found, R.lensVignetting / 100);
}

void RenderEngine::exportLookScene(const Recipe &R, FloatImage &picture, const std::string &absolutePath,
                                   const DecodeKey *mendedKey, sharedscene::Store *share)
{
    const int w = picture.width, h = picture.height;
    float *data = picture.pixels.data();
    const int longSide = std::max(w, h);
    sceneops::applyDefringe(R.defringe, data, w, h, longSide);
    if (R.noFilm && (R.toneMapper == "pure" || R.toneMapper == "pure2") && R.rawAutoMatch &&
        R.digital.highlights != 0)
        matchCameraColor(absolutePath, picture, R.toneMapper);
    checkExportCancel();
    const ToneSettings tone = dynSettingsFor(R, absolutePath);
    const Defringe &d = R.defringe;
    const bool defringed = d.purpleAmount > 0 || d.greenAmount > 0 || d.edgeHalo > 0 || d.edgeColor > 0;
    const dynrange::LocalSource *source = mendedKey && !defringed && dynrange::hasWork(tone) && tone.mode == 1
                                              ? sharedToneSource(R, *mendedKey, share, picture)
                                              : nullptr;
    if (source && source->width == w && source->height == h) {
        // The picture is still the mended one here: the grid and box means
        // the passes share serve its map and gains.
        dynrange::applyFromSource(dynrange::mapFromSource(*source, tone), *source, data, w, h);
    } else if (dynrange::hasWork(tone)) {
        sceneops::ToneMap map;
        sceneops::applyDynamicRange(tone, data, w, h, map);
    }
    const ToneSettings range = rangeSettingsOf(R);
    if (dynrange::hasWork(range)) {
        sceneops::ToneMap map;
        sceneops::applyFilmRecover(range, data, w, h, map);
    }
    if (R.dynamicRange.smartContrast != 0)
        sceneops::applySmartContrast(R.dynamicRange.smartContrast, R.exposureEV, data, w, h);
    checkExportCancel();
    const LocalContrast &lc = R.localContrast;
    // Each of these frees planes of tens of megabytes on every worker: they
    // go back before the next makes its own.
    sceneops::applyClarity(R.clarity, data, w, h, longSide, nullptr, lc.clarityRadius);
    pages::giveBackFreed();
    sceneops::applyPunch(R.punch, data, w, h, longSide, nullptr, lc.punchRadius);
    pages::giveBackFreed();
    sceneops::applyLocalContrast(lc, data, w, h, longSide, nullptr);
    pages::giveBackFreed();
    checkExportCancel();
    sceneops::applyInfrared(R.infrared, data, w, h, longSide);
    sceneops::applyChannelMixer(R.channelMixer, data, w, h);
    if (R.skinTone.acts())
        sceneops::applySkinTone(R.skinTone, data, w, h, longSide);
    sceneops::applyColorContrast(R.colorContrast, data, w, h, longSide);
    if (R.noFilm)
        sceneops::applySharpening(R.sharpening, 1.0, data, w, h);
}

void RenderEngine::forgetLentMaps()
{
    forgetLent();
}

std::unique_ptr<FilmRenderer> EngineDevice::makeFilmRenderer() const
{
    std::unique_ptr<FilmRenderer> renderer =
        rhi ? std::make_unique<FilmRenderer>(rhi.get(), 0)
            : std::make_unique<FilmRenderer>(compute::makeExecutor(compute::Road::Cpu));
    return renderer;
}

int EngineDevice::maxTextureSide() const
{
    return compute::textureSizeMax(rhi.get());
}

std::vector<float> RenderEngine::dodgeBurnMapFor(const Recipe &R, const FloatImage &picture,
                                                 const std::string &key, int mw, int mh)
{
    // The passes of a layered export print with one map when it reads
    // nothing of their pictures.
    sharedscene::Store *const store = lentShare && sharedscene::mapFromShapesAlone(R) ? lentShare : nullptr;
    sharedscene::MapKey mapKey;
    if (store) {
        mapKey = sharedscene::mapKeyOf(R, mw, mh);
        if (store->hasMap && store->mapKey == mapKey)
            return store->dodgeBurn;
    }
    std::vector<std::vector<float>> planes;
    planes.reserve(R.masks.size());
    std::vector<std::pair<const LocalMask *, const std::vector<float> *>> pairs;
    for (const LocalMask &m : R.masks)
        if (masks::isEffective(m))
            planes.push_back(maskFor(m, mw, mh, &picture, key, R.exposureEV));
    std::size_t i = 0;
    for (const LocalMask &m : R.masks)
        if (masks::isEffective(m))
            pairs.emplace_back(&m, &planes[i++]);
    std::vector<float> map = pairs.empty() ? std::vector<float>() : accumulateMaskPlanes(pairs, mw, mh);
    addToneLayers(map, mw, mh, R, pairs);
    if (store) {
        store->mapKey = std::move(mapKey);
        store->dodgeBurn = map;
        store->hasMap = true;
    }
    return map;
}
