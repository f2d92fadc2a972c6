// The approximate paths of slider drags: the effects on a reduced copy
// carried over as a smooth gain map, and the tone drag that re-tones the last
// complete scene by a per-pixel luminance ratio, on the GPU or the CPU.
#include "engine/RenderEngine.h"
#include "engine/scene/SceneMix.h"
#include "engine/scene/ScenePieces.h"

#include "film/gpu/FilmRenderer.h"
#include "platform/ScalarMaths.h"

#include <cmath>

namespace {

inline float luminanceOf(const float *p)
{
    return maths::luminance<float>(p[0], p[1], p[2]);
}

} // namespace

// Runs clarity, punch and local contrast on a block-averaged copy, turns the change of luminance
// into one gain per cell, and multiplies the full scene by the interpolated gains. The scene must
// hold the ranged stage on entry, and it is changed in place.
void RenderEngine::reducedEffects(const Recipe &recipe)
{
    const int w = source.width, h = source.height;
    // The longer side shrinks to about 700 cells, with blocks of at least 2 x 2. A 6000 x 4000
    // picture gives n = 9 and 666 x 444 cells; the 6 columns and 4 rows left over take their gain
    // from the last cell.
    const int n = std::max(2, int(std::lround(double(std::max(w, h)) / 700.0)));
    const int sw = std::max(1, w / n), sh = std::max(1, h / n);
    // The scene is the ranged stage here: its key value and reduced copy are
    // the same at every step of the drag.
    ReducedStage &stage = reducedStage;
    // Remakes the reduced copy when the ranged stage or the size has changed. Assigning an empty
    // stage also drops clarity's guide, which belongs to the old copy.
    if (!stage.rangedKey.matchesRanged(rangedKey) || stage.width != w || stage.height != h) {
        stage = {};
        stage.key = sceneops::medianLogLuminance(scene.data(), w, h);
        stage.small.resize(std::size_t(sw) * std::size_t(sh) * 4);
        const float norm = 1.0f / float(n * n);
        workers::forPieces(sh, scenepieces::count(), scenepieces::count(), [&](int first, int end) {
            for (int y = first; y < end; ++y)
                for (int x = 0; x < sw; ++x) {
                    float sum[4] = {0, 0, 0, 0};
                    for (int j = 0; j < n && y * n + j < h; ++j)
                        for (int i = 0; i < n && x * n + i < w; ++i) {
                            const float *p =
                                scene.data() +
                                (std::size_t(y * n + j) * std::size_t(w) + std::size_t(x * n + i)) * 4;
                            for (int c = 0; c < 4; ++c)
                                sum[c] += p[c];
                        }
                    float *out = stage.small.data() + (std::size_t(y) * std::size_t(sw) + std::size_t(x)) * 4;
                    for (int c = 0; c < 4; ++c)
                        out[c] = sum[c] * norm;
                }
        });
        stage.before.resize(std::size_t(sw) * std::size_t(sh));
        for (std::size_t i = 0; i < stage.before.size(); ++i)
            stage.before[i] = luminanceOf(stage.small.data() + i * 4);
        // The key is stored after the pixels it describes are made, so that the next step of the
        // drag can skip this block.
        stage.rangedKey = rangedKey;
        stage.width = w;
        stage.height = h;
    }
    const double key = stage.key;
    const std::vector<float> &before = stage.before;
    // The effects write in place, so they get a copy; stage.small must stay unedited for the next
    // step.
    std::vector<float> small = stage.small;
    const LocalContrast &lc = recipe.localContrast;
    const int smallLong = std::max(sw, sh);
    sceneops::applyClarity(recipe.clarity, small.data(), sw, sh, smallLong, &key, lc.clarityRadius,
                           stage.clarity);
    sceneops::applyPunch(recipe.punch, small.data(), sw, sh, smallLong, &key, lc.punchRadius);
    sceneops::applyLocalContrast(lc, small.data(), sw, sh, smallLong, &key);
    std::vector<float> gain(before.size());
    for (std::size_t i = 0; i < gain.size(); ++i) {
        const float after = luminanceOf(small.data() + i * 4);
        // A cell going from 0.2 to 0.3 gets a gain of 1.5. Cells that are nearly black or come out
        // non-finite get 1, since their quotient would mean nothing, and the clamp holds back
        // extremes.
        gain[i] =
            before[i] > 1e-7f && std::isfinite(after) ? std::clamp(after / before[i], 0.1f, 10.0f) : 1.0f;
    }
    // Finds the two cells around a pixel centre and the weight of the second. With n = 9, pixel 9
    // lies at 9.5 / 9 - 0.5 = 0.56, between cells 0 and 1; pixel 0 would fall at -0.44 and is
    // clamped to cell 0. At the far edge both indices are the last cell.
    auto axis = [n](int p, int cells, int &i0, int &i1, float &f) {
        const float v = std::clamp((float(p) + 0.5f) / float(n) - 0.5f, 0.0f, float(cells - 1));
        i0 = int(v);
        i1 = std::min(i0 + 1, cells - 1);
        f = v - float(i0);
    };
    // Each column's two cells and weight, the same for every row.
    const std::size_t width = std::size_t(w);
    std::vector<int> columnX0(width), columnX1(width);
    std::vector<float> columnFx(width);
    for (int x = 0; x < w; ++x)
        axis(x, sw, columnX0[std::size_t(x)], columnX1[std::size_t(x)], columnFx[std::size_t(x)]);
    workers::forPieces(h, scenepieces::count(), scenepieces::count(), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            int y0, y1;
            float fy;
            axis(y, sh, y0, y1, fy);
            const float *top = gain.data() + std::size_t(y0) * std::size_t(sw);
            const float *bottom = gain.data() + std::size_t(y1) * std::size_t(sw);
            float *p = scene.data() + std::size_t(y) * std::size_t(w) * 4;
            for (std::size_t x = 0; x < width; ++x, p += 4) {
                const int x0 = columnX0[x], x1 = columnX1[x];
                const float fx = columnFx[x];
                const float g = (1 - fy) * ((1 - fx) * top[x0] + fx * top[x1]) +
                                fy * ((1 - fx) * bottom[x0] + fx * bottom[x1]);
                // One gain for the three colour channels keeps their ratios; the fourth float is
                // left alone.
                p[0] *= g;
                p[1] *= g;
                p[2] *= g;
            }
        }
    });
}

