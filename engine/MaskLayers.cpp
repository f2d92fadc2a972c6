// The dodge and burn map: local masks, highlight recovery, the framed
// vignette and the pre-flash mask in one map of at most 1024 pixels a side.
#include "engine/FiniteRecipe.h"
#include "engine/RenderEngine.h"

#include "engine/render/LayerWindow.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/WorkerPool.h"
#include "recipe/GeometryMap.h"
#include "recipe/MaskEffect.h"
#include "recipe/MaskRasterizer.h"

#include <cmath>

namespace {

// The fields of a mask that decide its plane.
bool samePlaneKey(const LocalMask &a, const LocalMask &b)
{
    // A mask's recovery is left out because addToneLayers scales the finished plane by it, so
    // changing it alone reuses the plane.
    return a.shape == b.shape && a.points == b.points && a.strokes == b.strokes && a.feather == b.feather &&
           a.inverted == b.inverted && a.enabled == b.enabled && a.aiKind == b.aiKind &&
           a.labels == b.labels && a.range == b.range;
}

std::array<double, 4> flashKeyOf(const Recipe &r)
{
    if (r.flashMask.enabled && r.preflashExposure > 0)
        return {1, r.flashMask.range, r.flashMask.feather, r.flashMask.smoothness};
    // One fixed key for the disabled state, so that moving the settings of a mask that is off
    // rebuilds nothing. The leading 0 keeps it apart from an enabled mask set to 50, 50, 50.
    return {0, 50, 50, 50};
}

std::array<double, 4> recoveryKeyOf(const Recipe &r)
{
    if (r.recoveryMask.enabled)
        return {1, r.recoveryMask.range, r.recoveryMask.feather, r.recoveryMask.smoothness};
    return {0, 50, 50, 50};
}

} // namespace

// Rebuilds the dodge and burn map when something it is made of has changed, and hands it to the
// film renderer. Each effective mask gets a plane, reused from maskPlanes where it still fits;
// accumulateMaskPlanes joins them and addToneLayers adds the other layers.
void RenderEngine::maskLayers(const Recipe &given)
{
    const Recipe recipe = withFiniteValues(given);
    const std::array<double, 4> flashKey = flashKeyOf(recipe);
    const std::array<double, 4> recoveryKey = recoveryKeyOf(recipe);
    bool rangeExposureChanged = false;
    // The exposure is compared with that of the last rebuild, not of the last call, so small steps
    // add up: after a rebuild at 0 EV, calls at 0.004 and 0.008 change nothing and one at 0.012
    // does.
    for (const LocalMask &m : recipe.masks)
        if (masks::rangeReadsPicture(m.range) && std::fabs(recipe.exposureEV - maskExposure) >= 0.01)
            rangeExposureChanged = true;
    lastExposure = recipe.exposureEV;
    // Without a vignette a default geometry goes into the key, so that a change of framing alone
    // causes no rebuild.
    const FrameGeometry vignetteGeometry = recipe.vignette != 0 ? recipe.frameGeometry : FrameGeometry{};
    // lastMasks is empty after forgetMasks, so a new picture gets past this test even with an
    // equal recipe.
    if (lastMasks && *lastMasks == recipe.masks && lastHighlightRecovery == recipe.highlightRecovery &&
        lastFlashKey == flashKey && lastRecoveryKey == recoveryKey && !rangeExposureChanged &&
        vignetteKey.valid && vignetteKey.vignette == recipe.vignette &&
        vignetteKey.midpoint == recipe.vignetteMidpoint && vignetteKey.feather == recipe.vignetteFeather &&
        vignetteKey.noFilm == recipe.noFilm && vignetteKey.geometry == vignetteGeometry)
        return;

    // The values follow VignetteKey's order of declaration; swapping two of the doubles would
    // compile unnoticed.
    vignetteKey = {vignetteGeometry,        recipe.noFilm,   recipe.vignetteFeather,
                   recipe.vignetteMidpoint, recipe.vignette, true};
    maskExposure = recipe.exposureEV;
    // samePlaneKey does not look at the exposure, so the planes that depend on it have to be
    // erased before the lookup below.
    if (rangeExposureChanged)
        for (const LocalMask &m : recipe.masks)
            if (masks::rangeReadsPicture(m.range))
                maskPlanes.erase(m.id);
    lastMasks = recipe.masks;
    lastHighlightRecovery = recipe.highlightRecovery;
    lastFlashKey = flashKey;
    lastRecoveryKey = recoveryKey;

    const auto [pw, ph] = fitWithin1024(source.width, source.height);
    // Filling a new table and moving it over the old one drops the planes of masks that were
    // removed or no longer have an effect.
    std::map<std::string, MaskPlane> planes;
    for (const LocalMask &m : recipe.masks) {
        if (!masks::isEffective(m))
            continue;
        const auto found = maskPlanes.find(m.id);
        if (found != maskPlanes.end() && samePlaneKey(found->second.key, m)) {
            planes[m.id] = found->second;
            continue;
        }
        planes[m.id] = MaskPlane{m, maskFor(m, pw, ph, &source, path, recipe.exposureEV)};
    }
    maskPlanes = std::move(planes);

    // The pairs point into maskPlanes and the local recipe, so neither may change until the map is
    // done. They follow the recipe's order of masks, not the table's order by id.
    std::vector<std::pair<const LocalMask *, const std::vector<float> *>> pairs;
    for (const LocalMask &m : recipe.masks)
        if (masks::isEffective(m))
            if (const auto found = maskPlanes.find(m.id); found != maskPlanes.end())
                pairs.emplace_back(&m, &found->second.plane);
    std::vector<float> map = pairs.empty() ? std::vector<float>() : accumulateMaskPlanes(pairs, pw, ph);
    addToneLayers(map, pw, ph, recipe, pairs);
    if (!filmRenderer)
        return;
    // An empty map clears the renderer's, so that removing the last layer takes effect.
    if (!map.empty())
        filmRenderer->setDodgeBurnMap(std::move(map), pw, ph);
    else
        filmRenderer->setDodgeBurnMap({}, 0, 0);
}

