#include "raw/CpuDecodeStages.h"
#include "raw/GlowDepth.h"
#include "raw/HighlightBlocks.h"
#include "raw/LogRows.h"
#include "raw/MaskScan.h"

#include "ops/detail/PlaneFilters.h"

#include "platform/ScalarMaths.h"
#include "platform/FilledBuffer.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace {

// Mirrors without repeating the edge (-1 reads 1, n reads n - 2), then clamps
// so that even a side of 1 or 2 stays inside.
int mirror(int i, int n)
{
    if (i < 0)
        i = -i;
    if (i >= n)
        i = 2 * n - 2 - i;
    return std::clamp(i, 0, n - 1);
}

constexpr int kBoxLanes = 16;

// The running box mean of radius r over kBoxLanes lines of `length` values
// held side by side (value i of line k at i * kBoxLanes + k), from `in` into
// `out`. Each line gets the same running sum in double, added to and taken
// from in the same order, as it would alone; the lines' sums go in vectors,
// where one line at a time waited on every addition.
template <int Lanes> inline void boxLanesBody(const float *in, float *out, int length, int r)
{
    double sum[Lanes] = {};
    int lo = 0, hi = -1; // window [lo, hi]
    for (int i = 0; i < length; ++i) {
        const int wantHi = std::min(length - 1, i + r), wantLo = std::max(0, i - r);
        while (hi < wantHi) {
            const float *v = in + size_t(++hi) * Lanes;
#pragma omp simd
            for (int k = 0; k < Lanes; ++k)
                sum[k] += double(v[k]);
        }
        while (lo < wantLo) {
            const float *v = in + size_t(lo++) * Lanes;
#pragma omp simd
            for (int k = 0; k < Lanes; ++k)
                sum[k] -= double(v[k]);
        }
        const double count = double(hi - lo + 1);
        float *o = out + size_t(i) * Lanes;
#pragma omp simd
        for (int k = 0; k < Lanes; ++k)
            o[k] = float(sum[k] / count);
    }
}

void boxLanes(const float *in, float *out, int length, int r)
{
    boxLanesBody<kBoxLanes>(in, out, length, r);
}

// The same with four doubles a vector where the processor has them; no fused
// multiply-add, so every sum rounds as in the plain build.
[[gnu::target("avx2")]] void boxLanesWide(const float *in, float *out, int length, int r)
{
    boxLanesBody<kBoxLanes>(in, out, length, r);
}

// Box mean of radius r along one axis of each grid: `lines` lines of
// `length` values, `step` apart within a line, `lineStep` between lines, in
// groups of kBoxLanes lines side by side. A line of zeros stays as it is
// (most of a mask is), and a group of them is skipped. The grids share one
// call of the pool: each alone left most workers waiting at its end.
void boxPass(std::span<float *const> grids, int lines, int length, size_t step, size_t lineStep, int r)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    const int groups = (lines + kBoxLanes - 1) / kBoxLanes;
    const auto pieces = [&](int first, int last) {
        std::vector<float> in(size_t(length) * kBoxLanes), out(in.size());
        for (int piece = first; piece < last; ++piece) {
            const int gi = piece % groups;
            const int l0 = gi * kBoxLanes, n = std::min(kBoxLanes, lines - l0);
            float *base = grids[size_t(piece / groups)] + size_t(l0) * lineStep;
            bool any[kBoxLanes] = {};
            for (int i = 0; i < length; ++i) {
                float *v = in.data() + size_t(i) * kBoxLanes;
                for (int k = 0; k < n; ++k) {
                    v[k] = base[size_t(i) * step + size_t(k) * lineStep];
                    any[k] |= v[k] != 0.0f;
                }
                std::fill(v + n, v + kBoxLanes, 0.0f);
            }
            if (std::none_of(any, any + n, [](bool a) { return a; }))
                continue;
            if (wide)
                boxLanesWide(in.data(), out.data(), length, r);
            else
                boxLanes(in.data(), out.data(), length, r);
            for (int i = 0; i < length; ++i)
                for (int k = 0; k < n; ++k)
                    if (any[k])
                        base[size_t(i) * step + size_t(k) * lineStep] = out[size_t(i) * kBoxLanes + size_t(k)];
        }
    };
    // Small bands: the groups of zeros are skipped, so bands of many groups
    // would take very different times.
    workers::forRows(groups * int(grids.size()), pieces, 0, 2);
}

void boxRowsThenColumns(std::span<float *const> grids, int width, int height, int r)
{
    boxPass(grids, height, width, 1, size_t(width), r);
    boxPass(grids, width, height, size_t(width), 1, r);
}

