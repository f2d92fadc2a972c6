#include "engine/colour/BoxBlur.h"

#include "engine/colour/ColourRows.h"

#include <cstddef>

void boxBlur(std::vector<float> &plane, int width, int height, int radius)
{
    if (width <= 0 || height <= 0 || plane.size() < std::size_t(width) * std::size_t(height))
        return;
    const int r = std::max(radius, 1);
    const std::size_t w = std::size_t(width);
    std::vector<float> across(plane.size());
    colourRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = plane.data() + std::size_t(y) * w;
            float *out = across.data() + std::size_t(y) * w;
            double sum = 0;
            int count = 0;
            for (int x = 0; x <= std::min(width - 1, r); ++x)
                sum += in[x], ++count;
            for (int x = 0; x < width; ++x) {
                out[x] = float(sum / count);
                if (x + r + 1 < width)
                    sum += in[x + r + 1], ++count;
                if (x - r >= 0)
                    sum -= in[x - r], --count;
            }
        }
    });
    colourRows(width, [&](int first, int last) {
        std::vector<double> sum(std::size_t(last - first), 0.0);
        int count = 0;
        for (int y = 0; y <= std::min(height - 1, r); ++y, ++count)
            for (int x = first; x < last; ++x)
                sum[std::size_t(x - first)] += across[std::size_t(y) * w + std::size_t(x)];
        for (int y = 0; y < height; ++y) {
            float *out = plane.data() + std::size_t(y) * w;
            for (int x = first; x < last; ++x)
                out[x] = float(sum[std::size_t(x - first)] / count);
            const bool adds = y + r + 1 < height, drops = y - r >= 0;
            const float *add = adds ? across.data() + std::size_t(y + r + 1) * w : nullptr;
            const float *drop = drops ? across.data() + std::size_t(y - r) * w : nullptr;
            for (int x = first; x < last; ++x) {
                double &s = sum[std::size_t(x - first)];
                if (add)
                    s += add[x];
                if (drop)
                    s -= drop[x];
            }
            count += int(adds) - int(drops);
        }
    });
}
