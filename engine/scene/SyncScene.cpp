// The scene: the working picture after the CPU edit steps of a recipe, kept
// in four stage caches so that a change restarts the chain at the first stage
// whose inputs changed, and handed to the film renderer.
#include "engine/FiniteRecipe.h"
#include "engine/RenderEngine.h"
#include "engine/scene/SceneMix.h"
#include "engine/scene/ScenePieces.h"
#include "platform/Matrix3.h"
#include "platform/TestSwitches.h"

#include "film/gpu/FilmRenderer.h"

#include <QFileInfo>

#include <cstdio>

namespace {

void printScenePhase(bool timing, const QElapsedTimer &timer, const char *phase)
{
    if (timing)
        std::fprintf(stderr, "  scene %-14s %.1f ms\n", phase, double(timer.nsecsElapsed()) / 1e6);
}

bool isIdentityMixer(const MatrixRows<double> &m)
{
    return m == MatrixRows<double>{100, 0, 0, 0, 100, 0, 0, 0, 100};
}

bool defringeActs(const Defringe &d)
{
    return d.purpleAmount > 0 || d.greenAmount > 0 || d.edgeHalo > 0 || d.edgeColor > 0;
}

bool clarityAlone(const Recipe &r)
{
    const LocalContrast &lc = r.localContrast;
    return r.punch == 0 && lc.shadows == 0 && lc.midtones == 0 && lc.highlights == 0 && lc.fine == 0;
}

// Writes `to` as clarity makes it of the ranged stage `from` with the guide
// kept of that stage; false when the guide cannot serve (`to` is then unset).
bool clarityFromGuide(unset::Buffer<float> &to, const unset::Buffer<float> &from, const Recipe &recipe, int w,
                      int h, int longSide, const sceneops::ClarityGuide &guide)
{
    if (to.size() != from.size()) {
        to.clear();
        to.resize(from.size());
    }
    return sceneops::applyClarityFromGuide(recipe.clarity, from.data(), to.data(), w, h, longSide,
                                           recipe.localContrast.clarityRadius, guide);
}

} // namespace

void RenderEngine::uploadPicture(const float *rgba, int width, int height)
{
    filmRenderer->setPicture(rgba, width, height, 0);
    uploadedSize = QSize(width, height);
}

void RenderEngine::mixRows(float *rgba, const SceneMix &mix) const
{
    const int w = source.width, h = source.height;
    workers::forInterleaved(h, scenepieces::count(), scenepieces::count(), [&](int y) {
        float *p = rgba + std::size_t(y) * std::size_t(w) * 4;
        if (!mix.haze.empty())
            sceneops::removeHazeRow(mix.haze, mix.amount, p, y, w, w, h);
        if (mix.mixer.active)
            sceneops::applyColorMixer(mix.mixer, p, 4, w);
    });
}

// What one sync works from and hands on from step to step.
struct RenderEngine::SceneSync {
    explicit SceneSync(const Recipe &r) : recipe(r) {}

    const Recipe &recipe;
    QElapsedTimer timer;
    bool timing = false;
    int w = 0, h = 0;
    int longSide = 0;
    bool sized = false; // the renderer holds a picture of the scene's size
    Recipe::Sharpening sharpen;
    ToneSettings tone;
    ToneSettings range;
    // Which inputs match the last full sync.
    bool effectsSame = false, othersSame = false, smartSame = false;
    bool restUnchanged = false, nothingChanged = false;
    // A slider being dragged: the sync keeps nothing and may take shortcuts.
    bool effectsDrag = false, toneDragging = false, interactive = false;
    SceneMix mix;
    double vignettingAmount = 0;
    double smart = 0;
    bool effectsNeeded = false, mendingNeeded = false;
    SceneKey key;
    // The ranged stage the effects start from when the scene has not been
    // made of it yet (a ranged match); null when the scene holds it already.
    const unset::Buffer<float> *effectsInput = nullptr;
};

