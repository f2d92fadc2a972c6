#include "ops/detail/CaptureSharpen.h"

#include "ops/detail/Luminance.h"
#include "ops/detail/PlaneFilters.h"
#include "ops/detail/SharpenRows.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

// Tiles of about 768 x 384: each tile also works a margin of 64 values
// around its core, which wider rows spread over more of the core, while a
// tile's rows in flight still fit a core's own cache. Taller or larger tiles
// balance worse on eight busy workers. (Tuned for the open's time on eight
// cores.)
constexpr int kTileWidth = 768, kTileHeight = 384;

// The picture cut into `across` x `down` tiles of nearly equal sides.
struct TileGrid {
    int across, down;

    // Where tile column (or row) i of `count` starts on a side of `length`.
    static int first(int length, int i, int count) { return int(int64_t(length) * i / count); }
};

// A rectangle of a tile's planes, whose rows are `stride` values apart.
struct Area {
    int x, y, width, height;
    size_t stride;

    size_t at(int ax, int ay) const { return size_t(y + ay) * stride + size_t(x + ax); }
};

// The planes of one worker, sized for the largest tile it meets. The tile's
// planes are left unset: each pass writes what it reads, and a worker's first
// tile then faults their pages in with no pass to zero them first.
struct TilePlanes {
    unset::Buffer<float> observed, estimate, ratio, scratch, mean, energy;
    std::vector<float> lo, hi;
    std::vector<uint8_t> dark;
    std::vector<float> line;
    std::vector<uint8_t> nearDark;
    // The deconvolution steps' areas and rings, and a ratio line.
    std::vector<Area> areas;
    std::vector<float> rings, ratioLine, gains;

    void fit(size_t count, size_t width, size_t nearDarkSize)
    {
        for (unset::Buffer<float> *p : {&observed, &estimate, &ratio, &scratch, &mean, &energy})
            if (p->size() < count) {
                p->clear(); // nothing to keep when it grows
                p->resize(count);
            }
        for (std::vector<float> *p : {&lo, &hi, &gains})
            if (p->size() < width)
                p->resize(width);
        if (dark.size() < width)
            dark.resize(width);
        if (nearDark.size() < nearDarkSize)
            nearDark.resize(nearDarkSize);
    }
};

struct Job {
    float *pixels;
    int width, height;
    size_t stride;
    const float *y;
    const std::vector<float> &psf;
    const std::vector<float> &box;
    const Noise &noise;
    int iterations, margin;
    TileGrid tiles;
};

// std::max, std::min and std::clamp by value (the same choices on ties and
// NaNs): taking a constant by reference keeps a loop from vectorising.
template <typename T> inline T maxOf(T a, T b)
{
    return a < b ? b : a;
}

template <typename T> inline T minOf(T a, T b)
{
    return b < a ? b : a;
}

template <typename T> inline T clampOf(T v, T low, T high)
{
    return minOf(maxOf(v, low), high);
}

// std::min and std::max of three: the first value is kept on ties and NaNs.
inline float least(float a, float b, float c)
{
    return minOf(minOf(a, b), c);
}

inline float most(float a, float b, float c)
{
    return maxOf(maxOf(a, b), c);
}

// The kernel's taps, copied into locals when their count is known here: a
// loop that stores would otherwise load every tap again after each store, as
// the store might have changed it.
template <int Taps> struct HeldTaps {
    const float *kernel;
    float held[Taps > 0 ? Taps : 1];

    explicit HeldTaps(const float *values) : kernel(values)
    {
        if constexpr (Taps > 0)
            for (int k = 0; k < Taps; ++k)
                held[k] = values[k];
    }
    float operator[](int k) const
    {
        if constexpr (Taps > 0)
            return held[k];
        else
            return kernel[k];
    }
};

