// The scene: the working picture after the CPU edit steps of a recipe, kept
// in four stage caches so that a change restarts the chain at the first stage
// whose inputs changed, and handed to the film renderer.
#include "engine/FiniteRecipe.h"
#include "engine/RenderEngine.h"
#include "engine/scene/RowWorkers.h"
#include "engine/scene/SceneMix.h"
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

bool isIdentityMixer(const std::array<double, 9> &m)
{
    return m == std::array<double, 9>{100, 0, 0, 0, 100, 0, 0, 0, 100};
}

bool defringeActs(const Defringe &d)
{
    return d.purpleAmount > 0 || d.greenAmount > 0 || d.edgeHalo > 0 || d.edgeColor > 0;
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
    rowworkers::interleavedRows(h, [&](int y) {
        float *p = rgba + std::size_t(y) * std::size_t(w) * 4;
        if (!mix.haze.empty())
            sceneops::removeHazeRow(mix.haze, mix.amount, p, y, w, w, h);
        if (mix.mixer.active)
            sceneops::applyColorMixer(mix.mixer, p, 4, w);
    });
}

void RenderEngine::syncScene(const Recipe &given)
{
    const Recipe recipe = withFiniteValues(given);
    QElapsedTimer timer;
    timer.start();
    const bool timing = qEnvironmentVariableIsSet("HALVEX_SCENE_TIMING");
    const int w = source.width, h = source.height;
    const bool sized = filmRenderer && uploadedSize == QSize(w, h);
    if (timing)
        std::fprintf(stderr, "scene: picture %dx%d, gpu %dx%d, sized %d\n", w, h,
                     filmRenderer ? uploadedSize.width() : -1, filmRenderer ? uploadedSize.height() : -1,
                     sized ? 1 : 0);
    auto phase = [&](const char *name) {
        ++phaseCounts[name];
        printScenePhase(timing, timer, name);
    };

    const Recipe::Sharpening sharpen = recipe.noFilm ? recipe.sharpening : noSharpening();
    const std::string absolutePath =
        path.empty() ? std::string()
                     : QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    const ToneSettings tone = dynSettingsFor(recipe, absolutePath);
    const ToneSettings range = rangeSettingsOf(recipe);

    // What changed since the last full sync.
    const bool effectsSame = recipe.clarity == lastSync.clarity && recipe.punch == lastSync.punch &&
                             recipe.localContrast == lastSync.localContrast;
    const bool othersSame = recipe.dehaze == lastSync.dehaze && recipe.colorMix == lastColorMix &&
                            recipe.spots == lastSpots && recipe.defringe == lastDefringe &&
                            recipe.colorContrast == lastSync.colorContrast &&
                            recipe.channelMixer == lastSync.channelMixer &&
                            recipe.infrared == lastSync.infrared && recipe.skinTone == lastSync.skinTone &&
                            sharpen == lastSharpen && recipe.lensVignetting == lastVignetting;
    const bool smartSame = recipe.dynamicRange.smartContrast == lastSync.smartContrast;
    const bool restUnchanged = effectsSame && othersSame && smartSame;
    const bool nothingChanged = restUnchanged && tone == lastDyn && range == lastRange && !lastInteractive;

    // Drags: effects moving alone, or the dynamic-range settings moving alone.
    settlePending = false;
    const bool effectsOnly = !effectsSame && othersSame && tone == lastDyn && smartSame && range == lastRange;
    const bool effectsDrag = effectsOnly && !source.empty() && lastSyncMs >= 40;
    if (effectsDrag)
        settlePending = true;
    bool toneDragging = false;
    const bool toneChange = restUnchanged && !source.empty() && !(tone == lastDyn);
    if (toneChange) {
        if (lastSyncMs >= 40 && toneDragTimer.isValid()) {
            const qint64 elapsed = toneDragTimer.restart();
            toneDragging = double(elapsed) < std::max(2 * lastSyncMs + 150, 330.0);
            if (toneDragging && !testswitches::noSettle())
                settlePending = true;
        } else {
            toneDragTimer.restart();
        }
    } else {
        toneDragTimer.invalidate();
    }
    const bool interactive = effectsDrag || toneDragging;

    if (nothingChanged) {
        sceneMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (sized || source.empty())
            return;
    } else if (source.empty()) {
        return;
    }

    // A full sync.
    sceneMatrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    lastInteractive = interactive;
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
    lastDyn = tone;
    lastRange = range;
    lastSharpen = sharpen;
    sceneSkipped.clear();

    SceneMix mix;
    if (recipe.dehaze != 0) {
        mix.haze = hazeMap();
        mix.amount = recipe.dehaze;
    }
    mix.mixer = sceneops::buildColorMixer(recipe.colorMix);

    const double vignettingAmount =
        recipe.lensVignetting > 0 && vignettingPresent ? recipe.lensVignetting : 0;
    const LocalContrast &lc = recipe.localContrast;
    const double smart = recipe.dynamicRange.smartContrast;
    const bool effectsNeeded = recipe.clarity != 0 || recipe.punch != 0 || lc.shadows != 0 ||
                               lc.midtones != 0 || lc.highlights != 0 || lc.fine != 0;
    const bool mendingNeeded =
        vignettingAmount != 0 || !recipe.spots.empty() || defringeActs(recipe.defringe);

    // No CPU step would change the picture: upload it as it is.
    if (!mix.active() && recipe.spots.empty() && !defringeActs(recipe.defringe) && !effectsNeeded &&
        smart == 0 && recipe.colorContrast == 0 && isIdentityMixer(recipe.channelMixer) &&
        recipe.infrared == 0 && !recipe.skinTone.acts() && sharpen.amount <= 0 && sharpen.highPass <= 0 &&
        !dynrange::hasWork(tone) && !dynrange::hasWork(range) && vignettingAmount == 0) {
        uploadPicture(source.pixels.data(), w, h);
        ++phaseCounts["direct"];
        if (!interactive)
            lastSyncMs = double(timer.nsecsElapsed()) / 1e6;
        return;
    }

    SceneKey key;
    key.sourcePixels = source.pixels.data();
    key.sourceFloats = source.pixels.size();
    key.sourceHash = sourceHash(source.pixels.data(), source.pixels.size());
    key.vignetting = vignettingAmount;
    key.spots = recipe.spots;
    key.defringe = recipe.defringe;
    key.tone = tone;
    key.range = range;
    key.smartContrast = smart;
    key.clarity = recipe.clarity;
    key.punch = recipe.punch;
    key.colorContrast = recipe.colorContrast;
    key.localContrast = lc;
    key.infrared = recipe.infrared;
    key.channelMixer = recipe.channelMixer;
    key.skinTone = recipe.skinTone;
    key.sharpening = sharpen;

    const int longSide = std::max(w, h);
    enum class Start { Copied, Effects, Color, Keep, Done } start = Start::Copied;
    if (!interactive && !kept.empty() && keptKey.matchesKept(key)) {
        rowworkers::copyPixels(scene, kept);
        start = Start::Keep;
    } else if (!interactive && effectsNeeded && !effected.empty() && effectedKey.matchesEffected(key)) {
        rowworkers::copyPixels(scene, effected);
        start = Start::Color;
    } else {
        const int dragged = toneDragging ? toneDrag(recipe, tone, key, mendingNeeded, sized, mix) : 0;
        if (dragged == 1) {
            start = Start::Done;
        } else if (dragged == 2) {
            start = Start::Keep;
        } else if (!rangedPixels().empty() && rangedKey.matchesRanged(key)) {
            rowworkers::copyPixels(scene, rangedPixels());
            start = Start::Effects;
        }
    }
    if (start == Start::Done) {
        scene.clear(); // the renderer re-toned its own picture; the CPU has none
        return;
    }

    if (start == Start::Copied) {
        bool mendingRuns = true;
        if (mendingNeeded && mendedKey.matchesMended(key) && !mended.empty()) {
            rowworkers::copyPixels(scene, mended);
            mendingRuns = false;
        } else {
            rowworkers::copyPixels(scene, source.pixels);
        }
        phase("copied");
        if (mendingRuns && mendingNeeded) {
            sceneops::correctLensVignetting(scene.data(), w, h, vignetting, vignettingPresent,
                                            recipe.lensVignetting / 100, sceneSkipped);
            if (!recipe.spots.empty())
                sceneops::applyRetouch(recipe.spots, w, h, scene.data(), sceneSkipped);
            sceneops::applyDefringe(recipe.defringe, scene.data(), w, h, longSide);
            mendedKey = key;
            rowworkers::copyPixels(mended, scene);
        } else if (!mendingNeeded) {
            mendedKey = {};
            mended.clear();
        }
        phase("mended, defringed");
        if (dynrange::hasWork(tone)) {
            sceneops::applyDynamicRange(tone, scene.data(), w, h, dynMap);
            phase("range map");
        }
        if (dynrange::hasWork(range))
            sceneops::applyFilmRecover(range, scene.data(), w, h, rangeDynMap);
        else
            rangeDynMap = {};
        phase("range");
        if (smart != 0)
            sceneops::applySmartContrast(smart, recipe.exposureEV, scene.data(), w, h);
        rangedKey = key;
        rangedIsSource =
            !mendingNeeded && !dynrange::hasWork(tone) && !dynrange::hasWork(range) && smart == 0;
        if (rangedIsSource)
            ranged.clear();
        else
            rowworkers::copyPixels(ranged, scene);
        start = Start::Effects;
    }

    if (start == Start::Effects) {
        if (interactive && effectsNeeded && w >= 8 && h >= 8) {
            reducedEffects(recipe);
        } else {
            sceneops::applyClarity(recipe.clarity, scene.data(), w, h, longSide, nullptr, lc.clarityRadius);
            sceneops::applyPunch(recipe.punch, scene.data(), w, h, longSide, nullptr, lc.punchRadius);
            sceneops::applyLocalContrast(lc, scene.data(), w, h, longSide, nullptr);
        }
        phase("effects");
        if (!interactive && effectsNeeded) {
            effectedKey = key;
            rowworkers::copyPixels(effected, scene);
        } else if (!effectsNeeded) {
            effectedKey = {};
            effected.clear();
        }
        start = Start::Color;
    }

    if (start == Start::Color) {
        sceneops::applyInfrared(recipe.infrared, scene.data(), w, h, longSide);
        sceneops::applyChannelMixer(recipe.channelMixer, scene.data(), w, h);
        if (recipe.skinTone.acts())
            sceneops::applySkinTone(recipe.skinTone, scene.data(), w, h, longSide);
        sceneops::applyColorContrast(recipe.colorContrast, scene.data(), w, h, longSide);
        phase("color");
        const double scale = sensorLongSide > 0 ? double(longSide) / sensorLongSide : 1.0;
        if (!effectsDrag)
            sceneops::applySharpening(sharpen, scale, scene.data(), w, h);
        phase("sharpen");
        start = Start::Keep;
    }

    if (!interactive) {
        keptKey = key;
        rowworkers::copyPixels(kept, scene);
        ++keptGeneration;
    }
    phase("keep");

    if (!mix.active()) {
        uploadPicture(scene.data(), w, h);
    } else {
        mixRows(scene.data(), mix);
        phase("mixed");
        uploadPicture(scene.data(), w, h);
        phase("uploaded");
    }
    if (!interactive)
        lastSyncMs = double(timer.nsecsElapsed()) / 1e6;
}
