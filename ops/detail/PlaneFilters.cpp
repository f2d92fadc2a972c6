#include "ops/detail/PlaneFilters.h"

#include <algorithm>
#include <cstdint>

namespace {

// Columns are filtered in strips this wide, so that a strip's rows and the
// filter's running values stay in the core's cache while the strip is walked.
constexpr int kFilterStripWidth = 256;

// The running-sum rule along G rows at once (independent sums keep the core
// busy where one sum would wait on the last addition): in[g] to out[g], n
// values each, r < n. Windows clipped on the left, then whole ones (divided
// by their count as a product with its inverse), then clipped on the right.
template <int G> void boxRows(const float *const in[G], float *const out[G], int n, int r)
{
    double sum[G] = {};
    for (int x = 0; x <= r; ++x)
        for (int g = 0; g < G; ++g)
            sum[g] += in[g][x];
    int x = 0;
    for (; x < r; ++x) {
        const double count = std::min(x + r, n - 1) + 1;
        for (int g = 0; g < G; ++g) {
            out[g][x] = float(sum[g] / count);
            if (x + r + 1 < n)
                sum[g] += in[g][x + r + 1];
        }
    }
    const double whole = 1.0 / double(2 * r + 1);
    for (; x + r + 1 < n; ++x)
        for (int g = 0; g < G; ++g) {
            out[g][x] = float(sum[g] * whole);
            sum[g] += double(in[g][x + r + 1]) - double(in[g][x - r]);
        }
    for (; x < n; ++x) {
        const double count = n - std::max(x - r, 0);
        for (int g = 0; g < G; ++g) {
            out[g][x] = float(sum[g] / count);
            if (x - r >= 0)
                sum[g] -= in[g][x - r];
        }
    }
}

// Extremes by blocks of k = 2r + 1 values (van Herk, Gil and Werman): `ahead`
// runs from each block's start, `behind` to its end (or the line's end). The
// window [x - r, x + r], clipped to the line, is then one or two lookups,
// whatever r is: `behind` at its start, `ahead` at its end, or both.
template <bool Maximum> float pick(float a, float b)
{
    return Maximum ? std::max(a, b) : std::min(a, b);
}

template <bool Maximum>
float clippedWindow(const float *ahead, const float *behind, int x, int r, int n, int k)
{
    const int a = std::max(0, x - r), b = std::min(n - 1, x + r);
    if (a / k != b / k) // two blocks
        return pick<Maximum>(behind[a], ahead[b]);
    return a % k == 0 ? ahead[b] : behind[a];
}

template <bool Maximum> void minMaxRows(float *plane, int width, int height, int r, PlaneScratch &scratch)
{
    const size_t w = size_t(width);
    const int k = int(std::min<int64_t>(2 * int64_t(r) + 1, width));
    float *ahead = fitted(scratch.ahead, w), *behind = fitted(scratch.behind, w);
    // Whole windows span exactly one block's length: behind at the start and
    // ahead at the end (the same value twice when they share a block).
    const int inFirst = std::min(r, width), inLast = std::max(inFirst, width - r);
    for (int y = 0; y < height; ++y) {
        float *row = plane + size_t(y) * w;
        for (int start = 0; start < width; start += k) {
            const int end = std::min(start + k, width);
            ahead[start] = row[start];
            for (int i = start + 1; i < end; ++i)
                ahead[i] = pick<Maximum>(ahead[i - 1], row[i]);
            behind[end - 1] = row[end - 1];
            for (int i = end - 2; i >= start; --i)
                behind[i] = pick<Maximum>(behind[i + 1], row[i]);
        }
        for (int x = 0; x < inFirst; ++x)
            row[x] = clippedWindow<Maximum>(ahead, behind, x, r, width, k);
#pragma omp simd
        for (int x = inFirst; x < inLast; ++x)
            row[x] = pick<Maximum>(behind[x - r], ahead[x + r]);
        for (int x = inLast; x < width; ++x)
            row[x] = clippedWindow<Maximum>(ahead, behind, x, r, width, k);
    }
}

template <bool Maximum> void minMaxColumns(float *plane, int width, int height, int r, PlaneScratch &scratch)
{
    const size_t w = size_t(width);
    const int k = int(std::min<int64_t>(2 * int64_t(r) + 1, height));
    const size_t strip = size_t(std::min(kFilterStripWidth, width)), count = strip * size_t(height);
    float *ahead = fitted(scratch.ahead, count), *behind = fitted(scratch.behind, count);
    for (int x0 = 0; x0 < width; x0 += kFilterStripWidth) {
        const int cols = std::min(kFilterStripWidth, width - x0);
        const auto in = [&](int y) { return plane + size_t(y) * w + size_t(x0); };
        const auto aheadAt = [&](int y) { return ahead + size_t(y) * strip; };
        const auto behindAt = [&](int y) { return behind + size_t(y) * strip; };
        for (int start = 0; start < height; start += k) {
            const int end = std::min(start + k, height);
            std::copy_n(in(start), cols, aheadAt(start));
            for (int i = start + 1; i < end; ++i) {
                const float *prev = aheadAt(i - 1), *row = in(i);
                float *out = aheadAt(i);
#pragma omp simd
                for (int c = 0; c < cols; ++c)
                    out[c] = pick<Maximum>(prev[c], row[c]);
            }
            std::copy_n(in(end - 1), cols, behindAt(end - 1));
            for (int i = end - 2; i >= start; --i) {
                const float *next = behindAt(i + 1), *row = in(i);
                float *out = behindAt(i);
#pragma omp simd
                for (int c = 0; c < cols; ++c)
                    out[c] = pick<Maximum>(next[c], row[c]);
            }
        }
        for (int y = 0; y < height; ++y) {
            const int a = std::max(0, y - r), b = std::min(height - 1, y + r);
            float *out = in(y);
            const float *fromAhead = aheadAt(b), *fromBehind = behindAt(a);
            if (a / k != b / k) {
#pragma omp simd
                for (int c = 0; c < cols; ++c)
                    out[c] = pick<Maximum>(fromBehind[c], fromAhead[c]);
            } else {
                std::copy_n(a % k == 0 ? fromAhead : fromBehind, cols, out);
            }
        }
    }
}

} // namespace