// One row of `width` values convolved with the kernel, clamped at its ends,
// taps summed in order from 0.
template <int Taps>
[[gnu::always_inline]] inline void blurRow(const float *row, float *out, int width, const float *kernel,
                                           int taps)
{
    const int r = taps / 2;
    const auto clamped = [&](int x) {
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k)
            sum += kernel[k] * row[std::clamp(x + k - r, 0, width - 1)];
        out[x] = sum;
    };
    const int inFirst = std::min(r, width), inLast = std::max(inFirst, width - r);
    for (int x = 0; x < inFirst; ++x)
        clamped(x);
    if constexpr (Taps == sharpenrows::kTaps) {
        sharpenrows::blurAlong(row, out, inFirst, inLast, kernel);
    } else {
        const HeldTaps<Taps> weight(kernel);
#pragma omp simd
        for (int x = inFirst; x < inLast; ++x) {
            float sum = 0.0f;
#pragma GCC unroll 16
            for (int k = 0; k < (Taps > 0 ? Taps : taps); ++k)
                sum += weight[k] * row[x + k - r];
            out[x] = sum;
        }
    }
    for (int x = inLast; x < width; ++x)
        clamped(x);
}

// The convolution of convolvePlane over `area`, clamped at its edges: the row
// pass into `scratch`, then the column pass, whose sum at each value is handed
// to store(index, sum). Taps are summed in order from 0. Taps is the kernel's
// length when known here (0: the kernel's own), so that its loop unrolls and
// each row's loop vectorises.
template <int Taps, typename Store>
[[gnu::always_inline]] inline void blurArea(const float *in, float *scratch, const Area &area,
                                            const std::vector<float> &kernelValues,
                                            std::vector<float> &lineSpace, Store &&store)
{
    const int taps = Taps > 0 ? Taps : int(kernelValues.size());
    const int r = taps / 2, width = area.width;
    const float *kernel = kernelValues.data();
    const auto lineOf = [&](int n) {
        if (lineSpace.size() < size_t(n))
            lineSpace.resize(size_t(n));
        return lineSpace.data();
    };
    for (int y = 0; y < area.height; ++y)
        blurRow<Taps>(in + area.at(0, y), scratch + area.at(0, y), width, kernel, taps);
    for (int y = 0; y < area.height; ++y) {
        const size_t first = area.at(0, y);
        if constexpr (Taps > 0) {
            const float *p[Taps];
            for (int k = 0; k < Taps; ++k)
                p[k] = scratch + area.at(0, std::clamp(y + k - r, 0, area.height - 1));
            const HeldTaps<Taps> weight(kernel);
#pragma omp simd
            for (int x = 0; x < width; ++x) {
                float sum = 0.0f;
#pragma GCC unroll 16
                for (int k = 0; k < Taps; ++k)
                    sum += weight[k] * p[k][x];
                store(first + size_t(x), sum);
            }
        } else {
            // Any length: tap by tap over the row in `line` (the same sums in
            // the same order).
            float *line = lineOf(width);
            std::fill_n(line, width, 0.0f);
            for (int k = 0; k < taps; ++k) {
                const float *p = scratch + area.at(0, std::clamp(y + k - r, 0, area.height - 1));
                const float weight = kernel[k];
#pragma omp simd
                for (int x = 0; x < width; ++x)
                    line[x] += weight * p[x];
            }
            for (int x = 0; x < width; ++x)
                store(first + size_t(x), line[x]);
        }
    }
}

template <typename Store>
[[gnu::always_inline]] inline void blur(const float *in, float *scratch, const Area &area,
                                        const std::vector<float> &kernel, std::vector<float> &line,
                                        Store &&store)
{
    switch (kernel.size()) {
    case 3:
        return blurArea<3>(in, scratch, area, kernel, line, store);
    case 7:
        return blurArea<7>(in, scratch, area, kernel, line, store);
    default:
        return blurArea<0>(in, scratch, area, kernel, line, store);
    }
}

// The column sum of the kernel over rows[0 .. taps - 1] (in order from 0) at
// each of `width` values, handed to store(x, sum).
template <int Taps, typename Store>
[[gnu::always_inline]] inline void sumDown(const float *const *rows, int width, const float *kernel, int taps,
                                           float *line, Store &&store)
{
    if constexpr (Taps > 0) {
        const HeldTaps<Taps> weight(kernel);
        const float *row[Taps];
        for (int k = 0; k < Taps; ++k)
            row[k] = rows[k];
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            float sum = 0.0f;
#pragma GCC unroll 16
            for (int k = 0; k < Taps; ++k)
                sum += weight[k] * row[k][x];
            store(x, sum);
        }
    } else {
        std::fill_n(line, width, 0.0f);
        for (int k = 0; k < taps; ++k) {
            const float *p = rows[k];
            const float weight = kernel[k];
#pragma omp simd
            for (int x = 0; x < width; ++x)
                line[x] += weight * p[x];
        }
        for (int x = 0; x < width; ++x)
            store(x, line[x]);
    }
}