// Adds the layers that come from the recipe's tone settings to a map of four floats a pixel.
// Highlight recovery and vignette add to the first float, the pre-flash mask sets the third. The
// map may come in empty, and stays empty when no layer applies.
void RenderEngine::addToneLayers(
    std::vector<float> &map, int w, int h, const Recipe &recipe,
    const std::vector<std::pair<const LocalMask *, const std::vector<float> *>> &pairs)
{
    const std::size_t n = std::size_t(w) * std::size_t(h);
    auto ensure = [&] {
        if (map.empty())
            map.assign(n * 4, 0.0f);
    };
    bool masksWithHighlights = false;
    for (const auto &[mask, plane] : pairs)
        if (mask->isHighlightLayer() && plane->size() == n)
            masksWithHighlights = true;
    if (recipe.highlightRecovery != 0 || masksWithHighlights) {
        const std::vector<float> &r = rangeMapFor(w, h, recipe);
        if (r.size() == n) {
            ensure();
            const double hr = recipe.highlightRecovery;
            if (hr != 0) {
                // Recovery 50 gives k = -0.225 and recovery -50 gives 0.45, so a negative setting
                // acts twice as strongly per unit.
                const double k = (-hr / 100) * (hr < 0 ? 0.9 : 0.45);
                for (std::size_t i = 0; i < n; ++i)
                    map[i * 4] += float(k * r[i]);
            }
            for (const auto &[mask, plane] : pairs) {
                if (!mask->isHighlightLayer() || plane->size() != n)
                    continue;
                const double rec = mask->recovery;
                // The same scale as the global recovery, weighted by the mask too: a range value
                // of 0.8 under a mask value of 0.5 counts as 0.4.
                const double k = (-rec / 100) * (rec < 0 ? 0.9 : 0.45);
                for (std::size_t i = 0; i < n; ++i)
                    map[i * 4] += float(k * r[i] * (*plane)[i]);
            }
        }
    }
    if (recipe.vignette != 0) {
        ensure();
        const GeometryMap g(recipe.frameGeometry, 4 * w, 4 * h, false);
        const double dw = std::max(1.0, std::floor(g.outputWidth)),
                     dh = std::max(1.0, std::floor(g.outputHeight));
        // The sign flips: vignette 50 gives v = -0.8 without film and -0.4 with it.
        const double v = -recipe.vignette / 100 * (recipe.noFilm ? 1.6 : 0.8);
        // The distance from the frame's centre at which the fade starts, where a corner is at 1.
        // Midpoint 0 gives 0.08, 50 gives 0.48 and 100 gives 0.88, which is also the cap.
        const double e =
            recipe.vignetteMidpoint > 100 ? 0.88 : std::max(0.0, recipe.vignetteMidpoint) * 0.8 / 100 + 0.08;
        // The width of the fade. Feather 50 gives 2^0 = 1 times the rest up to 1.12, so 0.64 for e
        // = 0.48; feather 100 widens that about 2.83 times and feather 0 narrows it as much. Since
        // e is at most 0.88, f stays above 0 and can divide below.
        const double f = std::exp2(recipe.vignetteFeather > 100
                                       ? 1.5
                                       : (std::max(0.0, recipe.vignetteFeather) - 50) / 50 * 1.5) *
                         (1.12 - e);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The map covers the unframed picture, so each cell's centre is carried into the
                // framed output; that keeps the vignette centred on the frame.
                const PointD p = g.toOutput(PointD{(x + 0.5) / w, (y + 0.5) / h});
                const double mx = 2 * (p.x / dw - 0.5), my = 2 * (p.y / dh - 0.5);
                // Both axes run from -1 to 1 across the frame, so dividing by the root of 2 puts a
                // corner at 1 and the middle of an edge at about 0.71.
                const double d = std::sqrt(mx * mx + my * my) / std::sqrt(2.0);
                const double o = std::clamp((d - e) / f, 0.0, 1.0);
                // A smoothstep: nothing up to e, half of v midway, all of v from e + f on. With e
                // = 0.48 and f = 0.64 a corner has o = 0.8125 and gets about 0.91 of v.
                map[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4] += float((3 - 2 * o) * o * o * v);
            }
    }
    if (const std::vector<float> *p = flashMaskFor(w, h, recipe)) {
        ensure();
        // Stored inverted, so the zeros of a newly allocated map equal a mask of 1 everywhere.
        for (std::size_t i = 0; i < n; ++i)
            map[i * 4 + 2] = 1.0f - (*p)[i];
    }
}