void planeBoxMean(float *plane, int width, int height, int radius, PlaneScratch &scratch)
{
    if (width <= 0 || height <= 0)
        return;
    // A window reaching past the plane's far side covers no more of it, so
    // each pass holds the radius to its own extent.
    int r = std::clamp(radius, 0, width - 1);
    const size_t w = size_t(width);
    {
        constexpr int kGroup = 4;
        float *lines = fitted(scratch.line, kGroup * w);
        int y = 0;
        for (; y + kGroup <= height; y += kGroup) {
            float *in[kGroup], *out[kGroup];
            for (int g = 0; g < kGroup; ++g)
                in[g] = plane + size_t(y + g) * w, out[g] = lines + size_t(g) * w;
            boxRows<kGroup>(in, out, width, r);
            std::copy_n(lines, kGroup * w, plane + size_t(y) * w);
        }
        for (; y < height; ++y) {
            float *in[1] = {plane + size_t(y) * w}, *out[1] = {lines};
            boxRows<1>(in, out, width, r);
            std::copy_n(lines, w, in[0]);
        }
    }
    // Columns, strip by strip: one running sum per column, rows walked in
    // order; a row leaves the window only after the rows that still need it
    // were written, so the strip keeps r + 1 rows of its input in a ring.
    r = std::clamp(radius, 0, height - 1);
    const size_t strip = size_t(std::min(kFilterStripWidth, width));
    double *sums = fitted(scratch.sums, strip);
    float *ring = fitted(scratch.ring, size_t(r + 1) * strip);
    for (int x0 = 0; x0 < width; x0 += kFilterStripWidth) {
        const int cols = std::min(kFilterStripWidth, width - x0);
        const auto in = [&](int y) { return plane + size_t(y) * w + size_t(x0); };
        std::fill_n(sums, cols, 0.0);
        for (int y = 0; y <= r; ++y) {
            const float *row = in(y);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sums[c] += row[c];
        }
        for (int y = 0; y < height; ++y) {
            float *row = in(y);
            std::copy_n(row, cols, ring + size_t(y % (r + 1)) * strip);
            const double inverse = 1.0 / double(std::min(y + r, height - 1) - std::max(y - r, 0) + 1);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                row[c] = float(sums[c] * inverse);
            if (y + r + 1 < height) {
                const float *add = in(y + r + 1);
#pragma omp simd
                for (int c = 0; c < cols; ++c)
                    sums[c] += add[c];
            }
            if (y - r >= 0) {
                const float *sub = ring + size_t((y - r) % (r + 1)) * strip;
#pragma omp simd
                for (int c = 0; c < cols; ++c)
                    sums[c] -= sub[c];
            }
        }
    }
}

void planeMinMax(float *plane, int width, int height, int radius, bool maximum, PlaneScratch &scratch)
{
    if (width <= 0 || height <= 0)
        return;
    const int r = std::max(0, radius);
    if (r == 0)
        return;
    if (maximum) {
        minMaxRows<true>(plane, width, height, r, scratch);
        minMaxColumns<true>(plane, width, height, r, scratch);
    } else {
        minMaxRows<false>(plane, width, height, r, scratch);
        minMaxColumns<false>(plane, width, height, r, scratch);
    }
}

void rowBoxMean(const float *in, float *out, int width, int radius)
{
    if (width <= 0)
        return;
    const float *const from[1] = {in};
    float *const to[1] = {out};
    boxRows<1>(from, to, width, std::clamp(radius, 0, width - 1));
}

void rowBoxMeans(const float *const *in, float *const *out, int lines, int width, int radius)
{
    if (width <= 0)
        return;
    const int r = std::clamp(radius, 0, width - 1);
    for (int i = 0; i < lines;) {
        const int left = lines - i;
        if (left >= 4) {
            boxRows<4>(in + i, out + i, width, r);
            i += 4;
        } else if (left >= 2) {
            boxRows<2>(in + i, out + i, width, r);
            i += 2;
        } else {
            boxRows<1>(in + i, out + i, width, r);
            i += 1;
        }
    }
}

void rowMinMax(float *row, int width, int radius, bool maximum, PlaneScratch &scratch)
{
    const int r = std::max(0, radius);
    if (width <= 0 || r == 0)
        return;
    if (maximum)
        minMaxRows<true>(row, width, 1, r, scratch);
    else
        minMaxRows<false>(row, width, 1, r, scratch);
}

void planeBoxMean(std::vector<float> &plane, int width, int height, int radius)
{
    PlaneScratch scratch;
    planeBoxMean(plane.data(), width, height, radius, scratch);
}

void planeMinMax(std::vector<float> &plane, int width, int height, int radius, bool maximum)
{
    PlaneScratch scratch;
    planeMinMax(plane.data(), width, height, radius, maximum, scratch);
}