// The coarse grids of the glow and clipped-colour repairs (a 24 MP picture's
// quarter grid is 6 MB), made with unset::filled: zeroed in fresh small pages
// on one thread, they held up the glow for a tenth of a second of the open.
using Grid = unset::Buffer<float>;

float bilinear(const Grid &grid, int gw, int gh, float gy, float gx)
{
    gx = std::clamp(gx, 0.0f, float(gw - 1));
    gy = std::clamp(gy, 0.0f, float(gh - 1));
    const int x0 = int(gx), y0 = int(gy);
    const int x1 = std::min(x0 + 1, gw - 1), y1 = std::min(y0 + 1, gh - 1);
    const float fx = gx - float(x0), fy = gy - float(y0);
    auto g = [&](int y, int x) { return grid[size_t(y) * size_t(gw) + size_t(x)]; };
    return (1 - fy) * ((1 - fx) * g(y0, x0) + fx * g(y0, x1)) + fy * ((1 - fx) * g(y1, x0) + fx * g(y1, x1));
}

// Pictures are rows of pixels `stride` floats apart: 3 (red, green, blue) or
// 4 (alpha follows, set to 1 when written).
inline float3 load(const float *pixels, size_t i, int stride)
{
    const float *p = pixels + i * size_t(stride);
    return {p[0], p[1], p[2]};
}

inline void store(float *pixels, size_t i, int stride, float3 v)
{
    float *p = pixels + i * size_t(stride);
    p[0] = v.r;
    p[1] = v.g;
    p[2] = v.b;
    if (stride == 4)
        p[3] = 1.0f;
}

} // namespace

namespace {

// One pixel of the Malvar-He-Cutler demosaic from the five rows around it
// (rows[2] its own) and the five columns around it, mirrored at the edges.
inline float3 mhcPixel(const float *const rows[5], const int cols[5], int k, int hColour, int vColour)
{
    auto S = [&](int dy, int dx) { return rows[2 + dy][cols[2 + dx]]; };
    const float c = S(0, 0);
    float3 px{};
    if (k == 1) {
        const float diag = S(-1, -1) + S(-1, 1) + S(1, -1) + S(1, 1);
        px[hColour] =
            (5 * c + 4 * (S(0, -1) + S(0, 1)) - (S(0, -2) + S(0, 2)) - diag + 0.5f * (S(-2, 0) + S(2, 0))) /
            8;
        px[vColour] =
            (5 * c + 4 * (S(-1, 0) + S(1, 0)) - (S(-2, 0) + S(2, 0)) - diag + 0.5f * (S(0, -2) + S(0, 2))) /
            8;
    } else {
        const float axial = S(-1, 0) + S(1, 0) + S(0, -1) + S(0, 1);
        const float axial2 = S(-2, 0) + S(2, 0) + S(0, -2) + S(0, 2);
        const float diag = S(-1, -1) + S(-1, 1) + S(1, -1) + S(1, 1);
        px[1] = (4 * c + 2 * axial - axial2) / 8;
        px[2 - k] = (6 * c + 2 * diag - 1.5f * axial2) / 8;
    }
    px[k] = c;
    return px;
}

} // namespace

void demosaicMHC(std::span<const float> mosaic, int width, int height, const int pattern[2][2], float *out,
                 int stride)
{
    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *rows[5];
            for (int d = 0; d < 5; ++d)
                rows[d] = mosaic.data() + size_t(mirror(y + d - 2, height)) * size_t(width);
            const size_t row = size_t(y) * size_t(width);
            const int *colours = pattern[y & 1];
            const int hColour[2] = {colours[1], colours[0]};
            const int vColour[2] = {pattern[(y + 1) & 1][0], pattern[(y + 1) & 1][1]};
            auto edge = [&](int x) {
                const int cols[5] = {mirror(x - 2, width), mirror(x - 1, width), x, mirror(x + 1, width),
                                     mirror(x + 2, width)};
                store(out, row + size_t(x), stride,
                      mhcPixel(rows, cols, colours[x & 1], hColour[x & 1], vColour[x & 1]));
            };
            const int inner = std::min(2, width), innerEnd = std::max(inner, width - 2);
            for (int x = 0; x < inner; ++x)
                edge(x);
            for (int x = inner; x < innerEnd; ++x) {
                const int cols[5] = {x - 2, x - 1, x, x + 1, x + 2};
                store(out, row + size_t(x), stride,
                      mhcPixel(rows, cols, colours[x & 1], hColour[x & 1], vColour[x & 1]));
            }
            for (int x = innerEnd; x < width; ++x)
                edge(x);
        }
    });
}