void RenderEngine::syncScene(const Recipe &given)
{
    const Recipe recipe = withFiniteValues(given);
    // The bridge acts on the GPU, after the scene: whatever the sync does
    // below, the render folds in the bridge of this request alone.
    bridgeMatrix = whiteBalanceBridge.value_or(identityMatrix());
    SceneSync sync(recipe);
    sync.timer.start();
    sync.timing = qEnvironmentVariableIsSet("HALVEX_SCENE_TIMING");
    sync.w = source.width;
    sync.h = source.height;
    sync.sized = filmRenderer && uploadedSize == QSize(sync.w, sync.h);
    if (sync.timing)
        std::fprintf(stderr, "scene: picture %dx%d, gpu %dx%d, sized %d\n", sync.w, sync.h,
                     filmRenderer ? uploadedSize.width() : -1, filmRenderer ? uploadedSize.height() : -1,
                     sync.sized ? 1 : 0);

    readSceneInputs(sync);
    compareWithLastSync(sync);
    detectSceneDrags(sync);
    if (sync.nothingChanged) {
        if (sync.sized || source.empty())
            return;
    } else if (source.empty()) {
        return;
    }

    // A full sync.
    rememberSceneInputs(sync);
    planSceneWork(sync);
    if (sceneStepsIdle(sync)) {
        // No CPU step would change the picture: upload it as it is.
        uploadPicture(source.pixels.data(), sync.w, sync.h);
        ++phaseCounts["direct"];
        if (!sync.interactive)
            lastSyncMs = double(sync.timer.nsecsElapsed()) / 1e6;
        return;
    }
    sync.key = sceneCacheKeyOf(sync);

    SceneStart start = sceneStartOf(sync);
    if (start == SceneStart::Done) {
        scene.clear(); // the renderer re-toned its own picture; the CPU has none
        return;
    }
    if (start == SceneStart::Copied) {
        mendAndRangeScene(sync);
        start = SceneStart::Effects;
    }
    if (start == SceneStart::Effects) {
        runSceneEffects(sync);
        start = SceneStart::Color;
    }
    if (start == SceneStart::Color)
        runSceneColour(sync);
    keepAndUploadScene(sync);
}

void RenderEngine::scenePhase(SceneSync &sync, const char *name)
{
    ++phaseCounts[name];
    printScenePhase(sync.timing, sync.timer, name);
}

// The recipe's sharpening (RAW Edit only) and its two tone settings.
void RenderEngine::readSceneInputs(SceneSync &sync) const
{
    const Recipe &recipe = sync.recipe;
    sync.sharpen = recipe.noFilm ? recipe.sharpening : noSharpening();
    const std::string absolutePath =
        path.empty() ? std::string()
                     : QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    sync.tone = dynSettingsFor(recipe, absolutePath);
    sync.range = rangeSettingsOf(recipe);
}

// What changed since the last full sync.
void RenderEngine::compareWithLastSync(SceneSync &sync) const
{
    const Recipe &recipe = sync.recipe;
    sync.effectsSame = recipe.clarity == lastSync.clarity && recipe.punch == lastSync.punch &&
                       recipe.localContrast == lastSync.localContrast;
    sync.othersSame = recipe.dehaze == lastSync.dehaze && recipe.colorMix == lastColorMix &&
                      recipe.spots == lastSpots && recipe.defringe == lastDefringe &&
                      recipe.colorContrast == lastSync.colorContrast &&
                      recipe.channelMixer == lastSync.channelMixer && recipe.infrared == lastSync.infrared &&
                      recipe.skinTone == lastSync.skinTone && sync.sharpen == lastSharpen &&
                      recipe.lensVignetting == lastVignetting;
    sync.smartSame = recipe.dynamicRange.smartContrast == lastSync.smartContrast;
    sync.restUnchanged = sync.effectsSame && sync.othersSame && sync.smartSame;
    sync.nothingChanged =
        sync.restUnchanged && sync.tone == lastDyn && sync.range == lastRange && !lastInteractive;
}

