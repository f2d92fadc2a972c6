/*
 * Applies a tone curve to a small log2 luminance grid so that broad tonal steps follow the curve
 * while small local differences keep their contrast. localLaplacian spreads reference levels over
 * the grid's range, remaps the whole grid once around each, and turns each remapped grid into a
 * Laplacian pyramid. The result is rebuilt from the coarsest level down to the finest, each cell
 * blending the two pyramids whose references surround its own smoothed value. The same pyramidUp
 * forms the differences and later adds them back, so a change to it affects both sides alike.
 */
#include "ops/tone/LocalLaplacian.h"

#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace dynrange {

namespace {

// Distance between neighbouring references in grid units. A larger value means fewer pyramids to
// build but a coarser blend between them.
constexpr float kSpacing = 0.75f;

// Value at index i of a line, edges repeated.
inline float at(const float *line, long long i, long long count, long long stride)
{
    // Needs a count of at least 1, since clamp must not get an upper bound below its lower one.
    return line[std::clamp(i, 0LL, count - 1) * stride];
}

} // namespace

float ToneCurve::operator()(float x) const
{
    float t = (x - start) / step;
    if (!(t >= 0)) // NaN reads the lower end
        t = 0;
    // Stopping just short of 1024 keeps i at 1023 or less, so i + 1 stays inside the 1025 default
    // values. With the default start and step, x = 0.01 gives t = 512.32: 68 % of sample 512 and
    // 32 % of sample 513.
    t = std::min(t, 1024.0f - 0.001f);
    const int i = int(t);
    const float f = t - float(i);
    return (1 - f) * values[std::size_t(i)] + f * values[std::size_t(i) + 1];
}

FloatPlane pyramidDown(const FloatPlane &p)
{
    FloatPlane out;
    // Halves round up, so 25 becomes 13 and a side of 1 stays 1. Output cell x is centred on
    // source cell 2x.
    out.width = (p.width + 1) / 2;
    out.height = (p.height + 1) / 2;
    const long long w = p.width, h = p.height, nw = out.width;
    std::vector<float> across(static_cast<std::size_t>(nw * h));
    for (long long y = 0; y < h; ++y) {
        const float *row = p.values.data() + y * w;
        for (long long x = 0; x < nw; ++x)
            across[std::size_t(y * nw + x)] =
                (at(row, 2 * x - 2, w, 1) + 4 * at(row, 2 * x - 1, w, 1) + 6 * at(row, 2 * x, w, 1) +
                 4 * at(row, 2 * x + 1, w, 1) + at(row, 2 * x + 2, w, 1)) /
                16;
    }
    out.values.resize(std::size_t(nw) * std::size_t(out.height));
    for (long long y = 0; y < out.height; ++y)
        for (long long x = 0; x < nw; ++x) {
            const float *col = across.data() + x;
            out.values[std::size_t(y * nw + x)] =
                (at(col, 2 * y - 2, h, nw) + 4 * at(col, 2 * y - 1, h, nw) + 6 * at(col, 2 * y, h, nw) +
                 4 * at(col, 2 * y + 1, h, nw) + at(col, 2 * y + 2, h, nw)) /
                16;
        }
    return out;
}

std::vector<FloatPlane> gaussianPyramid(FloatPlane p)
{
    std::vector<FloatPlane> levels;
    levels.push_back(std::move(p));
    // A long side of 800 gives 400, 200, 100, 50, 25 and 13 after it. The number of levels follows
    // from the size alone, which lets localLaplacian index all its pyramids by the same level.
    while (std::max(levels.back().width, levels.back().height) >= 25)
        levels.push_back(pyramidDown(levels.back()));
    return levels;
}

void pyramidUp(const FloatPlane &coarse, int width, int height, std::vector<float> &destination)
{
    const long long cw = coarse.width, ch = coarse.height, w = std::max(width, 0), h = std::max(height, 0);
    // Even positions sit on a coarse cell and weigh it 1-6-1 with its neighbours; odd ones lie
    // midway between two and take their average. The caller passes the fine size because 13 coarse
    // cells can come from 25 or 26.
    auto up = [](const float *line, long long i, long long count, long long stride) {
        const long long j = i / 2;
        if (i % 2 == 0)
            return (at(line, j - 1, count, stride) + 6 * at(line, j, count, stride) +
                    at(line, j + 1, count, stride)) /
                   8;
        return (at(line, j, count, stride) + at(line, j + 1, count, stride)) / 2;
    };
    std::vector<float> across(static_cast<std::size_t>(w * ch));
    for (long long y = 0; y < ch; ++y)
        for (long long x = 0; x < w; ++x)
            across[std::size_t(y * w + x)] = up(coarse.values.data() + y * cw, x, cw, 1);
    destination.resize(std::size_t(w * h));
    for (long long y = 0; y < h; ++y)
        for (long long x = 0; x < w; ++x)
            destination[std::size_t(y * w + x)] = up(across.data() + x, y, ch, w);
}