// Every Richardson-Lucy step in one pass down the tile. Step i runs over
// areas[i] row by row: estimate row s blurred along the row into a ring, the
// column sums of that ring dividing the observed into ratio row s - r, whose
// row blur goes into a second ring, and the column sums of that ring
// multiplying estimate row s - 2r. Step i takes tile row Y at time Y + 2ri,
// the time step i - 1 writes that row, so each step reads the rows the step
// before has just made, in place: the sums are those of ten whole passes, but
// the tile is read once and the rows in flight stay in cache. The steps take
// turns for kBurst times each, so that a step's rings stay in the nearest
// cache through its turn. Step 0 reads the observed itself as its estimate.
constexpr int kBurst = 16;

template <int Taps>
[[gnu::always_inline]] inline void deconvolve(const float *observed, float *estimate, const Area *areas,
                                              int steps, const std::vector<float> &kernelValues,
                                              TilePlanes &planes)
{
    const int taps = Taps > 0 ? Taps : int(kernelValues.size());
    const int r = taps / 2;
    const float *kernel = kernelValues.data();
    // A ring holds the taps a column sum reads: a row is made only once the
    // row `taps` before it is no longer read.
    size_t ringFloats = 0;
    int widest = 0;
    for (int i = 0; i < steps; ++i) {
        ringFloats += 2 * size_t(taps) * size_t(areas[i].width);
        widest = std::max(widest, areas[i].width);
    }
    if (planes.rings.size() < ringFloats)
        planes.rings.resize(ringFloats);
    for (std::vector<float> *p : {&planes.ratioLine, &planes.line})
        if (p->size() < size_t(widest))
            p->resize(size_t(widest));
    float *ratioLine = planes.ratioLine.data(), *line = planes.line.data();
    const float *rows[Taps > 0 ? Taps : 64];
    std::vector<const float *> manyRows;
    const float **taken = rows;
    if (Taps == 0 && taps > 64) {
        manyRows.resize(size_t(taps));
        taken = manyRows.data();
    }

    int first = areas[0].y, end = first;
    for (int i = 0; i < steps; ++i) {
        first = std::min(first, areas[i].y + 2 * r * i);
        end = std::max(end, areas[i].y + 2 * r * i + areas[i].height + 2 * r);
    }
    for (int t0 = first; t0 < end; t0 += kBurst) {
        float *ring = planes.rings.data();
        for (int i = 0; i < steps; ++i) {
            const Area &area = areas[i];
            const int width = area.width, height = area.height;
            const size_t lineSize = size_t(width);
            float *blurred = ring, *ratios = ring + size_t(taps) * lineSize;
            ring += 2 * size_t(taps) * lineSize;
            const auto ringRow = [&](float *at, int y) { return at + size_t(y % taps) * lineSize; };
            const auto gather = [&](float *at, int y) {
                for (int k = 0; k < taps; ++k)
                    taken[k] = ringRow(at, std::clamp(y + k - r, 0, height - 1));
            };
            const float *in = i == 0 ? observed : estimate;
            const int lag = area.y + 2 * r * i;
            const int from = std::max(0, t0 - lag), to = std::min(height + 2 * r, t0 + kBurst - lag);
            for (int step = from; step < to; ++step) {
                if (step < height)
                    blurRow<Taps>(in + area.at(0, step), ringRow(blurred, step), width, kernel, taps);
                const int y = step - r;
                if (y >= 0 && y < height) {
                    gather(blurred, y);
                    const float *o = observed + area.at(0, y);
                    if constexpr (Taps == sharpenrows::kTaps)
                        sharpenrows::ratiosDown(taken, kernel, o, ratioLine, width);
                    else
                        sumDown<Taps>(taken, width, kernel, taps, line,
                                      [&](int x, float sum) { ratioLine[x] = o[x] / maxOf(1e-6f, sum); });
                    blurRow<Taps>(ratioLine, ringRow(ratios, y), width, kernel, taps);
                }
                const int e = step - 2 * r;
                if (e >= 0 && e < height) {
                    gather(ratios, e);
                    const float *was = in + area.at(0, e);
                    float *out = estimate + area.at(0, e);
                    if constexpr (Taps == sharpenrows::kTaps)
                        sharpenrows::productsDown(taken, kernel, was, out, width);
                    else
                        sumDown<Taps>(taken, width, kernel, taps, line,
                                      [&](int x, float sum) { out[x] = was[x] * sum; });
                }
            }
        }
    }
}