// Drags: effects moving alone, or the dynamic-range settings moving alone.
// A sync during a drag keeps nothing and asks for a settling one after it.
void RenderEngine::detectSceneDrags(SceneSync &sync)
{
    settlePending = false;
    const bool effectsOnly = !sync.effectsSame && sync.othersSame && sync.tone == lastDyn && sync.smartSame &&
                             sync.range == lastRange;
    sync.effectsDrag = effectsOnly && !source.empty() && lastSyncMs >= 40;
    if (sync.effectsDrag)
        settlePending = true;
    const bool toneChange = sync.restUnchanged && !source.empty() && !(sync.tone == lastDyn);
    if (toneChange) {
        if (lastSyncMs >= 40 && toneDragTimer.isValid()) {
            const qint64 elapsed = toneDragTimer.restart();
            sync.toneDragging = double(elapsed) < std::max(2 * lastSyncMs + 150, 330.0);
            if (sync.toneDragging && !testswitches::noSettle())
                settlePending = true;
        } else {
            toneDragTimer.restart();
        }
    } else {
        toneDragTimer.invalidate();
    }
    sync.interactive = sync.effectsDrag || sync.toneDragging;
}

void RenderEngine::rememberSceneInputs(const SceneSync &sync)
{
    const Recipe &recipe = sync.recipe;
    lastInteractive = sync.interactive;
    lastSync.dehaze = recipe.dehaze;
    lastSync.clarity = recipe.clarity;
    lastSync.punch = recipe.punch;
    lastSync.localContrast = recipe.localContrast;
    lastSync.smartContrast = recipe.dynamicRange.smartContrast;
    lastSync.colorContrast = recipe.colorContrast;
    lastSync.channelMixer = recipe.channelMixer;
    lastSync.infrared = recipe.infrared;
    lastSync.skinTone = recipe.skinTone;
    lastColorMix = recipe.colorMix;
    lastSpots = recipe.spots;
    lastDefringe = recipe.defringe;
    lastVignetting = recipe.lensVignetting;
    lastDyn = sync.tone;
    lastRange = sync.range;
    lastSharpen = sync.sharpen;
}

// The per-row mix and which stages have work.
void RenderEngine::planSceneWork(SceneSync &sync)
{
    const Recipe &recipe = sync.recipe;
    if (recipe.dehaze != 0) {
        sync.mix.haze = hazeMap();
        sync.mix.amount = recipe.dehaze;
    }
    sync.mix.mixer = sceneops::buildColorMixer(recipe.colorMix);

    sync.vignettingAmount = recipe.lensVignetting > 0 && vignettingPresent ? recipe.lensVignetting : 0;
    const LocalContrast &lc = recipe.localContrast;
    sync.smart = recipe.dynamicRange.smartContrast;
    sync.effectsNeeded = recipe.clarity != 0 || recipe.punch != 0 || lc.shadows != 0 || lc.midtones != 0 ||
                         lc.highlights != 0 || lc.fine != 0;
    sync.mendingNeeded = sync.vignettingAmount != 0 || !recipe.spots.empty() || defringeActs(recipe.defringe);
    sync.longSide = std::max(sync.w, sync.h);
}

bool RenderEngine::sceneStepsIdle(const SceneSync &sync)
{
    const Recipe &recipe = sync.recipe;
    const Recipe::Sharpening &sharpen = sync.sharpen;
    return !sync.mix.active() && recipe.spots.empty() && !defringeActs(recipe.defringe) &&
           !sync.effectsNeeded && sync.smart == 0 && recipe.colorContrast == 0 &&
           isIdentityMixer(recipe.channelMixer) && recipe.infrared == 0 && !recipe.skinTone.acts() &&
           sharpen.amount <= 0 && sharpen.highPass <= 0 && !dynrange::hasWork(sync.tone) &&
           !dynrange::hasWork(sync.range) && sync.vignettingAmount == 0;
}