void demosaicPattern(std::span<const float> mosaic, int width, int height, const int pattern[6][6],
                     int period, float *out, int stride)
{
    auto colourAt = [&](int y, int x) { return pattern[y % period][x % period]; };
    auto sample = [&](int y, int x) { return mosaic[size_t(y) * size_t(width) + size_t(x)]; };
    std::vector<float> green(size_t(width) * size_t(height));
    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < width; ++x) {
                if (colourAt(y, x) == 1) {
                    green[size_t(y) * size_t(width) + size_t(x)] = sample(y, x);
                    continue;
                }
                float sum = 0.0f, weight = 0.0f;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int yy = y + dy, xx = x + dx;
                        if ((dx == 0 && dy == 0) || yy < 0 || xx < 0 || yy >= height || xx >= width ||
                            colourAt(yy, xx) != 1)
                            continue;
                        const float wgt = (dx == 0 || dy == 0) ? 2.0f : 1.0f;
                        sum += wgt * sample(yy, xx);
                        weight += wgt;
                    }
                green[size_t(y) * size_t(width) + size_t(x)] = weight > 0.0f ? sum / weight : 0.0f;
            }
    });
    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                float3 px{};
                px.g = green[i];
                for (int k : {0, 2}) {
                    if (colourAt(y, x) == k) {
                        px[k] = sample(y, x);
                        continue;
                    }
                    float sum = 0.0f, weight = 0.0f;
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int yy = y + dy, xx = x + dx;
                            if ((dx == 0 && dy == 0) || yy < 0 || xx < 0 || yy >= height || xx >= width ||
                                colourAt(yy, xx) != k)
                                continue;
                            const float wgt = 1.0f / float(dx * dx + dy * dy);
                            sum += wgt * (sample(yy, xx) - green[size_t(yy) * size_t(width) + size_t(xx)]);
                            weight += wgt;
                        }
                    px[k] = px.g + (weight > 0.0f ? sum / weight : 0.0f);
                }
                store(out, i, stride, px);
            }
    });
}

void reconstructHighlights(float *pixels, int width, int height, int stride, float3 gains, float3 neutral,
                           const Matrix3 *then)
{
    const int side = highlightBlockSize(width, height);
    const int columns = (width + side - 1) / side, rows = (height + side - 1) / side;
    std::vector<float4> sums(size_t(columns) * size_t(rows), float4{0, 0, 0, 0});
    workers::forRows(rows, [&](int first, int last) {
        for (int by = first; by < last; ++by)
            for (int y = by * side; y < std::min(height, (by + 1) * side); ++y)
                for (int x = 0; x < width; ++x) {
                    const float3 e = load(pixels, size_t(y) * size_t(width) + size_t(x), stride);
                    const float er = e.r / gains.r, eg = e.g / gains.g, eb = e.b / gains.b;
                    if (!(er > 0.01f && er < 0.75f && eg > 0.01f && eg < 0.75f && eb > 0.01f && eb < 0.75f))
                        continue;
                    float4 &s = sums[size_t(by) * size_t(columns) + size_t(x / side)];
                    s[0] += er / neutral.r;
                    s[1] += eg / neutral.g;
                    s[2] += eb / neutral.b;
                    s[3] += 1.0f;
                }
    });
    const std::vector<float4> colours = fillBlockColours(sums, columns, rows);

    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < width; ++x) {
                float *at = pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(stride);
                float3 px{at[0], at[1], at[2]};
                bool clipped[3];
                int count = 0;
                float3 b{};
                for (int c = 0; c < 3; ++c) {
                    const float e = px[c] / gains[c];
                    clipped[c] = e >= 0.98f;
                    count += clipped[c];
                    b[c] = e / neutral[c];
                }
                if (count == 0) {
                    if (then) {
                        px = *then * px;
                        at[0] = px.r, at[1] = px.g, at[2] = px.b;
                    }
                    continue;
                }
                if (count == 3) {
                    const float m = std::max({b.r, b.g, b.b});
                    b = {m, m, m};
                }
                const size_t block = size_t(y / side) * size_t(columns) + size_t(x / side);
                const float4 &col = colours[block];
                const float3 mean = col[3] > 0.0f ? float3{col[0], col[1], col[2]} : float3{1.0f, 1.0f, 1.0f};
                if (count == 2) {
                    // Both clipped channels follow the kept one by the block's
                    // colour, so a warm light's fringe stays warm.
                    const int u = !clipped[0] ? 0 : (!clipped[1] ? 1 : 2);
                    for (int c = 0; c < 3; ++c)
                        if (clipped[c])
                            b[c] = std::max(b[c], b[u] * mean[c] / std::max(mean[u], 0.000001f));
                } else if (count == 1) {
                    const int c = clipped[0] ? 0 : (clipped[1] ? 1 : 2);
                    const int o1 = (c + 1) % 3, o2 = (c + 2) % 3;
                    const float est = 0.5f * (b[o1] * mean[c] / std::max(mean[o1], 0.000001f) +
                                              b[o2] * mean[c] / std::max(mean[o2], 0.000001f));
                    b[c] = std::max(est, b[c]);
                }
                px = gains * neutral * b;
                if (then)
                    px = *then * px;
                at[0] = px.r, at[1] = px.g, at[2] = px.b;
            }
    });
}