// R, G and B of `count` pixels `stride` floats apart times their gains, but
// where a dark pixel is near: those keep their values exactly. Stride is the
// pixel's size when known here (0: the given one), so that the loop vectorises.
template <int Stride>
[[gnu::always_inline]] inline void applyGains(float *pixels, const float *gains, const uint8_t *dark,
                                              int count, size_t stride)
{
    const auto apply = [&](int i, size_t step) {
        float *p = pixels + size_t(i) * step;
        const float g = gains[i];
        const bool keep = dark[i] != 0;
        p[0] = keep ? p[0] : p[0] * g;
        p[1] = keep ? p[1] : p[1] * g;
        p[2] = keep ? p[2] : p[2] * g;
    };
    if constexpr (Stride > 0) {
#pragma omp simd
        for (int i = 0; i < count; ++i)
            apply(i, size_t(Stride));
    } else {
        for (int i = 0; i < count; ++i)
            apply(i, stride);
    }
}

[[gnu::always_inline]] inline void sharpenTileBody(const Job &job, int tile, TilePlanes &planes)
{
    const int x0 = job.tiles.first(job.width, tile % job.tiles.across, job.tiles.across);
    const int x1 = job.tiles.first(job.width, tile % job.tiles.across + 1, job.tiles.across);
    const int y0 = job.tiles.first(job.height, tile / job.tiles.across, job.tiles.down);
    const int y1 = job.tiles.first(job.height, tile / job.tiles.across + 1, job.tiles.down);
    const int ex0 = std::max(0, x0 - job.margin), ey0 = std::max(0, y0 - job.margin);
    const int ex1 = std::min(x1 + job.margin, job.width), ey1 = std::min(y1 + job.margin, job.height);
    const int tw = ex1 - ex0, th = ey1 - ey0;
    const size_t count = size_t(tw) * size_t(th), w = size_t(job.width);
    planes.fit(count, size_t(tw) + 4,
               size_t(x1 - x0) * size_t(std::min(job.height, y1 + 2) - std::max(0, y0 - 2)));
    float *observed = planes.observed.data(), *estimate = planes.estimate.data();
    float *ratio = planes.ratio.data(), *scratch = planes.scratch.data();
    float *mean = planes.mean.data(), *energy = planes.energy.data();
    std::vector<float> &line = planes.line;

    for (int y = 0; y < th; ++y) {
        const float *from = job.y + size_t(ey0 + y) * w + size_t(ex0);
        float *to = observed + size_t(y) * size_t(tw);
#pragma omp simd
        for (int x = 0; x < tw; ++x)
            to[x] = maxOf(1e-6f, from[x]);
    }

    // The core's own rectangle grown by g, within the tile's.
    const auto grown = [&](int g) {
        const int ax0 = std::max(0, x0 - ex0 - g), ay0 = std::max(0, y0 - ey0 - g);
        const int ax1 = std::min(tw, x1 - ex0 + g), ay1 = std::min(th, y1 - ey0 + g);
        return Area{ax0, ay0, ax1 - ax0, ay1 - ay0, size_t(tw)};
    };
    // Each iteration's two blurs spoil 2n values next to an edge of the
    // rectangle they run over that is not the picture's own. So iteration i
    // runs over the core grown by what is left of the margin, and every value
    // kept is the one a whole-picture pass gives.
    const int n = int(job.psf.size() / 2);
    std::vector<Area> &areas = planes.areas;
    areas.clear();
    for (int i = 0; i < job.iterations; ++i)
        areas.push_back(grown(2 * n * (job.iterations - i)));
    switch (job.psf.size()) {
    case 7:
        deconvolve<7>(observed, estimate, areas.data(), job.iterations, job.psf, planes);
        break;
    default:
        deconvolve<0>(observed, estimate, areas.data(), job.iterations, job.psf, planes);
        break;
    }
    // The mean is read on the core grown by 1, the energy on the core.
    const Area near = grown(2);
    blur(observed, scratch, near, job.box, line, [&](size_t k, float sum) { mean[k] = sum; });
    for (int y = 0; y < near.height; ++y) {
        const size_t first = near.at(0, y);
#pragma omp simd
        for (size_t k = first; k < first + size_t(near.width); ++k)
            ratio[k] = (observed[k] - mean[k]) * (observed[k] - mean[k]);
    }
    blur(ratio, scratch, near, job.box, line, [&](size_t k, float sum) { energy[k] = sum; });

    // Whether a luminance of 1e-6 or less lies within two pixels (the clamped
    // 5 x 5 window is the clipped one, so places off the picture count as not
    // dark): first along the rows of the core and two more above and below,
    // then down the columns per core row. And per core row, the observed
    // range of the 3 x 3 window clamped to the tile.
    const int cx0 = x0 - ex0, cols = x1 - x0;
    const int jy0 = std::max(0, y0 - 2), jy1 = std::min(job.height, y1 + 2);
    uint8_t *dark = planes.dark.data(), *nearDark = planes.nearDark.data();
    for (int j = jy0; j < jy1; ++j) {
        // Places off the picture are not dark.
        const float *row = job.y + size_t(j) * w;
        const int inFirst = std::max(0, 2 - x0), inLast = std::min(cols + 4, job.width - x0 + 2);
        std::fill_n(dark, cols + 4, uint8_t(0));
#pragma omp simd
        for (int i = inFirst; i < inLast; ++i)
            dark[i] = !(row[x0 - 2 + i] > 1e-6f);
        uint8_t *near = nearDark + size_t(j - jy0) * size_t(cols);
#pragma omp simd
        for (int i = 0; i < cols; ++i)
            near[i] = dark[i] | dark[i + 1] | dark[i + 2] | dark[i + 3] | dark[i + 4];
    }
    float *lo = planes.lo.data(), *hi = planes.hi.data(), *gains = planes.gains.data();
    for (int y = y0; y < y1; ++y) {
        std::fill_n(dark, cols, uint8_t(0));
        for (int j = std::max(jy0, y - 2); j <= std::min(jy1 - 1, y + 2); ++j) {
            const uint8_t *near = nearDark + size_t(j - jy0) * size_t(cols);
#pragma omp simd
            for (int i = 0; i < cols; ++i)
                dark[i] |= near[i];
        }
        const int ty = y - ey0;
        const float *rows[3];
        for (int j = 0; j < 3; ++j)
            rows[j] = observed + size_t(std::clamp(ty + j - 1, 0, th - 1)) * size_t(tw);
        // Column extremes over the three rows from one left of the core to
        // one right of it (clamped to the tile), then across.
        const int ax0 = std::max(0, cx0 - 1), ax1 = std::min(tw, cx0 + cols + 1);
        float *columnLo = lo + (ax0 - (cx0 - 1)), *columnHi = hi + (ax0 - (cx0 - 1));
#pragma omp simd
        for (int x = ax0; x < ax1; ++x) {
            columnLo[x - ax0] = least(rows[0][x], rows[1][x], rows[2][x]);
            columnHi[x - ax0] = most(rows[0][x], rows[1][x], rows[2][x]);
        }
        // A window clamped at the tile's edge takes the edge column twice:
        // the same extremes as the edge column in its place outside.
        if (ax0 == cx0)
            lo[0] = lo[1], hi[0] = hi[1];
        if (ax1 == cx0 + cols)
            lo[cols + 1] = lo[cols], hi[cols + 1] = hi[cols];
        // The gain of every core pixel of the row, then applied where no
        // dark pixel is near.
        const float *observedRow = observed + size_t(ty) * size_t(tw) + size_t(cx0);
        const float *estimateRow = estimate + size_t(ty) * size_t(tw) + size_t(cx0);
        const float *meanRow = mean + size_t(ty) * size_t(tw) + size_t(cx0);
        const float *energyRow = energy + size_t(ty) * size_t(tw) + size_t(cx0);
        const double slope = job.noise.slope, offset = job.noise.offset;
#pragma omp simd
        for (int i = 0; i < cols; ++i) {
            const float low = least(lo[i], lo[i + 1], lo[i + 2]);
            const float high = most(hi[i], hi[i + 1], hi[i + 2]);
            const float o = observedRow[i];
            const float target = clampOf(clampOf(estimateRow[i], low, high), 0.5f * o, 2.0f * o);
            // Noise::variance, here so that the loop vectorises.
            const float variance = float(maxOf(1e-12, slope * maxOf(0.0, double(meanRow[i])) + offset));
            const float snr = std::sqrt(energyRow[i] / (variance * 8.0f / 9.0f));
            const float t = clampOf((snr - 3.0f) / 3.0f, 0.0f, 1.0f);
            gains[i] = 1.0f + t * t * (3.0f - 2.0f * t) * (target / o - 1.0f);
        }
        float *pixelRow = job.pixels + (size_t(y) * w + size_t(x0)) * job.stride;
        switch (job.stride) {
        case 3:
            applyGains<3>(pixelRow, gains, dark, cols, 3);
            break;
        case 4:
            applyGains<4>(pixelRow, gains, dark, cols, 4);
            break;
        default:
            applyGains<0>(pixelRow, gains, dark, cols, job.stride);
            break;
        }
    }
}