// Re-tones the kept scene by the quotient of new and old luminance instead of running all the
// stages again. Returns 0 when the cached stages cannot serve this recipe, 1 when the renderer
// accepted the tone map, and 2 when the CPU rewrote the scene.
int RenderEngine::toneDrag(const Recipe &recipe, const ToneSettings &tone, const SceneKey &key,
                           bool mendingNeeded, bool sized, const SceneMix &mix)
{
    const int w = source.width, h = source.height;
    const std::size_t pixels = source.pixelCount();
    const unset::Buffer<float> &rangedScene = rangedPixels();
    // The quotient divides by the ranged stage's luminance, so that stage must have the kept
    // scene's size and tone. Any other difference from the new key would need stages that this
    // path does not run.
    if (dynrange::hasWork(rangeSettingsOf(recipe)) || kept.empty() || rangedScene.size() != kept.size() ||
        !(rangedKey.tone == keptKey.tone) || keptKey.sourceFloats != source.pixels.size() ||
        !keptKey.matchesAllButTone(key))
        return 0;
    if (mendingNeeded &&
        (mended.empty() || mendedKey.sourcePixels != key.sourcePixels ||
         mendedKey.sourceFloats != key.sourceFloats || mendedKey.sourceHash != key.sourceHash))
        return 0;
    // The tone is computed from pixels that have not been toned yet, so that a drag does not stack
    // a new tone on the old one.
    const unset::Buffer<float> &base = mendingNeeded ? mended : source.pixels;
    const double smart = recipe.dynamicRange.smartContrast;

    // The source analysis does not depend on the tone settings, so it is reused while
    // keptGeneration and the size stay the same.
    auto refreshToneSource = [&] {
        if (toneSourceGeneration == keptGeneration && toneSource.width > 0 && !toneSource.meanLog.empty() &&
            toneSource.width == w && toneSource.height == h)
            return;
        toneSource = sceneops::toneSourceOf(base.data(), w, h);
        rangedLuminance.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i)
            rangedLuminance[i] = luminanceOf(rangedScene.data() + i * 4);
        toneSourceGeneration = keptGeneration;
    };

    const bool local = tone.mode == 1;
    if (gpuEditsEnabled() && smart == 0 && local && filmRenderer && sized) {
        refreshToneSource();
        // The map first: without a usable grid the renderer could not use the
        // sources, so they are not uploaded for nothing.
        dynMap = sceneops::toneMapFromSource(toneSource, tone);
        const std::size_t cells =
            std::size_t(std::max(0, dynMap.gridWidth)) * std::size_t(std::max(0, dynMap.gridHeight));
        if (cells > 0 && dynMap.grid.size() == cells * 4) {
            // The picture-sized sources go up once for each kept generation; later steps of the
            // drag send just the small grid.
            if (dragSourcesGeneration != keptGeneration) {
                // Mixed into a copy, because the CPU route and later steps still start from the
                // unmixed kept pixels.
                unset::Buffer<float> colour = kept;
                if (mix.active())
                    mixRows(colour.data(), mix);
                std::vector<float> aux(pixels * 4, 0.0f);
                const bool planes =
                    toneSource.meanLog.size() == pixels && toneSource.luminance.size() == pixels;
                for (std::size_t i = 0; i < pixels && planes; ++i) {
                    aux[i * 4] = toneSource.meanLog[i];
                    // The second plane is the source luminance over the ranged one, the same
                    // quotient the CPU route forms once its gain is applied. -1 marks pixels too
                    // dark to divide by.
                    aux[i * 4 + 1] =
                        rangedLuminance[i] > 1e-7f ? toneSource.luminance[i] / rangedLuminance[i] : -1.0f;
                }
                filmRenderer->setToneDragSources(colour.data(), aux.data(), w, h);
                dragSourcesGeneration = keptGeneration;
            }
            // If the renderer declines, control falls through to the CPU route below.
            if (filmRenderer->dragTone(dynMap.grid.data(), dynMap.gridWidth, dynMap.gridHeight,
                                       dynMap.log2Offset))
                return 1;
        }
    }

    // The CPU route.
    std::vector<float> newY;
    if (smart == 0 && local) {
        refreshToneSource();
        dynMap = sceneops::toneMapFromSource(toneSource, tone);
        sceneops::toneGains(dynMap, toneSource, newY);
        // Gain times source luminance is the wanted luminance. When the sizes disagree newY is
        // emptied, and the loop at the end then applies nothing.
        if (newY.size() == pixels && toneSource.luminance.size() == pixels)
            for (std::size_t i = 0; i < pixels; ++i)
                newY[i] *= toneSource.luminance[i];
        else
            newY.clear();
    } else {
        // The dynamic range and smart contrast work in place, and base is a cached stage or the
        // source itself, so they run on a copy.
        unset::Buffer<float> copy = base;
        sceneops::applyDynamicRange(tone, copy.data(), w, h, dynMap);
        if (smart != 0)
            sceneops::applySmartContrast(smart, recipe.exposureEV, copy.data(), w, h);
        newY.resize(pixels);
        rangedLuminance.resize(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            newY[i] = luminanceOf(copy.data() + i * 4);
            rangedLuminance[i] = luminanceOf(rangedScene.data() + i * 4);
        }
        // rangedLuminance was refilled here but toneSource was not, so the pair is marked stale
        // for the next local drag.
        toneSourceGeneration = -1;
    }
    // Each step starts again from the kept pixels; otherwise the gains of successive steps would
    // multiply.
    scenepieces::copyPixels(scene, kept);
    if (newY.size() == pixels && rangedLuminance.size() == pixels) {
        workers::forSpans(
            pixels, scenepieces::count(), scenepieces::count(), [&](std::size_t first, std::size_t end) {
                for (std::size_t i = first; i < end; ++i) {
                    const float r = rangedLuminance[i];
                    // A pixel whose ranged luminance is 0.2 and whose wanted one is 0.3 is
                    // multiplied by 1.5; dark or non-finite ones keep their kept value.
                    const float g =
                        r > 1e-7f && std::isfinite(newY[i]) ? std::clamp(newY[i] / r, 0.05f, 20.0f) : 1.0f;
                    float *p = scene.data() + i * 4;
                    p[0] *= g;
                    p[1] *= g;
                    p[2] *= g;
                }
            });
    }
    return 2;
}
