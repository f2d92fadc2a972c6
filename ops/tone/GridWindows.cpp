/*
 * Gives the box mean and window minimum of a grid at a cost per cell that hardly depends on the
 * radius, and the pixel runs that grid cells cover. The mean goes through a summed-area table, the
 * minimum through running minima over blocks, first along rows and then down columns. Both finish
 * reading the grid before they write the result, which is what lets the output be the input.
 * Windows are cut off at the border, not padded.
 */
#include "ops/tone/GridWindows.h"

#include "ops/tone/FloatImage.h"

#include <algorithm>
#include <vector>

namespace tone {

std::vector<int> cellStarts(int pixels, int cells)
{
    std::vector<int> starts(std::size_t(cells) + 1, pixels);
    // Walking down leaves the smallest pixel of each cell as the last one stored: 10 pixels in 4
    // cells give 0, 3, 5, 8, 10.
    for (int x = pixels - 1; x >= 0; --x)
        starts[std::size_t(cellOf(x, cells, pixels))] = x;
    // A cell without pixels still holds the initial end value and takes the start of the next cell
    // instead. For 2 pixels in 4 cells, 0, 2, 1, 2, 2 becomes 0, 1, 1, 2, 2, so cells 1 and 3 are
    // empty runs.
    for (int c = cells - 1; c >= 0; --c)
        starts[std::size_t(c)] = std::min(starts[std::size_t(c)], starts[std::size_t(c) + 1]);
    return starts;
}

void boxMeanInto(const double *grid, int width, int height, int radius, double *table, double *out)
{
    const std::size_t w = std::size_t(width), h = std::size_t(height), stride = w + 1;
    std::fill_n(table, stride, 0.0);
    for (std::size_t y = 0; y < h; ++y) {
        const double *in = grid + y * w;
        const double *above = table + y * stride;
        double *t = table + (y + 1) * stride;
        // The zero first column and first row let windows touching the border use the same
        // four-corner sum as the others.
        t[0] = 0;
        double row = 0;
        for (std::size_t x = 0; x < w; ++x) {
            row += in[x];
            t[x + 1] = above[x + 1] + row;
        }
    }
    // A radius beyond the longer side already covers the whole grid, so the limit changes no
    // result and keeps the window arithmetic small.
    const long long r = std::clamp(radius, 0, std::max(width, height));
    // Columns whose window lies inside the grid share one count.
    const long long innerFirst = std::min<long long>(r, width), innerLast = std::max(innerFirst, width - r);
    for (long long y = 0; y < height; ++y) {
        const std::size_t y0 = std::size_t(std::max(0LL, y - r)),
                          y1 = std::size_t(std::min<long long>(height, y + r + 1));
        const double *top = table + y0 * stride, *bottom = table + y1 * stride;
        double *o = out + std::size_t(y) * w;
        auto clipped = [&](long long x) {
            const std::size_t x0 = std::size_t(std::max(0LL, x - r)),
                              x1 = std::size_t(std::min<long long>(width, x + r + 1));
            const double sum = bottom[x1] - top[x1] - bottom[x0] + top[x0];
            // Divides by the cells really inside: with radius 1 a corner of a larger grid averages
            // 4 cells, an edge 6 and the interior 9.
            o[x] = sum / double((y1 - y0) * (x1 - x0));
        };
        for (long long x = 0; x < innerFirst; ++x)
            clipped(x);
        const double count = double((y1 - y0) * std::size_t(2 * r + 1));
#pragma omp simd
        for (long long x = innerFirst; x < innerLast; ++x)
            o[x] = (bottom[x + r + 1] - top[x + r + 1] - bottom[x - r] + top[x - r]) / count;
        for (long long x = innerLast; x < width; ++x)
            clipped(x);
    }
}

namespace {

// Minima over the clipped windows along `count` positions `stride` apart,
// for `lanes` lines side by side (van Herk / Gil-Werman): minima from the
// start and from the end of blocks as long as a window, so that every window
// takes one or two lookups whatever its radius.
void linesMinimum(const double *in, double *out, long long count, std::size_t stride, std::size_t lanes,
                  long long radius, double *fromStart, double *fromEnd)
{
    // A window is never longer than a block, so it touches at most two neighbouring blocks.
    const long long block = 2 * radius + 1;
    auto at = [&](long long i) { return std::size_t(i) * stride; };
    auto lane = [&](long long i) { return std::size_t(i) * lanes; };
    for (long long b = 0; b < count; b += block) {
        const long long e = std::min(count, b + block);
        std::copy_n(in + at(b), lanes, fromStart + lane(b));
        for (long long i = b + 1; i < e; ++i)
            for (std::size_t l = 0; l < lanes; ++l)
                fromStart[lane(i) + l] = std::min(fromStart[lane(i - 1) + l], in[at(i) + l]);
        std::copy_n(in + at(e - 1), lanes, fromEnd + lane(e - 1));
        for (long long i = e - 2; i >= b; --i)
            for (std::size_t l = 0; l < lanes; ++l)
                fromEnd[lane(i) + l] = std::min(fromEnd[lane(i + 1) + l], in[at(i) + l]);
    }
    for (long long x = 0; x < count; ++x) {
        const long long a = std::max(0LL, x - radius), z = std::min(count - 1, x + radius);
        double *o = out + at(x);
        // Across two blocks, fromEnd covers a to the end of the first and fromStart the second up
        // to z. With radius 1, position 2 has the window 1..3 and combines fromEnd[1] with
        // fromStart[3].
        if (a / block != z / block) {
            for (std::size_t l = 0; l < lanes; ++l)
                o[l] = std::min(fromEnd[lane(a) + l], fromStart[lane(z) + l]);
        } else {
            // Within one block the window either begins at the block's start or was cut off at the
            // end of the line, where fromEnd stops at the last position too.
            std::copy_n(a % block == 0 ? fromStart + lane(z) : fromEnd + lane(a), lanes, o);
        }
    }
}

} // namespace

void minimumInto(const double *grid, int width, int height, int radius, double *across, double *out)
{
    const long long r = std::clamp(radius, 0, std::max(width, height));
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // Columns in strips of adjacent lanes, so that both passes read rows.
    constexpr std::size_t kStrip = 64;
    // The row pass needs one entry per column, the column pass up to kStrip entries per row; one
    // size serves both.
    std::vector<double> fromStart(std::max(w, h * kStrip)), fromEnd(fromStart.size());
    for (std::size_t y = 0; y < h; ++y)
        linesMinimum(grid + y * w, across + y * w, width, 1, 1, r, fromStart.data(), fromEnd.data());
    for (std::size_t x = 0; x < w; x += kStrip)
        linesMinimum(across + x, out + x, height, w, std::min(kStrip, w - x), r, fromStart.data(),
                     fromEnd.data());
}

} // namespace tone