void sharpenTile(const Job &job, int tile, TilePlanes &planes)
{
    sharpenTileBody(job, tile, planes);
}

// The same tile with eight floats a vector where the processor has them; no
// fused multiply-add, so every sum rounds as in the plain build.
[[gnu::target("avx2")]] void sharpenTileWide(const Job &job, int tile, TilePlanes &planes)
{
    sharpenTileBody(job, tile, planes);
}

} // namespace

void convolvePlane(const float *input, float *output, float *scratch, int width, int height,
                   const std::vector<float> &kernel)
{
    if (width <= 0 || height <= 0 || kernel.empty())
        return;
    std::vector<float> line;
    const Area whole{0, 0, width, height, size_t(width)};
    blur(input, scratch, whole, kernel, line, [&](size_t k, float sum) { output[k] = sum; });
}

void sharpenCapture(float *pixels, int width, int height, int stride, const Noise &noise, float sigma,
                    int iterations)
{
    if (width <= 0 || height <= 0 || !(sigma > 0.0f) || !std::isfinite(sigma) || iterations <= 0)
        return;
    const size_t w = size_t(width), st = size_t(stride);
    unset::Buffer<float> y = unsetPlane(w * size_t(height));
    workers::forBands(height, workers::poolSize(), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i)
            y[i] = luminanceOf(pixels + i * st);
    });
    sharpenCapture(pixels, width, height, stride, noise, sigma, iterations, y.data());
}

