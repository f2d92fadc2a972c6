#include "engine/detail/PlaneFilters.h"

#include <algorithm>

void planeBoxMean(std::vector<float> &plane, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    const int r = std::max(0, radius);
    const size_t w = size_t(width);
    std::vector<float> line(w);
    for (int y = 0; y < height; ++y) {
        float *row = plane.data() + size_t(y) * w;
        double sum = 0.0;
        for (int x = 0; x <= std::min(width - 1, r); ++x)
            sum += row[x];
        for (int x = 0; x < width; ++x) {
            line[size_t(x)] = float(sum / (std::min(x + r, width - 1) - std::max(x - r, 0) + 1));
            if (x + r + 1 < width)
                sum += row[x + r + 1];
            if (x - r >= 0)
                sum -= row[x - r];
        }
        std::copy(line.begin(), line.end(), row);
    }
    // Columns: one running sum per column, rows walked in order; a row leaves
    // the window only after the rows that still need it were written, so the
    // plane keeps r + 1 rows of its input in a ring.
    std::vector<double> sums(w, 0.0);
    std::vector<float> ring(size_t(r + 1) * w);
    for (int y = 0; y <= std::min(height - 1, r); ++y)
        for (size_t x = 0; x < w; ++x)
            sums[x] += plane[size_t(y) * w + x];
    for (int y = 0; y < height; ++y) {
        float *row = plane.data() + size_t(y) * w;
        std::copy_n(row, w, ring.data() + size_t(y % (r + 1)) * w);
        const double count = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        for (size_t x = 0; x < w; ++x)
            row[x] = float(sums[x] / count);
        if (y + r + 1 < height) {
            const float *add = plane.data() + size_t(y + r + 1) * w;
            for (size_t x = 0; x < w; ++x)
                sums[x] += add[x];
        }
        if (y - r >= 0) {
            const float *sub = ring.data() + size_t((y - r) % (r + 1)) * w;
            for (size_t x = 0; x < w; ++x)
                sums[x] -= sub[x];
        }
    }
}

void planeMinMax(std::vector<float> &plane, int width, int height, int radius, bool maximum)
{
    if (width <= 0 || height <= 0)
        return;
    const int r = std::max(0, radius);
    const size_t w = size_t(width);
    const auto pick = [maximum](float a, float b) { return maximum ? std::max(a, b) : std::min(a, b); };
    std::vector<float> line(w);
    for (int y = 0; y < height; ++y) {
        float *row = plane.data() + size_t(y) * w;
        for (int x = 0; x < width; ++x) {
            const int last = std::min(x + r, width - 1);
            float v = row[std::max(x - r, 0)];
            for (int i = std::max(x - r, 0) + 1; i <= last; ++i)
                v = pick(v, row[i]);
            line[size_t(x)] = v;
        }
        std::copy(line.begin(), line.end(), row);
    }
    std::vector<float> copy(plane);
    for (int y = 0; y < height; ++y) {
        float *row = plane.data() + size_t(y) * w;
        const int first = std::max(y - r, 0), last = std::min(y + r, height - 1);
        std::copy_n(copy.data() + size_t(first) * w, w, row);
        for (int j = first + 1; j <= last; ++j) {
            const float *in = copy.data() + size_t(j) * w;
            for (size_t x = 0; x < w; ++x)
                row[x] = pick(row[x], in[x]);
        }
    }
}
