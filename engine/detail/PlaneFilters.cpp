#include "engine/detail/PlaneFilters.h"

#include <algorithm>
#include <cstdint>

void planeBoxMean(float *plane, int width, int height, int radius, PlaneScratch &scratch)
{
    if (width <= 0 || height <= 0)
        return;
    // A window reaching past the plane's far side covers no more of it, so
    // each pass holds the radius to its own extent (and the ring below to
    // the plane's rows).
    int r = std::clamp(radius, 0, width - 1);
    const size_t w = size_t(width);
    float *line = fitted(scratch.line, w);
    for (int y = 0; y < height; ++y) {
        float *row = plane + size_t(y) * w;
        double sum = 0.0;
        for (int x = 0; x <= std::min(width - 1, r); ++x)
            sum += row[x];
        for (int x = 0; x < width; ++x) {
            line[x] = float(sum / (std::min(x + r, width - 1) - std::max(x - r, 0) + 1));
            if (x + r + 1 < width)
                sum += row[x + r + 1];
            if (x - r >= 0)
                sum -= row[x - r];
        }
        std::copy_n(line, w, row);
    }
    // Columns: one running sum per column, rows walked in order; a row leaves
    // the window only after the rows that still need it were written, so the
    // plane keeps r + 1 rows of its input in a ring.
    r = std::clamp(radius, 0, height - 1);
    double *sums = fitted(scratch.sums, w);
    float *ring = fitted(scratch.ring, size_t(r + 1) * w);
    std::fill_n(sums, w, 0.0);
    for (int y = 0; y <= std::min(height - 1, r); ++y)
        #pragma omp simd
        for (size_t x = 0; x < w; ++x)
            sums[x] += plane[size_t(y) * w + x];
    for (int y = 0; y < height; ++y) {
        float *row = plane + size_t(y) * w;
        std::copy_n(row, w, ring + size_t(y % (r + 1)) * w);
        const double count = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        #pragma omp simd
        for (size_t x = 0; x < w; ++x)
            row[x] = float(sums[x] / count);
        if (y + r + 1 < height) {
            const float *add = plane + size_t(y + r + 1) * w;
            #pragma omp simd
            for (size_t x = 0; x < w; ++x)
                sums[x] += add[x];
        }
        if (y - r >= 0) {
            const float *sub = ring + size_t((y - r) % (r + 1)) * w;
            #pragma omp simd
            for (size_t x = 0; x < w; ++x)
                sums[x] -= sub[x];
        }
    }
}

namespace {

// Extremes by blocks of k = 2r + 1 values (van Herk, Gil and Werman): `ahead`
// runs from each block's start, `behind` to its end (or the line's end). The
// window [x - r, x + r], clipped to the line, is then one or two lookups,
// whatever r is: `behind` at its start, `ahead` at its end, or both.
struct Window {
    int a, b;
    bool aheadOnly, behindOnly;
};

Window windowOf(int x, int r, int n, int k)
{
    const int a = std::max(0, x - r), b = std::min(n - 1, x + r);
    if (a / k != b / k) // two blocks
        return {a, b, false, false};
    return {a, b, a % k == 0, a % k != 0};
}

} // namespace

void planeMinMax(float *plane, int width, int height, int radius, bool maximum, PlaneScratch &scratch)
{
    if (width <= 0 || height <= 0)
        return;
    const int r = std::max(0, radius);
    if (r == 0)
        return;
    const size_t w = size_t(width);
    const auto pick = [maximum](float a, float b) { return maximum ? std::max(a, b) : std::min(a, b); };

    // Rows.
    {
        const int k = int(std::min<int64_t>(2 * int64_t(r) + 1, width));
        float *ahead = fitted(scratch.ahead, w), *behind = fitted(scratch.behind, w);
        for (int y = 0; y < height; ++y) {
            float *row = plane + size_t(y) * w;
            for (int start = 0; start < width; start += k) {
                const int end = std::min(start + k, width);
                ahead[size_t(start)] = row[start];
                for (int i = start + 1; i < end; ++i)
                    ahead[size_t(i)] = pick(ahead[size_t(i - 1)], row[i]);
                behind[size_t(end - 1)] = row[end - 1];
                for (int i = end - 2; i >= start; --i)
                    behind[size_t(i)] = pick(behind[size_t(i + 1)], row[i]);
            }
            for (int x = 0; x < width; ++x) {
                const Window win = windowOf(x, r, width, k);
                row[x] = win.aheadOnly    ? ahead[size_t(win.b)]
                         : win.behindOnly ? behind[size_t(win.a)]
                                          : pick(behind[size_t(win.a)], ahead[size_t(win.b)]);
            }
        }
    }
    // Columns, whole rows at a time.
    {
        const int k = int(std::min<int64_t>(2 * int64_t(r) + 1, height));
        const size_t count = w * size_t(height);
        float *ahead = fitted(scratch.ahead, count), *behind = fitted(scratch.behind, count);
        const auto rowOf = [w](float *p, int y) { return p + size_t(y) * w; };
        for (int start = 0; start < height; start += k) {
            const int end = std::min(start + k, height);
            std::copy_n(rowOf(plane, start), w, rowOf(ahead, start));
            for (int i = start + 1; i < end; ++i) {
                const float *prev = rowOf(ahead, i - 1), *in = rowOf(plane, i);
                float *out = rowOf(ahead, i);
                #pragma omp simd
                for (size_t x = 0; x < w; ++x)
                    out[x] = pick(prev[x], in[x]);
            }
            std::copy_n(rowOf(plane, end - 1), w, rowOf(behind, end - 1));
            for (int i = end - 2; i >= start; --i) {
                const float *next = rowOf(behind, i + 1), *in = rowOf(plane, i);
                float *out = rowOf(behind, i);
                #pragma omp simd
                for (size_t x = 0; x < w; ++x)
                    out[x] = pick(next[x], in[x]);
            }
        }
        for (int y = 0; y < height; ++y) {
            const Window win = windowOf(y, r, height, k);
            float *out = rowOf(plane, y);
            const float *fromAhead = rowOf(ahead, win.b), *fromBehind = rowOf(behind, win.a);
            if (win.aheadOnly)
                std::copy_n(fromAhead, w, out);
            else if (win.behindOnly)
                std::copy_n(fromBehind, w, out);
            else
                #pragma omp simd
                for (size_t x = 0; x < w; ++x)
                    out[x] = pick(fromBehind[x], fromAhead[x]);
        }
    }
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
