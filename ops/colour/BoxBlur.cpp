/*
 * Computes box means by running sums, so the cost per pixel does not depend on the radius. A
 * horizontal pass comes first and a vertical pass works on its result; at the edges the window is
 * clipped and the mean is taken over the samples left. boxBlur() overwrites its plane and keeps
 * copies of values still needed, while boxMean() and boxMeanOnPool() write to separate planes. The
 * pool variants split the first pass by rows and the second by columns, so pieces never write the
 * same pixels.
 */
#include "ops/colour/BoxBlur.h"

#include "ops/colour/ColourRows.h"
#include "ops/colour/WideLoops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// 1 / (the number of samples of the window at i) for i in [0, n): the
// window [i - r, i + r] clipped to [0, n).
std::vector<double> reciprocalCounts(int n, int r)
{
    // For n = 5 and r = 2 the windows hold 3, 4, 5, 4 and 3 samples. Working this out once spares
    // a division per pixel.
    std::vector<double> inv(std::size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        inv[std::size_t(i)] = 1.0 / double(std::min(n - 1, i + r) - std::max(0, i - r) + 1);
    return inv;
}

// Box means along K rows at once (independent running sums, so the additions
// of one row do not wait for each other), from in rows to out rows, which
// must not overlap.
template <int K>
[[gnu::always_inline]] inline void meanRows(const float *const *in, float *const *out, int width, int r,
                                            const double *inv)
{
    // Sums are kept in double because each sample is added and later subtracted; in float the
    // rounding errors would build up along the row.
    double s[K] = {};
    // The window of x = 0 holds samples 0 to r, or the whole row if it is shorter.
    const int first = std::min(width - 1, r);
    for (int x = 0; x <= first; ++x)
        for (int k = 0; k < K; ++k)
            s[k] += in[k][x];
    // Samples enter while x + r + 1 < width and leave once x >= r.
    const int enterEnd = std::max(0, width - r - 1), leaveStart = std::min(width, r);
    int x = 0;
    // The four loops split the row by what changes after each output, so none needs a test per
    // pixel. Here the window only grows. Width 5 and r = 1 give enterEnd 3 and leaveStart 1: x = 0
    // grows, 1 and 2 slide, 3 and 4 shrink.
    for (; x < std::min(enterEnd, leaveStart); ++x)
        for (int k = 0; k < K; ++k) {
            out[k][x] = float(s[k] * inv[x]);
            s[k] += in[k][x + r + 1];
        }
    for (; x < enterEnd; ++x)
        for (int k = 0; k < K; ++k) {
            out[k][x] = float(s[k] * inv[x]);
            s[k] = s[k] + in[k][x + r + 1] - in[k][x - r];
        }
    // Runs only if the window spans the whole row for a while, so the sum stays fixed: width 5 and
    // r = 3 reach this loop at x = 1 and 2.
    for (; x < leaveStart; ++x)
        for (int k = 0; k < K; ++k)
            out[k][x] = float(s[k] * inv[x]);
    for (; x < width; ++x)
        for (int k = 0; k < K; ++k) {
            out[k][x] = float(s[k] * inv[x]);
            s[k] -= in[k][x - r];
        }
}

// Rows [first, last) of in into out (same layout; in == out allowed: the
// rows are copied first).
HALVEX_WIDE_LOOPS void meanRowRange(const float *in, float *out, std::size_t w, int first, int last, int r,
                                    const double *inv, std::vector<float> &copies)
{
    constexpr int K = 4;
    const bool inPlace = in == out;
    // In place, meanRows would subtract samples it has already overwritten, so it reads from
    // copies of up to four rows.
    if (inPlace)
        copies.resize(w * K);
    int y = first;
    for (; y < last; y += K) {
        const int k = std::min(K, last - y);
        const float *src[K];
        float *dst[K];
        for (int j = 0; j < K; ++j) {
            // With fewer than four rows left, the spare entries repeat the last row, which keeps
            // every pointer inside the plane: two rows left give y, y + 1, y + 1, y + 1. Only the
            // first k are used.
            const int row = y + std::min(j, k - 1);
            dst[j] = out + std::size_t(row) * w;
            src[j] = in + std::size_t(row) * w;
            if (inPlace) {
                if (j < k)
                    std::memcpy(copies.data() + std::size_t(j) * w, src[j], w * sizeof(float));
                src[j] = copies.data() + std::size_t(std::min(j, k - 1)) * w;
            }
        }
        if (k == K)
            meanRows<K>(src, dst, int(w), r, inv);
        else
            for (int j = 0; j < k; ++j)
                meanRows<1>(src + j, dst + j, int(w), r, inv);
    }
}

// Moves column sums one row down: `add` enters the window, `drop` leaves it;
// either is null at the picture's edges.
[[gnu::always_inline]] inline void slideWindow(double *s, const float *add, const float *drop, std::size_t n)
{
    // The edge cases are chosen once per row, outside the loops. If both are null, the window
    // covers the full height before and after the step, and the sums stay.
    if (add && drop)
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            s[i] = s[i] + add[i] - drop[i];
    else if (add)
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            s[i] += add[i];
    else if (drop)
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            s[i] -= drop[i];
}

// Vertical means of columns [x0, x1) from in to out (out != in).
HALVEX_WIDE_LOOPS void meanColumns(const float *in, float *out, std::size_t w, int rows, std::size_t x0,
                                   std::size_t x1, int r, const double *inv, std::vector<double> &sums)
{
    const std::size_t n = x1 - x0;
    sums.assign(n, 0.0);
    double *s = sums.data();
    // Builds the window of row 0: rows 0 to r, as far as they exist.
    for (int y = 0; y <= std::min(rows - 1, r); ++y) {
        const float *row = in + std::size_t(y) * w + x0;
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            s[i] += row[i];
    }
    // Each turn writes row y and then readies the sums for y + 1. With 6 rows and r = 2, row 2
    // gets the mean of rows 0 to 4; then row 5 enters and row 0 leaves. Going row by row keeps the
    // memory access sequential.
    for (int y = 0; y < rows; ++y) {
        float *dst = out + std::size_t(y) * w + x0;
        const double f = inv[y];
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = float(s[i] * f);
        const float *add = y + r + 1 < rows ? in + std::size_t(y + r + 1) * w + x0 : nullptr;
        const float *drop = y - r >= 0 ? in + std::size_t(y - r) * w + x0 : nullptr;
        slideWindow(s, add, drop, n);
    }
}

// The same in place: a ring keeps the last r + 1 rows overwritten, whose
// values later leave the window.
HALVEX_WIDE_LOOPS void meanColumnsInPlace(float *plane, std::size_t w, int rows, std::size_t x0,
                                          std::size_t x1, int r, const double *inv, std::vector<double> &sums,
                                          std::vector<float> &ring)
{
    const std::size_t n = x1 - x0;
    // If the height limits the ring, then rows <= r and no row ever leaves the window, so the
    // smaller ring is enough.
    const int kept = std::min(r + 1, rows);
    sums.assign(n, 0.0);
    ring.resize(n * std::size_t(kept));
    double *s = sums.data();
    for (int y = 0; y <= std::min(rows - 1, r); ++y) {
        const float *row = plane + std::size_t(y) * w + x0;
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            s[i] += row[i];
    }
    for (int y = 0; y < rows; ++y) {
        float *row = plane + std::size_t(y) * w + x0;
        float *saved = ring.data() + std::size_t(y % kept) * n;
        const double f = inv[y];
        // Must come before the row is overwritten, as its original values are subtracted r rows
        // later.
        std::memcpy(saved, row, n * sizeof(float));
#pragma omp simd
        for (std::size_t i = 0; i < n; ++i)
            row[i] = float(s[i] * f);
        // The entering row lies below y and still holds its original values, so it can be read
        // from the plane.
        const float *add = y + r + 1 < rows ? plane + std::size_t(y + r + 1) * w + x0 : nullptr;
        // Slots of rows y - r to y are all different in a ring of r + 1. With r = 2 and y = 5, row
        // 5 went into slot 2 and row 3 leaves from slot 0.
        const float *drop = y - r >= 0 ? ring.data() + std::size_t((y - r) % kept) * n : nullptr;
        slideWindow(s, add, drop, n);
    }
}

} // namespace