namespace {

// How near clipping each pixel of a row is: its highest channel over that
// channel's gain (the first of equal ones, as std::max of the three takes
// it), in a loop that vectorises for the strides the decode uses.
template <int Stride>
[[gnu::always_inline]] inline void glowLevelsBody(const float *row, int width, int stride, float3 gains,
                                                  float *levels)
{
    const size_t st = Stride > 0 ? size_t(Stride) : size_t(stride);
    const float gr = gains.r, gg = gains.g, gb = gains.b;
#pragma omp simd
    for (int x = 0; x < width; ++x) {
        const float *p = row + size_t(x) * st;
        const float r = p[0] / gr, g = p[1] / gg, b = p[2] / gb;
        const float m = r < g ? g : r;
        levels[x] = m < b ? b : m;
    }
}

void glowLevelsPlain(const float *row, int width, int stride, float3 gains, float *levels)
{
    if (stride == 3)
        glowLevelsBody<3>(row, width, stride, gains, levels);
    else if (stride == 4)
        glowLevelsBody<4>(row, width, stride, gains, levels);
    else
        glowLevelsBody<0>(row, width, stride, gains, levels);
}

[[gnu::target("avx2")]] void glowLevelsWide(const float *row, int width, int stride, float3 gains,
                                            float *levels)
{
    if (stride == 3)
        glowLevelsBody<3>(row, width, stride, gains, levels);
    else if (stride == 4)
        glowLevelsBody<4>(row, width, stride, gains, levels);
    else
        glowLevelsBody<0>(row, width, stride, gains, levels);
}

void glowLevels(const float *row, int width, int stride, float3 gains, float *levels)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    (wide ? glowLevelsWide : glowLevelsPlain)(row, width, stride, gains, levels);
}

// One flag a pixel, left unset until the pass that marks it writes it.
using GlowMask = unset::Buffer<uint8_t>;

// One level of the push-pull pyramid: weights and weighted sums of log
// chroma, and the filled means.
struct GlowLevel {
    int w, h;
    Grid weight, sum[3], mean[3];
};

// Work rows of the surround, one a worker: the x of each pixel a picture
// row adds, its weight, and its three log-chroma terms.
struct SurroundRows {
    explicit SurroundRows(int width) : xs(size_t(width) + 1), weight(size_t(width))
    {
        for (std::vector<float> &t : terms)
            t.resize(size_t(width));
    }
    std::vector<int> xs;
    std::vector<float> weight, terms[3];
};

// The colour around the clipped areas on the quarter grid: log chroma of
// the bright unclipped pixels, weighted by brightness squared. Adds picture
// row y, with its glow levels, to its row of cells, in the order of one pass
// over the picture. The pixels taken are gathered first and their terms
// worked out a vector at a time, logarithms included: per pixel, each sum
// waited on its three logarithms and on the cell's last sum.
void addGlowSurroundRow(const float *pixels, int width, int stride, float3 clip, const GlowMask &clipped,
                        const float *levels, int y, GlowLevel &surround, SurroundRows &rows)
{
    const size_t gw = size_t(surround.w), first = size_t(y) * size_t(width);
    const uint8_t *flags = clipped.data() + first;
    int *xs = rows.xs.data();
    int n = 0;
    for (int x = 0; x < width; ++x) {
        xs[n] = x;
        n += int(flags[x] == 0) & int(!(levels[x] < 0.4f)); // a NaN level is taken
    }
    if (n == 0)
        return;
    float *weights = rows.weight.data();
    float *t0 = rows.terms[0].data(), *t1 = rows.terms[1].data(), *t2 = rows.terms[2].data();
    for (int j = 0; j < n; ++j) {
        const float *p = pixels + (first + size_t(xs[j])) * size_t(stride);
        t0[j] = std::max(0.00001f, p[0] / clip[0]);
        t1[j] = std::max(0.00001f, p[1] / clip[1]);
        t2[j] = std::max(0.00001f, p[2] / clip[2]);
    }
    for (float *t : {t0, t1, t2})
        logrows::logInPlace(t, n);
#pragma omp simd
    for (int j = 0; j < n; ++j) {
        const float m = levels[xs[j]];
        const float mean = (t0[j] + t1[j] + t2[j]) / 3.0f;
        weights[j] = m * m;
        t0[j] = m * m * (t0[j] - mean);
        t1[j] = m * m * (t1[j] - mean);
        t2[j] = m * m * (t2[j] - mean);
    }
    // Each cell's sums take its pixels in order, held in registers meanwhile.
    float *weight = surround.weight.data() + size_t(y / 4) * gw;
    float *sums[3] = {surround.sum[0].data() + size_t(y / 4) * gw,
                      surround.sum[1].data() + size_t(y / 4) * gw,
                      surround.sum[2].data() + size_t(y / 4) * gw};
    for (int j = 0; j < n;) {
        const int cell = xs[j] / 4;
        float w = weight[cell], s0 = sums[0][cell], s1 = sums[1][cell], s2 = sums[2][cell];
        for (; j < n && xs[j] / 4 == cell; ++j) {
            w += weights[j];
            s0 += t0[j];
            s1 += t1[j];
            s2 += t2[j];
        }
        weight[cell] = w;
        sums[0][cell] = s0;
        sums[1][cell] = s1;
        sums[2][cell] = s2;
    }
}

