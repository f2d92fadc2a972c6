/*
 * Takes the mean first along the rows, then along the columns, with a running sum and a count of
 * the values inside the window. The first pass is split by rows and the second by columns, so
 * threads write to separate values in both.
 */
#include "engine/colour/BoxBlur.h"

#include "engine/colour/ColourRows.h"

#include <cstddef>

// Both passes work in place, so a blur allocates no second plane: the
// horizontal pass keeps a copy of the row it writes, the vertical pass the
// last r + 1 rows it has overwritten, whose values later leave the window.
void boxBlur(std::vector<float> &plane, int width, int height, int radius)
{
    if (width <= 0 || height <= 0 || plane.size() < std::size_t(width) * std::size_t(height))
        return;
    // A radius of 0 or less still blurs, as radius 1.
    const int r = std::max(radius, 1);
    const std::size_t w = std::size_t(width);
    colourRows(height, [&](int first, int last) {
        std::vector<float> in(w);
        for (int y = first; y < last; ++y) {
            float *out = plane.data() + std::size_t(y) * w;
            std::copy(out, out + w, in.begin());
            // Held in double, because thousands of additions and subtractions in float would build
            // up rounding error along the row.
            double sum = 0;
            int count = 0;
            for (int x = 0; x <= std::min(width - 1, r); ++x)
                sum += in[std::size_t(x)], ++count;
            for (int x = 0; x < width; ++x) {
                // Dividing by the count keeps borders unbiased: with width 5 and r = 2 the first
                // pixel is a mean of 3 values, the middle one of 5.
                out[x] = float(sum / count);
                if (x + r + 1 < width)
                    sum += in[std::size_t(x + r + 1)], ++count;
                if (x - r >= 0)
                    sum -= in[std::size_t(x - r)], --count;
            }
        }
    });
    // Row y - r leaves the window once row y is written, so r + 1 slots are enough: with r = 2,
    // row 5 reuses slot 2, whose row 2 was dropped after row 4.
    const int kept = std::min(r + 1, height);
    colourRows(width, [&](int first, int last) {
        const std::size_t band = std::size_t(last - first);
        std::vector<double> sum(band, 0.0);
        std::vector<float> ring(band * std::size_t(kept));
        int count = 0;
        for (int y = 0; y <= std::min(height - 1, r); ++y, ++count)
            for (int x = first; x < last; ++x)
                sum[std::size_t(x - first)] += plane[std::size_t(y) * w + std::size_t(x)];
        for (int y = 0; y < height; ++y) {
            float *row = plane.data() + std::size_t(y) * w;
            float *saved = ring.data() + std::size_t(y % kept) * band;
            for (int x = first; x < last; ++x) {
                saved[x - first] = row[x];
                row[x] = float(sum[std::size_t(x - first)] / count);
            }
            const bool adds = y + r + 1 < height, drops = y - r >= 0;
            // Rows below y are not yet overwritten, so the entering row comes from the plane,
            // while the leaving one must come from the ring.
            const float *add = adds ? plane.data() + std::size_t(y + r + 1) * w : nullptr;
            const float *drop = drops ? ring.data() + std::size_t((y - r) % kept) * band : nullptr;
            for (int x = first; x < last; ++x) {
                double &s = sum[std::size_t(x - first)];
                if (add)
                    s += add[x];
                if (drop)
                    s -= drop[x - first];
            }
            count += int(adds) - int(drops);
        }
    });
}
