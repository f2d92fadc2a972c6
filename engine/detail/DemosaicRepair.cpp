#include "engine/detail/DemosaicRepair.h"

#include "engine/detail/Luminance.h"
#include "engine/detail/Medians.h"
#include "engine/ops/LargeBuffer.h"
#include "engine/ops/RowSplitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

struct Repair {
    uint64_t index;
    float rgb[3];
};

} // namespace

void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width), st = size_t(stride);
    // No luminance plane: candidates are rare, so each pixel's luminance is
    // worked out where it is looked at (the same expression, the same value),
    // and the pass reads the picture once.
    const auto lumaAt = [&](size_t i) { return luminanceOf(pixels + i * st); };

    std::vector<Repair> repairs;
    std::mutex repairsLock;
    parallelRows(height, [&](int first, int last) {
        std::vector<Repair> own;
        for (int py = first; py < last; ++py)
            for (int px = 0; px < width; ++px) {
                if (lumaAt(size_t(py) * w + size_t(px)) > 0.0f)
                    continue;
                float ys[8], channel[3][8];
                int k = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0)
                            continue;
                        const size_t n = size_t(std::clamp(py + dy, 0, height - 1)) * w +
                                         size_t(std::clamp(px + dx, 0, width - 1));
                        ys[k] = medians::finiteOrZero(lumaAt(n));
                        for (int c = 0; c < 3; ++c)
                            channel[c][k] = medians::finiteOrZero(pixels[n * st + size_t(c)]);
                        ++k;
                    }
                const float med = medians::fifthOfEight(ys);
                if (!(med > 4.0f * std::sqrt(float(noise.variance(double(med))))))
                    continue;
                own.push_back({uint64_t(py) * uint64_t(width) + uint64_t(px),
                               {medians::fifthOfEight(channel[0]), medians::fifthOfEight(channel[1]),
                                medians::fifthOfEight(channel[2])}});
            }
        const std::lock_guard guard(repairsLock);
        repairs.insert(repairs.end(), own.begin(), own.end());
    });
    for (const Repair &r : repairs)
        std::copy_n(r.rgb, 3, pixels + size_t(r.index) * st);
}

void suppressFalseColour(float *pixels, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width), st = size_t(stride);
    std::vector<float> d1 = largeVector<float>(w * size_t(height)), d2 = largeVector<float>(d1.size());
    parallelRows(height, [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i) {
            const float *p = pixels + i * st;
            d1[i] = medians::finiteOrZero(p[0] - p[1]);
            d2[i] = medians::finiteOrZero(p[2] - p[1]);
        }
    });
    parallelRows(height, [&](int first, int last) {
        for (int py = first; py < last; ++py) {
            size_t rows[3];
            for (int j = 0; j < 3; ++j)
                rows[j] = size_t(std::clamp(py + j - 1, 0, height - 1)) * w;
            for (int px = 0; px < width; ++px) {
                const size_t cols[3] = {size_t(std::max(px - 1, 0)), size_t(px),
                                        size_t(std::min(px + 1, width - 1))};
                float a[9], b[9];
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) {
                        a[j * 3 + i] = d1[rows[j] + cols[i]];
                        b[j * 3 + i] = d2[rows[j] + cols[i]];
                    }
                float *p = pixels + (size_t(py) * w + size_t(px)) * st;
                const float g = p[1];
                p[0] = g + medians::fifthOfNine(a);
                p[2] = g + medians::fifthOfNine(b);
            }
        }
    });
}