// Sets cell row cy of `surround` to zero.
void clearSurroundRow(GlowLevel &surround, int cy)
{
    const ptrdiff_t from = ptrdiff_t(cy) * surround.w, to = from + surround.w;
    std::fill(surround.weight.begin() + from, surround.weight.begin() + to, 0.0f);
    for (auto &s : surround.sum)
        std::fill(s.begin() + from, s.begin() + to, 0.0f);
}

// Marks the pixels at or above 97 % of clipping; answers whether any is.
// From the first one found on, each row of quarter cells also has its
// surround added while its pixels are still in cache, which saves a second
// read of the picture (a 24 MP one is 288 MB); `measured` flags those cell
// rows. A picture with nothing clipped measures no surround.
bool markGlowClipped(const float *pixels, int width, int height, int stride, float3 gains, float3 clip,
                     GlowMask &clipped, GlowLevel &surround, std::vector<uint8_t> &measured)
{
    clipped.resize(size_t(width) * size_t(height)); // every flag is written below
    measured.assign(size_t(surround.h), 0);
    std::atomic<bool> any{false};
    workers::forRows(surround.h, [&](int first, int last) {
        // The glow levels of the cell row's picture rows.
        std::vector<float> levels(4 * size_t(width));
        SurroundRows surroundRows(width);
        for (int cy = first; cy < last; ++cy) {
            const int rows = std::min(height, cy * 4 + 4) - cy * 4;
            uint8_t found = 0;
            for (int j = 0; j < rows; ++j) {
                const size_t from = size_t(cy * 4 + j) * size_t(width);
                float *level = levels.data() + size_t(j) * size_t(width);
                glowLevels(pixels + from * size_t(stride), width, stride, gains, level);
                uint8_t *flags = clipped.data() + from;
#pragma omp simd reduction(| : found)
                for (int x = 0; x < width; ++x) {
                    flags[x] = level[x] >= 0.97f;
                    found |= flags[x];
                }
            }
            if (found)
                any.store(true, std::memory_order_relaxed);
            if (any.load(std::memory_order_relaxed)) {
                clearSurroundRow(surround, cy);
                for (int j = 0; j < rows; ++j)
                    addGlowSurroundRow(pixels, width, stride, clip, clipped,
                                       levels.data() + size_t(j) * size_t(width), cy * 4 + j, surround,
                                       surroundRows);
                measured[size_t(cy)] = 1;
            }
        }
    });
    return any;
}

// The surround of the cell rows [first, last) that were marked before the
// first clipped pixel was found.
void addGlowSurround(const float *pixels, int width, int height, int stride, float3 gains, float3 clip,
                     const GlowMask &clipped, GlowLevel &surround, const std::vector<uint8_t> &measured,
                     int first, int last)
{
    auto levels = std::vector<float>(size_t(width));
    SurroundRows surroundRows(width);
    for (int cy = first; cy < last; ++cy) {
        if (measured[size_t(cy)])
            continue;
        clearSurroundRow(surround, cy);
        for (int y = cy * 4; y < std::min(height, cy * 4 + 4); ++y) {
            glowLevels(pixels + size_t(y) * size_t(width) * size_t(stride), width, stride, gains,
                       levels.data());
            addGlowSurroundRow(pixels, width, stride, clip, clipped, levels.data(), y, surround,
                               surroundRows);
        }
    }
}

// The clipped areas as connected regions of a quarter-size grid, each with
// its deepest depth.
struct GlowRegions {
    int gw = 0, gh = 0;
    unset::Buffer<int> region; // per cell: its region, or -1
    std::vector<float> depth;
};

