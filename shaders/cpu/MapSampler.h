#pragma once
// Reads a low-resolution map (dodge & burn, dust) under every pixel of an
// output row as the print kernels do: textureLod with a bilinear,
// clamp-to-edge sampler at the pixel's centre, through the picture's shape
// when it has one. Without a shape the sample positions are separable, so
// the columns' weights are worked out once per call and each output row
// reads just two map rows.

#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace compute {

class MapSampler {
public:
    // outWidth x outHeight: the output picture the positions are relative to.
    MapSampler(const CpuImage &map, const Shape &shape, int outWidth, int outHeight)
        : map(map), shape(shape), outHeight(outHeight), shaped(shape.shaped.x != 0 || shape.shaped.y != 0)
    {
        if (shaped)
            return;
        const int w = map.width;
        x0.resize(std::size_t(outWidth));
        x1.resize(std::size_t(outWidth));
        ax.resize(std::size_t(outWidth));
        for (int x = 0; x < outWidth; ++x) {
            const float u = (float(x) + 0.5f) / float(outWidth);
            float sx = std::clamp(u * float(w) - 0.5f, -1.0f, float(w));
            const float f = std::floor(sx);
            ax[std::size_t(x)] = sx - f;
            x0[std::size_t(x)] = std::clamp(int(f), 0, w - 1);
            x1[std::size_t(x)] = std::clamp(int(f) + 1, 0, w - 1);
        }
        top.resize(std::size_t(w) * 4);
        bottom.resize(std::size_t(w) * 4);
    }

    // Channels `channels` (1..4) of the map under pixels [0, count) of output
    // row y, into out[c][x].
    void row(int y, int count, int channels, float *const *out)
    {
        if (shaped) {
            const float oy = float(y) + 0.5f;
            for (int x = 0; x < count; ++x) {
                const float ox = float(x) + 0.5f;
                const float u =
                    (shape.columns.x * ox + shape.columns.z * oy + shape.offsetSize.x) / shape.offsetSize.z;
                const float v =
                    (shape.columns.y * ox + shape.columns.w * oy + shape.offsetSize.y) / shape.offsetSize.w;
                const Texel t = map.sampleLinear(u, v);
                const float values[4] = {t.r, t.g, t.b, t.a};
                for (int c = 0; c < channels; ++c)
                    out[c][x] = values[c];
            }
            return;
        }
        const float v = (float(y) + 0.5f) / float(outHeight);
        const float sy = std::clamp(v * float(map.height) - 0.5f, -1.0f, float(map.height));
        const float fy = std::floor(sy);
        const float ay = sy - fy;
        const int y0 = std::clamp(int(fy), 0, map.height - 1);
        const int y1 = std::clamp(int(fy) + 1, 0, map.height - 1);
        map.loadRow(y0, 0, map.width, top.data());
        map.loadRow(y1, 0, map.width, bottom.data());
        for (int x = 0; x < count; ++x) {
            const float *a = &top[std::size_t(x0[std::size_t(x)]) * 4];
            const float *b = &top[std::size_t(x1[std::size_t(x)]) * 4];
            const float *c = &bottom[std::size_t(x0[std::size_t(x)]) * 4];
            const float *d = &bottom[std::size_t(x1[std::size_t(x)]) * 4];
            const float fx = ax[std::size_t(x)];
            for (int k = 0; k < channels; ++k) {
                const float upper = a[k] + (b[k] - a[k]) * fx;
                const float lower = c[k] + (d[k] - c[k]) * fx;
                out[k][x] = upper + (lower - upper) * ay;
            }
        }
    }

private:
    const CpuImage &map;
    Shape shape;
    int outHeight;
    bool shaped;
    std::vector<int> x0, x1;
    std::vector<float> ax;
    std::vector<float> top, bottom;
};

} // namespace compute