void boxBlur(float *plane, int width, int height, int radius)
{
    if (!plane || width <= 0 || height <= 0)
        return;
    // A radius below 1 still blurs with 1, unlike boxMean(), where 0 or less copies the input.
    const int r = std::max(radius, 1);
    const std::size_t w = std::size_t(width);
    const std::vector<double> across = reciprocalCounts(width, r), down = reciprocalCounts(height, r);
    colourRows(height, [&](int first, int last) {
        // Scratch memory belongs to one piece of the work, so pieces running at once do not share
        // it.
        std::vector<float> copies;
        meanRowRange(plane, plane, w, first, last, r, across.data(), copies);
    });
    // Here the range being split is columns. Each strip needs the horizontal means of all rows, so
    // the first pass must be complete before this one starts.
    colourRows(width, [&](int first, int last) {
        std::vector<double> sums;
        std::vector<float> ring;
        meanColumnsInPlace(plane, w, height, std::size_t(first), std::size_t(last), r, down.data(), sums,
                           ring);
    });
}

void boxBlur(std::vector<float> &plane, int width, int height, int radius)
{
    // A plane too small for the stated size is left unchanged; a larger one is blurred in its
    // first width * height values.
    if (width > 0 && height > 0 && plane.size() >= std::size_t(width) * std::size_t(height))
        boxBlur(plane.data(), width, height, radius);
}