GlowRegions glowRegionsOf(const GlowMask &clipped, const float *depth, int width, int height)
{
    GlowRegions g;
    g.gw = (width + 3) / 4;
    g.gh = (height + 3) / 4;
    const int gw = g.gw, gh = g.gh;
    const size_t cells = size_t(gw) * size_t(gh);
    // Each band owns whole rows of cells: it clears them and marks which
    // hold any depth, all in one call of the pool.
    Grid cellDepth(cells);
    g.region = unset::Buffer<int>(cells);
    std::vector<uint8_t> rowDeep(static_cast<size_t>(gh), 0);
    workers::forRows(gh, [&](int first, int last) {
        std::fill(cellDepth.begin() + ptrdiff_t(first) * gw, cellDepth.begin() + ptrdiff_t(last) * gw, 0.0f);
        std::fill(g.region.begin() + ptrdiff_t(first) * gw, g.region.begin() + ptrdiff_t(last) * gw, -1);
        for (int y = first * 4; y < std::min(height, last * 4); ++y) {
            const uint8_t *row = clipped.data() + size_t(y) * size_t(width);
            for (int x = maskscan::nextFlagged(row, 0, width); x < width;
                 x = maskscan::nextFlagged(row, x + 1, width)) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                if (depth[i] > 0.0f) {
                    float &c = cellDepth[size_t(y / 4) * size_t(gw) + size_t(x / 4)];
                    c = std::max(c, depth[i]);
                    rowDeep[size_t(y / 4)] = 1;
                }
            }
        }
    });
    std::vector<size_t> stack;
    // Regions are numbered in the order of their first cell; rows of cells
    // without depth start none.
    for (int cy = 0; cy < gh; ++cy) {
        if (!rowDeep[size_t(cy)])
            continue;
        for (size_t start = size_t(cy) * size_t(gw); start < size_t(cy + 1) * size_t(gw); ++start) {
            if (cellDepth[start] <= 0.0f || g.region[start] >= 0)
                continue;
            const int id = int(g.depth.size());
            float deepest = 0.0f;
            g.region[start] = id;
            stack.push_back(start);
            while (!stack.empty()) {
                const size_t c = stack.back();
                stack.pop_back();
                deepest = std::max(deepest, cellDepth[c]);
                const int ry = int(c / size_t(gw)), rx = int(c % size_t(gw));
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int ny = ry + dy, nx = rx + dx;
                        if (ny < 0 || nx < 0 || ny >= gh || nx >= gw)
                            continue;
                        const size_t nc = size_t(ny) * size_t(gw) + size_t(nx);
                        if (cellDepth[nc] > 0.0f && g.region[nc] < 0) {
                            g.region[nc] = id;
                            stack.push_back(nc);
                        }
                    }
            }
            g.depth.push_back(deepest);
        }
    }
    return g;
}

// Push-pull fill: cells without weight take the colour of coarser levels.
// Answers the finest level with its means.
GlowLevel glowPushPull(GlowLevel &&finest)
{
    std::vector<GlowLevel> levels;
    levels.push_back(std::move(finest));
    while (levels.back().w >= 2 || levels.back().h >= 2) {
        const GlowLevel &child = levels.back();
        GlowLevel parent{(child.w + 1) / 2, (child.h + 1) / 2, {}, {}, {}};
        const size_t n = size_t(parent.w) * size_t(parent.h);
        // Each band of parent rows clears its own rows: no call of the pool
        // per plane to zero them first.
        parent.weight = Grid(n);
        for (auto &s : parent.sum)
            s = Grid(n);
        // By parent rows on the pool; each cell adds its children in the
        // order of one pass over the child.
        workers::forRows(parent.h, [&](int first, int last) {
            const ptrdiff_t from = ptrdiff_t(first) * parent.w, to = ptrdiff_t(last) * parent.w;
            std::fill(parent.weight.begin() + from, parent.weight.begin() + to, 0.0f);
            for (auto &s : parent.sum)
                std::fill(s.begin() + from, s.begin() + to, 0.0f);
            for (int y = first * 2; y < std::min(child.h, last * 2); ++y)
                for (int x = 0; x < child.w; ++x) {
                    const size_t from = size_t(y) * size_t(child.w) + size_t(x);
                    const size_t to = size_t(y / 2) * size_t(parent.w) + size_t(x / 2);
                    parent.weight[to] += child.weight[from];
                    for (int c = 0; c < 3; ++c)
                        parent.sum[c][to] += child.sum[c][from];
                }
        });
        levels.push_back(std::move(parent));
    }
    for (int li = int(levels.size()) - 1; li >= 0; --li) {
        GlowLevel &lv = levels[size_t(li)];
        const size_t n = size_t(lv.w) * size_t(lv.h);
        for (auto &m : lv.mean)
            m = Grid(n); // every cell is written below
        workers::forRows(lv.h, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < lv.w; ++x) {
                    const size_t i = size_t(y) * size_t(lv.w) + size_t(x);
                    const float a = std::min(1.0f, lv.weight[i] * 0.5f);
                    for (int c = 0; c < 3; ++c) {
                        const float own = lv.weight[i] > 0.0f ? lv.sum[c][i] / lv.weight[i] : 0.0f;
                        float parentMean = 0.0f;
                        if (li + 1 < int(levels.size())) {
                            const GlowLevel &up = levels[size_t(li) + 1];
                            parentMean = up.mean[c][size_t(y / 2) * size_t(up.w) + size_t(x / 2)];
                        } else {
                            parentMean = own;
                        }
                        lv.mean[c][i] = a * own + (1.0f - a) * parentMean;
                    }
                }
        });
    }
    return std::move(levels.front());
}