// Answers the pre-flash mask's plane, or null when it is off or there is none of this size. The
// pointer leads into flashMaskCache, so it holds only until that cache is remade or reset.
const std::vector<float> *RenderEngine::flashMaskFor(int w, int h, const Recipe &recipe)
{
    if (!recipe.flashMask.enabled || !(recipe.preflashExposure > 0))
        return nullptr;
    int id = 0;
    const FloatImage *picture = analysisPicture(id);
    const std::array<double, 4> settings = flashKeyOf(recipe);
    FlashCache &c = flashMaskCache;
    // The cache is tested before picture, so a plane made earlier for this id serves even when
    // analysisPicture answers null.
    if (!(c.picture == id && c.width == w && c.height == h && c.settings == settings && !c.plane.empty())) {
        if (!picture)
            return nullptr;
        c.plane = sceneops::flashRangeMap(*picture, w, h, recipe.flashMask.range, recipe.flashMask.feather,
                                          recipe.flashMask.smoothness);
        c.picture = id;
        c.width = w;
        c.height = h;
        c.settings = settings;
    }
    return c.plane.size() == std::size_t(w) * std::size_t(h) ? &c.plane : nullptr;
}

// Answers the plane maskLayers keeps when it fits, otherwise one built in made. The answer may
// point into made, so the caller must keep that alive while using it. A plane of another size
// gives null, so callers can index pw by ph cells.
const std::vector<float> *RenderEngine::maskPlaneFor(std::vector<float> &made, const LocalMask &mask, int pw,
                                                     int ph, const FloatImage *picture,
                                                     const std::string &key, double exposure)
{
    const std::size_t planeSize = std::size_t(pw) * std::size_t(ph);
    const auto found = maskPlanes.find(mask.id);
    // The kept planes were made from source, so a mask over another picture has to be built anew.
    if (picture == &source && found != maskPlanes.end() && samePlaneKey(found->second.key, mask) &&
        found->second.plane.size() == planeSize)
        return &found->second.plane;
    made = maskFor(mask, pw, ph, picture, key, exposure);
    return made.size() == planeSize ? &made : nullptr;
}

