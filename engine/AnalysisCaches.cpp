// Per-picture analyses kept for the picture's life (range map, haze estimate,
// colour cells) and the dynamic-range settings of a recipe.
#include "engine/LabCell.h"
#include "engine/RenderEngine.h"

#include "ops/tone/SettingsFill.h"
#include "recipe/GeometryMap.h"

#include <algorithm>
#include <cmath>

// Picks the picture to analyse and the id the caches store with it: the engine's own source wins
// and goes by pictureNumber, a lent picture goes by -2. On nullptr pictureId is left untouched, so
// callers test the pointer first.
const FloatImage *RenderEngine::analysisPicture(int &pictureId) const
{
    if (!source.empty()) {
        pictureId = pictureNumber;
        return &source;
    }
    if (lentPicture && !lentPicture->empty()) {
        pictureId = -2;
        return lentPicture;
    }
    return nullptr;
}

// Returns a reference into rangeMapCache, so a later call with other settings changes what the
// caller holds. Without a picture the cached map comes back as it stands, which may be empty.
const std::vector<float> &RenderEngine::rangeMapFor(int width, int height, const Recipe &recipe)
{
    // With the mask off, the three values are pinned to 50, so editing them in a disabled mask
    // still matches the cache and costs no new map.
    const bool enabled = recipe.recoveryMask.enabled;
    const double range = enabled ? recipe.recoveryMask.range : 50;
    const double feather = enabled ? recipe.recoveryMask.feather : 50;
    const double smoothness = enabled ? recipe.recoveryMask.smoothness : 50;
    int id = 0;
    const FloatImage *picture = analysisPicture(id);
    if (!picture)
        return rangeMapCache.map;
    RangeMapCache &c = rangeMapCache;
    if (c.picture == id && c.width == width && c.height == height && c.enabled == enabled &&
        c.range == range && c.feather == feather && c.smoothness == smoothness && !c.map.empty())
        return c.map;
    c.map = sceneops::recoveryRangeMap(*picture, width, height, enabled, range, feather, smoothness);
    c.picture = id;
    c.width = width;
    c.height = height;
    c.enabled = enabled;
    c.range = range;
    c.feather = feather;
    c.smoothness = smoothness;
    return c.map;
}

// The estimate depends on no recipe setting, so the picture's id alone decides whether it can be
// reused.
const sceneops::Haze &RenderEngine::hazeMap()
{
    int id = 0;
    const FloatImage *picture = analysisPicture(id);
    if (!picture)
        return hazeCache.estimate;
    if (hazeCache.picture == id && !hazeCache.estimate.empty())
        return hazeCache.estimate;
    const auto [mw, mh] = fitWithin1024(picture->width, picture->height);
    hazeCache.estimate = sceneops::estimateHaze(*picture, mw, mh);
    hazeCache.picture = id;
    return hazeCache.estimate;
}

// The cache is tried before the picture is checked, so a null picture still gets cells that match.
// The pointer refers to the single cached set, which the next rebuild overwrites.
const ColourCells *RenderEngine::colourCellsFor(int columns, int rows, const FloatImage *picture,
                                                const std::string &key, double exposureEV)
{
    // Exposure is compared with the value the cells were built at, so small steps cannot add up:
    // cells made at 0.50 serve 0.505, but 0.512 rebuilds them.
    if (colourCells.key == key && colourCells.columns == columns && colourCells.rows == rows &&
        std::fabs(exposureEV - colourCells.exposureEV) < 0.01 && !colourCells.cells.empty())
        return &colourCells;
    if (!picture || picture->empty() || picture->channels < 4 || columns < 1 || rows < 1)
        return nullptr;
    const int W = picture->width, H = picture->height;
    std::vector<float> cells(std::size_t(columns) * std::size_t(rows) * 3);
    for (int i = 0; i < rows; ++i) {
        // Neighbouring cells share their bounds, leaving no gaps: 100 rows in 3 cells give 0-33,
        // 33-66 and 66-100. The minimum of one row matters when there are more cells than pixels.
        const int y0 = int(std::floor(double(i) * H / rows));
        const int y1 = std::max(int(std::floor(double(i + 1) * H / rows)), y0 + 1);
        // Stepping by a third of the cell bounds the work, whatever the picture's size: 33 rows
        // are read at offsets 0, 11 and 22, and no cell reads more than 5 per side.
        const int sy = std::max(1, (y1 - y0) / 3);
        for (int u = 0; u < columns; ++u) {
            const int x0 = int(std::floor(double(u) * W / columns));
            const int x1 = std::max(int(std::floor(double(u + 1) * W / columns)), x0 + 1);
            const int sx = std::max(1, (x1 - x0) / 3);
            double sum[3] = {0, 0, 0};
            long long count = 0;
            for (int y = y0; y < y1 && y < H; y += sy)
                for (int x = x0; x < x1 && x < W; x += sx, ++count) {
                    const float *p =
                        picture->pixels.data() + (std::size_t(y) * std::size_t(W) + std::size_t(x)) * 4;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            const double n = double(std::max(1LL, count));
            // The mean is taken over the RGB values and converted once, with the exposure applied
            // here rather than to the pixels.
            const std::array<float, 3> lab = rangeLabOf(sum[0] / n, sum[1] / n, sum[2] / n, exposureEV);
            std::copy(lab.begin(), lab.end(),
                      cells.begin() + std::ptrdiff_t((std::size_t(i) * columns + u) * 3));
        }
    }
    colourCells = {key, columns, rows, exposureEV, std::move(cells)};
    return &colourCells;
}

// Only looks the matched curve up and never makes one: if it is absent or not valid, the settings
// stay as mainSettings gave them.
ToneSettings RenderEngine::dynSettingsFor(const Recipe &recipe, const std::string &absolutePath) const
{
    ToneSettings s = dynrange::mainSettings(recipe);
    if (dynrange::wantsMatchedCurve(s, recipe)) {
        const auto found = matchedCurves.find(matchedColorKey(absolutePath, recipe.toneMapper));
        if (found != matchedCurves.end() && found->second.valid) {
            s.hasMatchedCurve = true;
            s.matchedCurve = found->second.points;
            s.matchedCurveScale = found->second.scale;
        }
    }
    return s;
}

ToneSettings rangeSettingsOf(const Recipe &recipe)
{
    return dynrange::filmRecoverSettings(recipe).value_or(ToneSettings{});
}