SceneKey RenderEngine::sceneCacheKeyOf(const SceneSync &sync) const
{
    const Recipe &recipe = sync.recipe;
    SceneKey key;
    key.sourcePixels = source.pixels.data();
    key.sourceFloats = source.pixels.size();
    key.sourceHash = sourceHash(source.pixels.data(), source.pixels.size());
    key.vignetting = sync.vignettingAmount;
    key.spots = recipe.spots;
    key.defringe = recipe.defringe;
    key.tone = sync.tone;
    key.range = sync.range;
    key.smartContrast = sync.smart;
    key.clarity = recipe.clarity;
    key.punch = recipe.punch;
    key.colorContrast = recipe.colorContrast;
    key.localContrast = recipe.localContrast;
    key.infrared = recipe.infrared;
    key.channelMixer = recipe.channelMixer;
    key.skinTone = recipe.skinTone;
    key.sharpening = sync.sharpen;
    return key;
}

// The stage the chain restarts at: the latest cached stage whose inputs
// still match (copied into the scene), or the tone drag's shortcut.
RenderEngine::SceneStart RenderEngine::sceneStartOf(SceneSync &sync)
{
    const SceneKey &key = sync.key;
    if (!sync.interactive && !kept.empty() && keptKey.matchesKept(key)) {
        scenepieces::copyPixels(scene, kept);
        return SceneStart::Keep;
    }
    if (!sync.interactive && sync.effectsNeeded && effectedKey.matchesEffected(key)) {
        if (!effectedByClarity && !effected.empty()) {
            scenepieces::copyPixels(scene, effected);
            return SceneStart::Color;
        }
        // Clarity alone, never copied: made again from the ranged stage while
        // that stage and the guide are still the ones it was made from.
        if (effectedByClarity && rangedKey.matchesRanged(key) && clarityGuideKey.matchesRanged(key) &&
            !rangedPixels().empty() &&
            clarityFromGuide(scene, rangedPixels(), sync.recipe, sync.w, sync.h, sync.longSide, clarityGuide))
            return SceneStart::Color;
    }
    const int dragged = sync.toneDragging
                            ? toneDrag(sync.recipe, sync.tone, key, sync.mendingNeeded, sync.sized, sync.mix)
                            : 0;
    if (dragged == 1)
        return SceneStart::Done;
    if (dragged == 2)
        return SceneStart::Keep;
    if (!rangedPixels().empty() && rangedKey.matchesRanged(key)) {
        sync.effectsInput = &rangedPixels(); // copied into the scene by the effects
        return SceneStart::Effects;
    }
    return SceneStart::Copied;
}

// From the source: vignetting, spots and defringe (the mended stage), then
// the dynamic range, film recover and smart contrast (the ranged stage).
void RenderEngine::mendAndRangeScene(SceneSync &sync)
{
    const Recipe &recipe = sync.recipe;
    const int w = sync.w, h = sync.h;
    bool mendingRuns = true;
    if (sync.mendingNeeded && mendedKey.matchesMended(sync.key) && !mended.empty()) {
        scenepieces::copyPixels(scene, mended);
        mendingRuns = false;
    } else {
        scenepieces::copyPixels(scene, source.pixels);
    }
    scenePhase(sync, "copied");
    if (mendingRuns && sync.mendingNeeded) {
        sceneops::correctLensVignetting(scene.data(), w, h, vignetting, vignettingPresent,
                                        recipe.lensVignetting / 100);
        if (!recipe.spots.empty())
            sceneops::applyRetouch(recipe.spots, w, h, scene.data());
        sceneops::applyDefringe(recipe.defringe, scene.data(), w, h, sync.longSide);
        mendedKey = sync.key;
        scenepieces::copyPixels(mended, scene);
    } else if (!sync.mendingNeeded) {
        mendedKey = {};
        mended.clear();
    }
    scenePhase(sync, "mended, defringed");
    if (dynrange::hasWork(sync.tone)) {
        sceneops::applyDynamicRange(sync.tone, scene.data(), w, h, dynMap);
        scenePhase(sync, "range map");
    }
    if (dynrange::hasWork(sync.range))
        sceneops::applyFilmRecover(sync.range, scene.data(), w, h, rangeDynMap);
    else
        rangeDynMap = {};
    scenePhase(sync, "range");
    if (sync.smart != 0)
        sceneops::applySmartContrast(sync.smart, recipe.exposureEV, scene.data(), w, h);
    rangedKey = sync.key;
    rangedIsSource = !sync.mendingNeeded && !dynrange::hasWork(sync.tone) && !dynrange::hasWork(sync.range) &&
                     sync.smart == 0;
    if (rangedIsSource)
        ranged.clear();
    else
        scenepieces::copyPixels(ranged, scene);
}