void boxMean(const float *in, float *across, float *out, int width, int rows, int radius)
{
    if (width <= 0 || rows <= 0)
        return;
    const std::size_t w = std::size_t(width);
    const int r = std::max(radius, 0);
    // A window of one sample is the input itself; across is not written in this case.
    if (r == 0) {
        std::memcpy(out, in, w * std::size_t(rows) * sizeof(float));
        return;
    }
    const std::vector<double> x = reciprocalCounts(width, r), y = reciprocalCounts(rows, r);
    std::vector<float> copies;
    std::vector<double> sums;
    meanRowRange(in, across, w, 0, rows, r, x.data(), copies);
    // across must not be the same plane as out: the vertical pass subtracts rows of across after
    // it has written the same rows of out.
    meanColumns(across, out, w, rows, 0, w, r, y.data(), sums);
}

// Gives the same means as boxMean() with both passes spread through colourRows(); the demands on
// the planes are the same.
void boxMeanOnPool(const float *in, float *across, float *out, int width, int rows, int radius)
{
    if (width <= 0 || rows <= 0)
        return;
    const std::size_t w = std::size_t(width);
    const int r = std::max(radius, 0);
    if (r == 0) {
        // Each piece copies its own whole rows, so the copy can be split without overlap.
        colourRows(rows, [&](int first, int last) {
            std::memcpy(out + std::size_t(first) * w, in + std::size_t(first) * w,
                        w * std::size_t(last - first) * sizeof(float));
        });
        return;
    }
    const std::vector<double> x = reciprocalCounts(width, r), y = reciprocalCounts(rows, r);
    colourRows(rows, [&](int first, int last) {
        std::vector<float> copies;
        meanRowRange(in, across, w, first, last, r, x.data(), copies);
    });
    colourRows(width, [&](int first, int last) {
        // The sums cover only this piece's columns and start from row 0, so the strips do not
        // depend on each other.
        std::vector<double> sums;
        meanColumns(across, out, w, rows, std::size_t(first), std::size_t(last), r, y.data(), sums);
    });
}