// Rebuilds the clipped pixels of shallow enough regions in the surrounding
// colour, brighter towards their middle; deep regions (a lamp, the sun)
// stay as they are.
void rebuildGlowPixels(float *pixels, int width, int height, int stride, float3 gains, float3 clip,
                       const GlowMask &clipped, const float *depth, const GlowRegions &regions,
                       const GlowLevel &base)
{
    const float L = float(std::max(width, height));
    const int gw = regions.gw, gh = regions.gh;
    const float near = L / 100.0f, far = L / 20.0f;
    // The clipped pixels alone, a small part of most pictures, found eight
    // flags a step.
    workers::forRows(height, [&](int f, int l) {
        for (int y = f; y < l; ++y) {
            const uint8_t *row = clipped.data() + size_t(y) * size_t(width);
            for (int x = maskscan::nextFlagged(row, 0, width); x < width;
                 x = maskscan::nextFlagged(row, x + 1, width)) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                const int id = regions.region[size_t(y / 4) * size_t(gw) + size_t(x / 4)];
                if (id < 0)
                    continue;
                const float u = std::max(1.0f, regions.depth[size_t(id)]);
                const float t = std::clamp((u - near) / (far - near), 0.0f, 1.0f);
                if (t >= 1.0f)
                    continue;
                const float gy = (float(y) + 0.5f) / 4.0f - 0.5f, gx = (float(x) + 0.5f) / 4.0f - 0.5f;
                float ch[3];
                for (int c = 0; c < 3; ++c)
                    ch[c] = bilinear(base.mean[c], gw, gh, gy, gx);
                const float spread =
                    std::exp(std::max({ch[0], ch[1], ch[2]}) - std::min({ch[0], ch[1], ch[2]}));
                const float R =
                    maths::smoothstep<float>((spread - 2.2f) / 1.5f) * (1.0f - maths::smoothstep<float>(t));
                if (R <= 0.0f)
                    continue;
                int k = 0;
                for (int c = 1; c < 3; ++c)
                    if (ch[c] + std::log(clip[c] / gains[c]) > ch[k] + std::log(clip[k] / gains[k]))
                        k = c;
                const float d = std::clamp(depth[i] / u, 0.0f, 1.0f);
                const float boost = maths::smoothstep<float>(d) * 5.0f * std::min(1.0f, u / near);
                float *p = pixels + i * size_t(stride);
                for (int c = 0; c < 3; ++c) {
                    const float value =
                        clip[c] * std::exp(ch[c] - ch[k] + std::log(gains[k] / clip[k]) + boost * 0.693147f);
                    p[c] = p[c] + R * (value - p[c]);
                }
            }
        }
    });
}

} // namespace

void inpaintColouredGlow(float *pixels, int width, int height, int stride, float3 gains, float3 clip)
{
    const int gw = (width + 3) / 4, gh = (height + 3) / 4;
    const size_t cells = size_t(gw) * size_t(gh);
    // Every cell is set by addGlowSurround before it is read.
    GlowLevel surround{gw, gh, Grid(cells), {Grid(cells), Grid(cells), Grid(cells)}, {}};
    GlowMask clipped;
    std::vector<uint8_t> measured;
    if (!markGlowClipped(pixels, width, height, stride, gains, clip, clipped, surround, measured))
        return;
    const unset::Buffer<float> depth = glowDepthOf(clipped.data(), width, height);
    const GlowRegions regions = glowRegionsOf(clipped, depth.data(), width, height);
    if (regions.depth.empty())
        return;
    // The cell rows marked before the first clipped pixel was found.
    workers::forRows(gh, [&](int first, int last) {
        addGlowSurround(pixels, width, height, stride, gains, clip, clipped, surround, measured, first, last);
    });
    const GlowLevel base = glowPushPull(std::move(surround));
    rebuildGlowPixels(pixels, width, height, stride, gains, clip, clipped, depth.data(), regions, base);
}