int referenceCount(float lo, float hi)
{
    // Grid values are finite logs, so the span is bounded; a non-finite one
    // (a hostile exposure) counts as flat.
    float span = (hi - lo) / kSpacing;
    if (!(span >= 0 && span < 1e6f))
        span = 0;
    // A span of 2 / 0.75 = 2.67 rounds up to 3 and gives 4 references, the last one at or above
    // hi. The result is at least 2, so a blend has an upper neighbour.
    return std::max(1, int(std::ceil(span))) + 1;
}

FloatPlane localLaplacian(const FloatPlane &grid, const ToneCurve &curve)
{
    const std::size_t cells = std::size_t(std::max(grid.width, 0)) * std::size_t(std::max(grid.height, 0));
    if (cells == 0 || grid.values.size() < cells)
        return {grid.width, grid.height, unset::Buffer<float>(cells, 0.0f)};
    const std::vector<FloatPlane> gauss = gaussianPyramid(grid);
    const auto [lowest, highest] =
        std::minmax_element(grid.values.begin(), grid.values.begin() + long(cells));
    const float lo = *lowest, hi = *highest;
    const int k = referenceCount(lo, hi);

    // Each reference level's remapped grid as a Laplacian pyramid.
    std::vector<std::vector<FloatPlane>> remapped(static_cast<std::size_t>(k));
    const int workers = std::clamp(workers::poolSize(), 1, 16);
    workers::forPieces(k, k, workers, [&](int first, int last) {
        for (int level = first; level < last; ++level) {
            const float g = lo + kSpacing * float(level);
            const float spread = (curve.knee + 1.2f) - (curve.knee - 0.5f);
            // The gain on local detail depends on the reference, not the cell: it starts from 1
            // and rises over the 1.7 units between knee - 0.5 and knee + 1.2.
            const float detail = 1 + curve.detailGain * maths::smoothstep((g - (curve.knee - 0.5f)) / spread);
            const float tg = curve(g);
            FloatPlane r{grid.width, grid.height, unset::Buffer<float>(cells)};
            for (std::size_t i = 0; i < cells; ++i) {
                const float v = grid.values[i];
                const float d = v - g;
                const float tv = curve(v);
                const float q = d / 1.2f;
                // Close to g this is about tg + detail * d, which keeps local differences around
                // the mapped reference. Far from g it fades to the plain curve value tv; at d =
                // 1.2 the correction counts half.
                r.values[i] = tv + (detail * d - (tv - tg)) / (1 + q * q);
            }
            std::vector<FloatPlane> pyramid = gaussianPyramid(std::move(r));
            std::vector<float> up;
            // Fine to coarse is the required order: pyramid[l] must still hold smoothed values
            // when it is expanded, and becomes differences only on the next turn. The coarsest
            // level stays smoothed.
            for (std::size_t l = 1; l < pyramid.size(); ++l) {
                pyramidUp(pyramid[l], pyramid[l - 1].width, pyramid[l - 1].height, up);
                for (std::size_t i = 0; i < up.size(); ++i)
                    pyramid[l - 1].values[i] -= up[i];
            }
            remapped[std::size_t(level)] = std::move(pyramid);
        }
    });

    // Collapse from the coarsest level, blending the two references around
    // each cell's own smoothed value.
    unset::Buffer<float> result;
    std::vector<float> up;
    for (int l = int(gauss.size()) - 1; l >= 0; --l) {
        const FloatPlane &g = gauss[std::size_t(l)];
        const std::size_t n = std::size_t(g.width) * std::size_t(g.height);
        if (l == int(gauss.size()) - 1) {
            // The coarsest remapped levels hold smoothed values rather than differences, so there
            // is nothing to add them to.
            up.assign(n, 0.0f);
        } else {
            const FloatPlane previous{gauss[std::size_t(l) + 1].width, gauss[std::size_t(l) + 1].height,
                                      std::move(result)};
            pyramidUp(previous, g.width, g.height, up);
        }
        result.assign(n, 0.0f);
        // Keeps ref at k - 2 or less, so that ref + 1 is still a built pyramid.
        const float top = float(k - 1) - 0.001f;
        workers::forThreadPieces(g.height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
            for (std::size_t i = std::size_t(begin) * std::size_t(g.width);
                 i < std::size_t(end) * std::size_t(g.width); ++i) {
                float t = (g.values[i] - lo) / kSpacing;
                t = t >= 0 ? std::min(t, top) : 0.0f; // NaN reads the lowest reference
                const int ref = int(t);
                const float f = t - float(ref);
                result[i] = up[i] + (1 - f) * remapped[std::size_t(ref)][std::size_t(l)].values[i] +
                            f * remapped[std::size_t(ref) + 1][std::size_t(l)].values[i];
            }
        });
    }
    return {grid.width, grid.height, std::move(result)};
}

} // namespace dynrange
