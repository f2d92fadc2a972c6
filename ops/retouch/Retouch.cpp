#include "ops/retouch/Retouch.h"

#include "ops/hdr/PlaneHelpers.h"
#include "ops/retouch/SpotMask.h"
#include "platform/WorkerPool.h"
#include "recipe/RecipeLimits.h"

#include <algorithm>
#include <cmath>

namespace retouch {

namespace {

enum class Kind { Heal, Clone, Remove };

struct Region {
    int x0 = 0, y0 = 0, width = 0, height = 0;
};

struct Shape {
    double r = 1, S = 1, b = 0.5;
    Kind kind = Kind::Heal;
    std::vector<PointD> points; // in pixels
    bool stroke = false;
    int dx = 0, dy = 0;
};

bool finite(const Spot &s)
{
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.radius) || !std::isfinite(s.sx) ||
        !std::isfinite(s.sy) || !std::isfinite(s.feather))
        return false;
    return std::all_of(s.path.begin(), s.path.end(),
                       [](const PointD &p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

double bounded(double v)
{
    return std::clamp(v, -recipelimits::coordinateLimit, recipelimits::coordinateLimit);
}

Shape shapeOf(const Spot &s, int W, int H)
{
    Shape sh;
    const double radius = std::min(s.radius, recipelimits::maxSpotRadius);
    sh.r = std::max(1.0, radius * std::max(W, H));
    const double factor = s.feather > 1 ? 2.0 : s.feather < 0 ? 1.0 : 1.0 + s.feather;
    sh.S = sh.r * factor;
    sh.b = std::max(0.5, sh.S - sh.r);
    sh.kind = s.mode == "remove" ? Kind::Remove : s.mode == "clone" ? Kind::Clone : Kind::Heal;
    sh.stroke = s.path.size() >= 2;
    if (sh.stroke)
        for (const PointD &p : s.path)
            sh.points.push_back({bounded(p.x) * W, bounded(p.y) * H});
    else
        sh.points.push_back({bounded(s.x) * W, bounded(s.y) * H});
    sh.dx = int(std::round((bounded(s.sx) - bounded(s.x)) * W));
    sh.dy = int(std::round((bounded(s.sy) - bounded(s.y)) * H));
    return sh;
}

void squareRule(Region &g, int side, int W, int H)
{
    side = std::min({side, W, H});
    g.width = g.height = side;
    g.x0 = std::clamp(g.x0, 0, W - side);
    g.y0 = std::clamp(g.y0, 0, H - side);
}

int healBlurRadius(double r)
{
    const int v = int(std::round(0.45 * r));
    return v < 3 ? 2 : v;
}

Region regionOf(const Shape &sh, int W, int H)
{
    double minX = sh.points[0].x, maxX = minX, minY = sh.points[0].y, maxY = minY;
    for (const PointD &p : sh.points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    Region g;
    if (!sh.stroke) {
        const double cx = sh.points[0].x, cy = sh.points[0].y;
        if (sh.kind == Kind::Remove) {
            const int a = int(std::ceil(2.5 * sh.S));
            g.x0 = int(std::floor(cx)) - (a + 2);
            g.y0 = int(std::floor(cy)) - (a + 2);
            squareRule(g, 2 * a + 5, W, H);
        } else {
            const int a = int(std::ceil(0.8 * sh.r + sh.S));
            g.x0 = int(std::floor(cx)) - (a + 2);
            g.y0 = int(std::floor(cy)) - (a + 2);
            g.width = g.height = 2 * a + 5;
        }
        return g;
    }
    if (sh.kind == Kind::Remove) {
        const double E = std::max(maxX - minX, maxY - minY);
        const int side = int(std::ceil(2 * std::max(0.35 * E, 1.5 * sh.S) + 2 * sh.S + E)) + 5;
        g.x0 = int(std::floor((minX + maxX) / 2 - side / 2.0));
        g.y0 = int(std::floor((minY + maxY) / 2 - side / 2.0));
        squareRule(g, side, W, H);
        return g;
    }
    const double Z = 0.8 * sh.r + sh.S + 2;
    g.x0 = int(std::floor(minX - Z));
    g.width = int(std::ceil(maxX + Z)) - g.x0 + 1;
    g.y0 = int(std::floor(minY - Z));
    g.height = int(std::ceil(maxY + Z)) - g.y0 + 1;
    // A stroke reaching far past the picture: only the part within the heal
    // blur's reach of the picture can change a picture pixel, so the region
    // is cut there (the pixels inside come out the same).
    const int margin = 3 * healBlurRadius(sh.r) + 2;
    const int left = std::max(g.x0, -margin), top = std::max(g.y0, -margin);
    const int right = std::min(g.x0 + g.width, W + margin), bottom = std::min(g.y0 + g.height, H + margin);
    g.x0 = left;
    g.y0 = top;
    g.width = std::max(0, right - left);
    g.height = std::max(0, bottom - top);
    return g;
}

// The threads a spot's loops over its region run on: a speck's region is
// done sooner on one thread than handed round the workers.
int threadsFor(const Region &g)
{
    return std::size_t(g.width) * std::size_t(g.height) < (std::size_t(1) << 16) ? 1 : 0;
}

// The spot's mask over its region, its rows in bands on the workers (each
// pixel's weight depends on that pixel alone).
std::vector<float> maskOver(const Shape &sh, const Region &g)
{
    std::vector<float> mask(std::size_t(g.width) * std::size_t(g.height));
    workers::forRows(g.height, [&](int first, int last) {
        const std::vector<float> band = spotMask(sh.points, sh.S, sh.b, {g.x0, g.y0 + first, g.width, last - first});
        std::copy(band.begin(), band.end(), mask.begin() + std::ptrdiff_t(first) * g.width);
    }, threadsFor(g));
    return mask;
}

// Row j of a region at (x0, y0), `width` pixels, pixels outside the picture
// taken from the nearest edge pixel (as fetchRegion does); `scratch` holds
// the fetched run.
void regionRow(int x0, int y0, int width, int j, int W, int H, const PixelFetcher &fetch,
               std::vector<float> &scratch, float *row)
{
    const int xs = std::clamp(x0, 0, W - 1);
    const int xe = std::clamp(x0 + width - 1, 0, W - 1);
    scratch.resize(std::size_t(xe - xs + 1) * 4);
    fetch(xs, std::clamp(y0 + j, 0, H - 1), xe - xs + 1, scratch.data());
    for (int i = 0; i < width; ++i) {
        const int from = std::clamp(x0 + i, 0, W - 1) - xs;
        std::copy_n(scratch.data() + std::size_t(from) * 4, 4, row + std::size_t(i) * 4);
    }
}

// The healed pixels of a region: the source's texture carrying the target's
// local brightness and colour. The complement q and the three differences
// (target - source) q are blurred together as four interleaved planes, and
// each pixel becomes source + D / Q, written over the differences (channels
// 1 to 3 of each pixel). Target and source rows are read from the picture
// as they are needed rather than held whole, which keeps a spot as large as
// the picture to a fifth of the memory; nothing is written to the picture
// before the spot's blend, so the rows read are the ones before the spot.
std::vector<float> healed(const Region &g, int dx, int dy, int W, int H, const PixelFetcher &fetch,
                          const std::vector<float> &mask, double r)
{
    const int w = g.width, h = g.height;
    const int v = healBlurRadius(r);
    std::vector<float> planes(std::size_t(w) * std::size_t(h) * 4);
    workers::forRows(h, [&](int first, int last) {
        std::vector<float> scratch, target(std::size_t(w) * 4), source(std::size_t(w) * 4);
        for (int j = first; j < last; ++j) {
            regionRow(g.x0, g.y0, w, j, W, H, fetch, scratch, target.data());
            regionRow(g.x0 + dx, g.y0 + dy, w, j, W, H, fetch, scratch, source.data());
            const std::size_t at = std::size_t(j) * std::size_t(w);
            for (int i = 0; i < w; ++i) {
                const float q = 1.0f - mask[at + std::size_t(i)];
                float *p = planes.data() + (at + std::size_t(i)) * 4;
                p[0] = q;
                for (int c = 0; c < 3; ++c)
                    p[1 + c] = (target[std::size_t(i) * 4 + std::size_t(c)] -
                                source[std::size_t(i) * 4 + std::size_t(c)]) *
                               q;
            }
        }
    }, threadsFor(g));
    if (v >= 1)
        hdr::boxBlurFourPlanes(planes, w, h, v);
    workers::forRows(h, [&](int first, int last) {
        std::vector<float> scratch, source(std::size_t(w) * 4);
        for (int j = first; j < last; ++j) {
            regionRow(g.x0 + dx, g.y0 + dy, w, j, W, H, fetch, scratch, source.data());
            float *p = planes.data() + std::size_t(j) * std::size_t(w) * 4;
            for (int i = 0; i < w; ++i, p += 4) {
                const float Q = std::max(0.0001f, p[0]);
                for (int c = 0; c < 3; ++c)
                    p[1 + c] = p[1 + c] / Q + source[std::size_t(i) * 4 + std::size_t(c)];
            }
        }
    }, threadsFor(g));
    return planes;
}

} // namespace

namespace {

struct Window {
    float *out;
    int x, y, width, height;
};

// Blends a spot's result into the window by its mask.
void blend(const Region &g, const std::vector<float> &mask, const std::vector<float> &result, std::size_t offset,
           const Window &t)
{
    const int ya = std::max(g.y0, t.y), yb = std::min(g.y0 + g.height, t.y + t.height);
    const int xa = std::max(g.x0, t.x), xb = std::min(g.x0 + g.width, t.x + t.width);
    if (ya >= yb || xa >= xb)
        return;
    workers::forRows(yb - ya, [&](int first, int last) {
        for (int y = ya + first; y < ya + last; ++y)
            for (int x = xa; x < xb; ++x) {
                const std::size_t i = std::size_t(y - g.y0) * std::size_t(g.width) + std::size_t(x - g.x0);
                const float m = mask[i];
                if (!(m > 0))
                    continue;
                float *px = t.out + (std::size_t(y - t.y) * std::size_t(t.width) + std::size_t(x - t.x)) * 4;
                for (int c = 0; c < 3; ++c)
                    px[c] = px[c] + (result[i * 4 + offset + std::size_t(c)] - px[c]) * m;
            }
    }, threadsFor(g));
}

// A heal or clone spot: reads its target and source regions, writes its
// target region.
void healOrClone(const Shape &sh, const Region &g, int W, int H, const PixelFetcher &fetch, const Window &t)
{
    const std::vector<float> mask = maskOver(sh, g);
    if (sh.kind == Kind::Clone)
        blend(g, mask, fetchRegion(g.x0 + sh.dx, g.y0 + sh.dy, g.width, g.height, W, H, fetch).pixels, 0, t);
    else
        blend(g, mask, healed(g, sh.dx, sh.dy, W, H, fetch, mask, sh.r), 1, t);
}

// The picture pixels a region shifted by (dx, dy) reads: positions outside
// the picture read its nearest edge pixels.
Region readOf(const Region &g, int dx, int dy, int W, int H)
{
    const int x0 = std::clamp(g.x0 + dx, 0, W - 1), x1 = std::clamp(g.x0 + dx + g.width - 1, 0, W - 1);
    const int y0 = std::clamp(g.y0 + dy, 0, H - 1), y1 = std::clamp(g.y0 + dy + g.height - 1, 0, H - 1);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool meet(const Region &a, const Region &b)
{
    return a.x0 < b.x0 + b.width && b.x0 < a.x0 + a.width && a.y0 < b.y0 + b.height && b.y0 < a.y0 + a.height;
}

// Whether two spots' work commutes: neither writes (within its target
// region) where the other reads (its target and source regions).
bool apart(const Shape &a, const Region &ga, const Shape &b, const Region &gb, int W, int H)
{
    const Region ta = readOf(ga, 0, 0, W, H), tb = readOf(gb, 0, 0, W, H);
    return !meet(ta, tb) && !meet(ta, readOf(gb, b.dx, b.dy, W, H)) && !meet(tb, readOf(ga, a.dx, a.dy, W, H));
}

struct Queued {
    Shape shape;
    Region region;
};

// The spots of a batch, each on a worker of its own; apart from each other,
// they come out as one after another would.
void runBatch(std::vector<Queued> &batch, int W, int H, const PixelFetcher &fetch, const Window &t)
{
    workers::forPieces(int(batch.size()), int(batch.size()), 0, [&](int first, int last) {
        for (int i = first; i < last; ++i)
            healOrClone(batch[std::size_t(i)].shape, batch[std::size_t(i)].region, W, H, fetch, t);
    });
    batch.clear();
}

// Specks this many and more at once are worth handing round the workers.
constexpr std::size_t kBatch = 64;

} // namespace

RetouchReport applyRetouch(const std::vector<Spot> &spots, int W, int H, const PixelFetcher &fetch,
                           float *out, int tileX, int tileY, int tileW, int tileH, const Inpainter &inpaint)
{
    RetouchReport report;
    if (W <= 0 || H <= 0 || tileW <= 0 || tileH <= 0 || !out || !fetch)
        return report;
    const Window t{out, tileX, tileY, tileW, tileH};
    // Small heal and clone spots that keep apart from each other run side by
    // side in batches: ten thousand dust specks would otherwise take one
    // core for seconds. Larger spots split their own rows over the workers.
    std::vector<Queued> batch;
    for (const Spot &spot : spots) {
        if (!spot.on || !finite(spot))
            continue;
        const Shape sh = shapeOf(spot, W, H);
        const Region g = regionOf(sh, W, H);
        if (g.width <= 0 || g.height <= 0)
            continue;
        if (g.x0 + g.width <= tileX || g.y0 + g.height <= tileY || g.x0 >= tileX + tileW ||
            g.y0 >= tileY + tileH)
            continue;
        const bool speck = sh.kind != Kind::Remove && threadsFor(g) == 1;
        if (!speck || batch.size() == kBatch ||
            std::any_of(batch.begin(), batch.end(),
                        [&](const Queued &q) { return !apart(q.shape, q.region, sh, g, W, H); }))
            runBatch(batch, W, H, fetch, t);
        if (speck) {
            batch.push_back({sh, g});
            continue;
        }
        if (sh.kind != Kind::Remove) {
            healOrClone(sh, g, W, H, fetch, t);
            continue;
        }
        const std::vector<float> mask = maskOver(sh, g);
        const PixelRegion target = fetchRegion(g.x0, g.y0, g.width, g.height, W, H, fetch);
        std::vector<float> hole(mask.size());
        for (std::size_t i = 0; i < mask.size(); ++i)
            hole[i] = mask[i] > 0.02f ? 1.0f : 0.0f;
        std::vector<float> result(target.pixels.size(), 0.0f);
        std::string error;
        const bool filled = inpaint && inpaint(target.pixels.data(), g.width, g.height, hole.data(), result, &error) &&
                            result.size() == target.pixels.size();
        if (!filled) {
            if (report.unfilledRemovals++ == 0)
                report.reason = !inpaint        ? inpaintingMissing
                                : error.empty() ? "the inpainting failed"
                                                : error;
            continue; // the area stays as it was
        }
        blend(g, mask, result, 0, t);
    }
    runBatch(batch, W, H, fetch, t);
    return report;
}

} // namespace retouch