void sharpenCapture(float *pixels, int width, int height, int stride, const Noise &noise, float sigma,
                    int iterations, const float *luminance)
{
    if (width <= 0 || height <= 0 || !(sigma > 0.0f) || !std::isfinite(sigma) || iterations <= 0)
        return;
    const size_t st = size_t(stride);
    const std::vector<float> psf = gaussianWeights(sigma);
    const std::vector<float> box(3, 1.0f / 3.0f);
    const int n = int(psf.size() / 2);
    // A margin wider than the picture reaches nothing more.
    const int margin =
        int(std::min<int64_t>(int64_t(2) * n * iterations + 4, int64_t(std::max(width, height))));
    const TileGrid grid{(width + kTileWidth - 1) / kTileWidth, (height + kTileHeight - 1) / kTileHeight};
    const Job job{pixels, width, height, st, luminance, psf, box, noise, iterations, margin, grid};

    static const bool wide = __builtin_cpu_supports("avx2");
    const int tiles = grid.across * grid.down;
    std::atomic<int> next{0};
    workers::forEach(workers::poolSize(), 0, [&](int) {
        TilePlanes planes;
        for (int tile = next.fetch_add(1); tile < tiles; tile = next.fetch_add(1))
            if (wide)
                sharpenTileWide(job, tile, planes);
            else
                sharpenTile(job, tile, planes);
    });
}