void smoothClippedColour(float *pixels, int width, int height, int stride, float3 gains, float3 clip,
                         bool spareColoured)
{
    const int L = std::max(width, height);
    const int side = L / 80 < 9 ? 2 : std::min(8, L / 320);
    const int radius = std::max(1, int(std::lround(double(std::max(8, L / 80)) / side)));
    const int bw = (width + side - 1) / side, bh = (height + side - 1) / side;
    const size_t blocks = size_t(bw) * size_t(bh);
    // Whether each pixel takes part, written whole by the first pass on the
    // pool; the last pass works its weight out again from the untouched
    // pixel, where a weight a pixel took 96 MB written and read again in a
    // 24 MP picture's open, and steps over the others eight at a time.
    unset::Buffer<uint8_t> takesPart(size_t(width) * size_t(height));
    Grid blockWeight = unset::filled(blocks, 0.0f);
    Grid colour[3] = {unset::filled(blocks, 0.0f), unset::filled(blocks, 0.0f), unset::filled(blocks, 0.0f)};
    std::atomic<bool> any{false};
    auto base = [&](const float *p) {
        return (std::max(0.0f, p[0] / clip.r) + std::max(0.0f, p[1] / clip.g) +
                std::max(0.0f, p[2] / clip.b)) /
               3.0f;
    };
    auto weightOf = [&](const float *p) {
        const float m = std::max({p[0] / gains.r, p[1] / gains.g, p[2] / gains.b});
        return maths::smoothstep<float>((m - 0.85f) / 0.13f);
    };
    // Each band owns whole block rows, so the block sums need no lock.
    workers::forRows(bh, [&](int f, int l) {
        bool found = false;
        // Each row's levels first, a vector at a time: the level is the m of
        // weightOf, and a pixel at or below 0.85 of clipping (most of a
        // picture) has no weight, so its weight is not worked out one pixel
        // at a time.
        std::vector<float> levels(static_cast<size_t>(width));
        for (int by = f; by < l; ++by)
            for (int y = by * side; y < std::min(height, (by + 1) * side); ++y) {
                const size_t row = size_t(y) * size_t(width);
                glowLevels(pixels + row * size_t(stride), width, stride, gains, levels.data());
                std::fill_n(takesPart.data() + row, width, uint8_t(0));
                for (int x = 0; x < width; ++x) {
                    if (levels[size_t(x)] <= 0.85f)
                        continue;
                    const size_t i = row + size_t(x);
                    const float *p = pixels + i * size_t(stride);
                    const float w = weightOf(p);
                    if (w <= 0.0f)
                        continue;
                    const float A = base(p);
                    if (A <= 0.000001f)
                        continue;
                    takesPart[i] = 1;
                    found = true;
                    const size_t b = size_t(by) * size_t(bw) + size_t(x / side);
                    blockWeight[b] += w;
                    for (int c = 0; c < 3; ++c)
                        colour[c][b] += w * (std::max(0.0f, p[c] / clip[c]) / A);
                }
            }
        if (found)
            any.exchange(true);
    });
    if (!any)
        return;
    float *const grids[4] = {blockWeight.data(), colour[0].data(), colour[1].data(), colour[2].data()};
    for (int round = 0; round < 3; ++round)
        boxRowsThenColumns(grids, bw, bh, radius);
    workers::forRows(height, [&](int f, int l) {
        for (int y = f; y < l; ++y) {
            const uint8_t *row = takesPart.data() + size_t(y) * size_t(width);
            for (int x = maskscan::nextFlagged(row, 0, width); x < width;
                 x = maskscan::nextFlagged(row, x + 1, width)) {
                const size_t i = size_t(y) * size_t(width) + size_t(x);
                float w = weightOf(pixels + i * size_t(stride));
                const float gy = (float(y) + 0.5f) / float(side) - 0.5f,
                            gx = (float(x) + 0.5f) / float(side) - 0.5f;
                const float V = bilinear(blockWeight, bw, bh, gy, gx);
                if (V <= 0.00001f)
                    continue;
                float target[3];
                for (int c = 0; c < 3; ++c)
                    target[c] = bilinear(colour[c], bw, bh, gy, gx) / V;
                if (spareColoured) {
                    const float ratio = std::max({target[0], target[1], target[2]}) /
                                        std::max(0.001f, std::min({target[0], target[1], target[2]}));
                    w *= 1.0f - maths::smoothstep<float>((ratio - 1.5f) / 1.5f);
                }
                float *p = pixels + i * size_t(stride);
                const float A = base(p);
                for (int c = 0; c < 3; ++c) {
                    const float r = std::max(0.0f, p[c] / clip[c]) / A;
                    p[c] = clip[c] * A * (1.0f + (1.0f - 0.3f * w) * (r + w * (target[c] - r) - 1.0f));
                }
            }
        }
    });
}