// Clarity, punch and local contrast; reduced while they are dragged.
void RenderEngine::runSceneEffects(SceneSync &sync)
{
    const Recipe &recipe = sync.recipe;
    const LocalContrast &lc = recipe.localContrast;
    const int w = sync.w, h = sync.h;
    const bool reduced = sync.interactive && sync.effectsNeeded && w >= 8 && h >= 8;
    // Clarity reads the ranged stage first: its guide of that stage is kept.
    if (!reduced && !clarityGuideKey.matchesRanged(sync.key)) {
        clarityGuideKey = sync.key;
        clarityGuide = {};
    }
    bool clarityDone = false;
    if (sync.effectsInput) {
        // A clarity step on a kept guide writes the scene straight from the
        // ranged stage, which saves copying it first.
        clarityDone = !reduced &&
                      clarityFromGuide(scene, *sync.effectsInput, recipe, w, h, sync.longSide, clarityGuide);
        if (!clarityDone)
            scenepieces::copyPixels(scene, *sync.effectsInput);
    }
    if (reduced) {
        reducedEffects(recipe);
    } else {
        if (!clarityDone)
            sceneops::applyClarity(recipe.clarity, scene.data(), w, h, sync.longSide, nullptr,
                                   lc.clarityRadius, clarityGuide);
        sceneops::applyPunch(recipe.punch, scene.data(), w, h, sync.longSide, nullptr, lc.punchRadius);
        sceneops::applyLocalContrast(lc, scene.data(), w, h, sync.longSide, nullptr);
    }
    scenePhase(sync, "effects");
    if (!sync.interactive && sync.effectsNeeded) {
        effectedKey = sync.key;
        // Clarity alone from its guide is not copied at every step: a later
        // sync that needs this stage makes it again as cheaply.
        effectedByClarity = clarityDone && clarityAlone(recipe);
        if (effectedByClarity)
            effected.clear();
        else
            scenepieces::copyPixels(effected, scene);
    } else if (!sync.effectsNeeded) {
        effectedKey = {};
        effected.clear();
        effectedByClarity = false;
    }
}

// Infrared, channel mixer, skin tone, colour contrast and sharpening.
void RenderEngine::runSceneColour(SceneSync &sync)
{
    const Recipe &recipe = sync.recipe;
    const int w = sync.w, h = sync.h;
    sceneops::applyInfrared(recipe.infrared, scene.data(), w, h, sync.longSide);
    sceneops::applyChannelMixer(recipe.channelMixer, scene.data(), w, h);
    if (recipe.skinTone.acts())
        sceneops::applySkinTone(recipe.skinTone, scene.data(), w, h, sync.longSide);
    sceneops::applyColorContrast(recipe.colorContrast, scene.data(), w, h, sync.longSide);
    scenePhase(sync, "color");
    const double scale = sensorLongSide > 0 ? double(sync.longSide) / sensorLongSide : 1.0;
    if (!sync.effectsDrag)
        sceneops::applySharpening(sync.sharpen, scale, scene.data(), w, h);
    scenePhase(sync, "sharpen");
}

// Keeps the finished scene (not while dragging), mixes it row by row and
// hands it to the renderer.
void RenderEngine::keepAndUploadScene(SceneSync &sync)
{
    if (!sync.interactive) {
        keptKey = sync.key;
        scenepieces::copyPixels(kept, scene);
        ++keptGeneration;
    }
    scenePhase(sync, "keep");

    if (!sync.mix.active()) {
        uploadPicture(scene.data(), sync.w, sync.h);
    } else {
        mixRows(scene.data(), sync.mix);
        scenePhase(sync, "mixed");
        uploadPicture(scene.data(), sync.w, sync.h);
        scenePhase(sync, "uploaded");
    }
    if (!sync.interactive)
        lastSyncMs = double(sync.timer.nsecsElapsed()) / 1e6;
}