namespace {

// Where a pixel of a window samples the plane along one axis: the two
// plane cells and the share of the second.
struct PlaneAxis {
    int lo = 0;
    int hi = 0;
    float share = 0;
    // Outside the picture a pixel weighs nothing.
    bool inside = true;
};

// The axis of each of `count` pixels of a window of the unframed picture
// starting at `origin` and `size` long (fractions of the picture), over a
// plane `cells` long.
std::vector<PlaneAxis> planeAxes(int count, double origin, double size, int cells)
{
    std::vector<PlaneAxis> axes(static_cast<std::size_t>(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        const double v = origin + size * (i + 0.5) / count;
        // Cell centres lie at half cells, hence the - 0.5. Four pixels across a whole plane of 2
        // cells have v = 0.125, 0.375, 0.625 and 0.875, which give f = 0, 0.25, 0.75 and 1 after
        // the clamp.
        const double f = std::clamp(v * cells - 0.5, 0.0, double(cells - 1));
        const int lo = int(f);
        // At the last cell hi equals lo, so samplePlane reads nothing past the end.
        axes[std::size_t(i)] = {lo, std::min(lo + 1, cells - 1), float(f - lo), v >= 0 && v <= 1};
    }
    return axes;
}

// Bilinear samples of a plane pw cells wide for the pixels [x0, x1) of the
// rows [y0, y1) of a window whose axes are given, into `out` (x1 - x0 a row).
void samplePlane(const std::vector<float> &plane, int pw, const std::vector<PlaneAxis> &columns,
                 const std::vector<PlaneAxis> &rows, int x0, int x1, int y0, int y1, float *out)
{
    const std::size_t stride = std::size_t(x1 - x0);
    // Each row writes its own part of out, so the workers need no lock.
    workers::forRows(y1 - y0, [&](int first, int last) {
        for (int j = first; j < last; ++j) {
            // Here j counts from the first row of out, while the axes are indexed by the row of
            // the whole window.
            const PlaneAxis &ay = rows[std::size_t(y0 + j)];
            const float *top = plane.data() + std::size_t(ay.lo) * std::size_t(pw);
            const float *bottom = plane.data() + std::size_t(ay.hi) * std::size_t(pw);
            float *o = out + std::size_t(j) * stride;
            for (int i = x0; i < x1; ++i) {
                const PlaneAxis &ax = columns[std::size_t(i)];
                const float t = top[ax.lo] + (top[ax.hi] - top[ax.lo]) * ax.share;
                const float b = bottom[ax.lo] + (bottom[ax.hi] - bottom[ax.lo]) * ax.share;
                o[i - x0] = ax.inside && ay.inside ? t + (b - t) * ay.share : 0.0f;
            }
        }
    });
}

// The first and last of the pixels whose axis reaches a cell in [lo, hi];
// {1, 0} when none does.
std::pair<int, int> pixelsReaching(const std::vector<PlaneAxis> &axes, int lo, int hi)
{
    const auto reaches = [&](const PlaneAxis &a) {
        // Both cells count, as a pixel blends them: one whose lo lies just before the range still
        // takes a share from hi.
        return a.inside && ((a.lo >= lo && a.lo <= hi) || (a.hi >= lo && a.hi <= hi));
    };
    int first = 0, last = int(axes.size()) - 1;
    while (first <= last && !reaches(axes[std::size_t(first)]))
        ++first;
    while (last >= first && !reaches(axes[std::size_t(last)]))
        --last;
    return first <= last ? std::pair{first, last} : std::pair{1, 0};
}

} // namespace

// Fills out with one weight per pixel of the window, whose rectangle is given in fractions of the
// framed picture. The plane lies on the unframed picture, so a framing other than identity maps
// each pixel back through toSource. out stays empty when there is no plane or the window is empty.
void RenderEngine::maskWindow(std::vector<float> &out, const LocalMask &mask, const GeometryMap &framing,
                              QSize window, PointD rectOrigin, PointD rectSize, const FloatImage *picture,
                              const std::string &key, double exposure)
{
    out.clear();
    // Plain names for the lambda below: clang 14 lets no lambda capture a structured binding.
    const auto [planeWidth, planeHeight] = fitWithin1024(int(framing.sourceWidth), int(framing.sourceHeight));
    const int pw = planeWidth, ph = planeHeight;
    if (pw < 1 || ph < 1 || window.isEmpty())
        return;
    std::vector<float> made;
    const std::vector<float> *const plane = maskPlaneFor(made, mask, pw, ph, picture, key, exposure);
    if (!plane)
        return;
    const int W = window.width(), H = window.height();
    if (framing.identity) {
        // Every pixel samples the plane where its column's and its row's
        // axes meet: the axes are made once.
        out.resize(std::size_t(W) * std::size_t(H));
        samplePlane(*plane, pw, planeAxes(W, rectOrigin.x, rectSize.x, pw),
                    planeAxes(H, rectOrigin.y, rectSize.y, ph), 0, W, 0, H, out.data());
        return;
    }
    // Zeros first, because pixels that fall outside the source are skipped below.
    out.assign(std::size_t(W) * std::size_t(H), 0.0f);
    // A full-size print's weights are tens of millions: rows on the workers.
    workers::forRows(H, [&](int firstRow, int endRow) {
        for (int j = firstRow; j < endRow; ++j)
            for (int i = 0; i < W; ++i) {
                const PointD v{rectOrigin.x + rectSize.x * (i + 0.5) / W,
                               rectOrigin.y + rectSize.y * (j + 0.5) / H};
                const PointD s =
                    framing.toSource(PointD{v.x * framing.outputWidth, v.y * framing.outputHeight});
                // Written as a negated test so that a NaN is skipped too; clamp would pass it on
                // to the conversion to int.
                if (!(s.x >= 0 && s.x <= 1 && s.y >= 0 && s.y <= 1))
                    continue;
                const double fx = std::clamp(s.x * pw - 0.5, 0.0, double(pw - 1));
                const double fy = std::clamp(s.y * ph - 0.5, 0.0, double(ph - 1));
                const int x0 = int(fx), y0 = int(fy);
                const int x1 = std::min(x0 + 1, pw - 1), y1 = std::min(y0 + 1, ph - 1);
                const double ax = fx - x0, ay = fy - y0;
                auto at = [&](int x, int y) {
                    return double((*plane)[std::size_t(y) * std::size_t(pw) + std::size_t(x)]);
                };
                // The same blend as in samplePlane, worked out pixel by pixel because under such a
                // framing the source column can change with the row.
                out[std::size_t(j) * std::size_t(W) + std::size_t(i)] =
                    float((1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x1, y0)) +
                          ay * ((1 - ax) * at(x0, y1) + ax * at(x1, y1)));
            }
    });
}

// Answers the mask's weights over the whole print, cut to a box. With an identity framing the
// plane bounds that box beforehand, so a small mask on a large print costs little more than its
// own area; other framings weigh the full print first.
void RenderEngine::maskWeights(layerwindow::Weights &out, const LocalMask &mask, const GeometryMap &framing,
                               QSize print, const FloatImage *picture, const std::string &key,
                               double exposure)
{
    out = layerwindow::Weights{};
    // Set before the early returns, so that an empty answer still carries the print's size.
    out.print = print;
    if (!framing.identity) {
        std::vector<float> whole;
        maskWindow(whole, mask, framing, print, PointD{0, 0}, PointD{1, 1}, picture, key, exposure);
        out = layerwindow::cutToBox(whole, print.width(), print.height());
        // The assignment above replaced the whole of out, so the size is set again.
        out.print = print;
        return;
    }
    const auto [pw, ph] = fitWithin1024(int(framing.sourceWidth), int(framing.sourceHeight));
    if (pw < 1 || ph < 1 || print.isEmpty())
        return;
    std::vector<float> made;
    const std::vector<float> *const plane = maskPlaneFor(made, mask, pw, ph, picture, key, exposure);
    if (!plane)
        return;
    // The plane's cells above 0 bound the pixels that can weigh anything:
    // only those are sampled, then cut to the box they really reach.
    int left = pw, right = -1, top = ph, bottom = -1;
    for (int y = 0; y < ph; ++y) {
        const float *row = plane->data() + std::size_t(y) * std::size_t(pw);
        for (int x = 0; x < pw; ++x)
            if (row[x] > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // right is still -1 when no cell is above 0, and the weights stay empty.
    if (right < 0)
        return;
    const std::vector<PlaneAxis> columns = planeAxes(print.width(), 0, 1, pw),
                                 rows = planeAxes(print.height(), 0, 1, ph);
    // Neighbours that blend in a marked cell are included: with a plane 4 cells wide, only cell 2
    // marked and a print 8 pixels wide, pixels 3 to 6 are sampled.
    const auto [x0, x1] = pixelsReaching(columns, left, right);
    const auto [y0, y1] = pixelsReaching(rows, top, bottom);
    if (x1 < x0 || y1 < y0)
        return;
    // x1 and y1 are the last pixels themselves, while samplePlane takes ends one past them, hence
    // the + 1 here and below.
    const int cw = x1 + 1 - x0, ch = y1 + 1 - y0;
    // Left unset: every sample is written.
    unset::Buffer<float> reached(std::size_t(cw) * std::size_t(ch));
    samplePlane(*plane, pw, columns, rows, x0, x1 + 1, y0, y1 + 1, reached.data());
    layerwindow::Weights cut = layerwindow::cutToBox(std::move(reached), cw, ch);
    // The box was measured from the corner of the sampled part, so it is moved to its place in the
    // print.
    cut.box.translate(x0, y0);
    cut.print = print;
    out = std::move(cut);
}
