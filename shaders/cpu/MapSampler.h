#pragma once
// Reads a low-resolution map (dodge & burn, dust) under every pixel of an
// output row as the print kernels do: textureLod with a bilinear,
// clamp-to-edge sampler at the pixel's centre, through the picture's shape
// when it has one. Without a shape, or with one that neither turns nor
// shears (a window of the picture, a crop), the sample positions are
// separable: the columns' weights are worked out once per call, and a map
// row, taken across the output's width, serves every output row that reads
// it (a map row lies under several output rows, above and below).

#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace compute {

class MapSampler {
public:
    // outWidth x outHeight: the output picture the positions are relative to.
    MapSampler(const CpuImage &map, const Shape &shape, int outWidth, int outHeight)
        : map(map), shape(shape), outWidth(outWidth), outHeight(outHeight),
          shaped(shape.shaped.x != 0 || shape.shaped.y != 0),
          separable(!shaped || (shape.columns.y == 0.0f && shape.columns.z == 0.0f))
    {
        if (!separable)
            return;
        const int w = map.width;
        x0.resize(std::size_t(outWidth));
        x1.resize(std::size_t(outWidth));
        ax.resize(std::size_t(outWidth));
        for (int x = 0; x < outWidth; ++x) {
            // A shape's term for the row is 0 here (of the same sign on any
            // row), so the column's position is the one every row finds.
            const float ox = float(x) + 0.5f;
            const float u = shaped ? (shape.columns.x * ox + shape.columns.z * 0.5f + shape.offsetSize.x) /
                                         shape.offsetSize.z
                                   : ox / float(outWidth);
            const float sx = std::clamp(finiteOrZero(u * float(w) - 0.5f), -1.0f, float(w));
            const float f = std::floor(sx);
            ax[std::size_t(x)] = sx - f;
            x0[std::size_t(x)] = std::clamp(int(f), 0, w - 1);
            x1[std::size_t(x)] = std::clamp(int(f) + 1, 0, w - 1);
        }
        top.values.resize(std::size_t(w) * 4);
        bottom.values.resize(std::size_t(w) * 4);
    }

    // Channels `channels` (1..4) of the map under pixels [0, count) of output
    // row y (count at most the output's width), into out[c][x]. Returns the
    // channels (bit c for channel c) that hold one value along the whole row:
    // a mask leaves most of a map's channels, and many of its rows, at one
    // value, and such a channel is filled without sampling (the same bits as
    // sampling it).
    unsigned row(int y, int count, int channels, float *const *out)
    {
        if (count < 1)
            return 0;
        if (!separable) {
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
            unsigned same = 0;
            for (int c = 0; c < channels; ++c)
                if (oneValue(out[c], count, 1))
                    same |= 1u << c;
            return same;
        }
        const float oy = float(y) + 0.5f;
        const float v =
            shaped ? (shape.columns.y * 0.5f + shape.columns.w * oy + shape.offsetSize.y) / shape.offsetSize.w
                   : oy / float(outHeight);
        const float sy = std::clamp(finiteOrZero(v * float(map.height) - 0.5f), -1.0f, float(map.height));
        const float fy = std::floor(sy);
        const float ay = sy - fy;
        const int y0 = std::clamp(int(fy), 0, map.height - 1);
        const int y1 = std::clamp(int(fy) + 1, 0, map.height - 1);
        // Going down, the last row's lower map row is this one's upper.
        if (top.y != y0 && bottom.y == y0)
            std::swap(top, bottom);
        load(top, y0);
        load(bottom, y1);
        unsigned same = 0;
        for (int k = 0; k < channels; ++k) {
            if ((top.same & bottom.same & (1u << k)) != 0) {
                // Both map rows hold one value: every pixel's sum below
                // comes to the same (here with the first pixel's weight).
                const float a = top.values[std::size_t(k)], c = bottom.values[std::size_t(k)];
                const float upper = a + (a - a) * ax[0];
                const float lower = c + (c - c) * ax[0];
                std::fill_n(out[k], count, upper + (lower - upper) * ay);
                same |= 1u << k;
                continue;
            }
            const float *const t = across(top, k);
            const float *const b = across(bottom, k);
            float *const o = out[k];
            for (int x = 0; x < count; ++x)
                o[x] = t[x] + (b[x] - t[x]) * ay;
        }
        return same;
    }

private:
    // A row of the map as read, the channels that hold one value along it,
    // and the channels taken across the output's width so far.
    struct MapRow {
        int y = -1;
        unsigned same = 0, spread = 0;
        std::vector<float> values;
        std::array<std::vector<float>, 4> across;
    };

    // As the sampler reads a position that is not a number: the first texel.
    static float finiteOrZero(float s) { return std::isfinite(s) ? s : 0.0f; }

    // Whether `count` values `stride` apart have the same bits.
    static bool oneValue(const float *values, int count, int stride)
    {
        const auto first = std::bit_cast<std::uint32_t>(values[0]);
        for (int i = 1; i < count; ++i)
            if (std::bit_cast<std::uint32_t>(values[std::size_t(i) * std::size_t(stride)]) != first)
                return false;
        return true;
    }

    // Map row y into `r`, unless it holds it already.
    void load(MapRow &r, int y)
    {
        if (r.y == y)
            return;
        map.loadRow(y, 0, map.width, r.values.data());
        r.same = r.spread = 0;
        for (int k = 0; k < 4; ++k)
            if (oneValue(r.values.data() + k, map.width, 4))
                r.same |= 1u << k;
        r.y = y;
    }

    // Channel k of map row `r` under each output column: the mix of its
    // two nearest texels.
    const float *across(MapRow &r, int k)
    {
        std::vector<float> &a = r.across[std::size_t(k)];
        if ((r.spread & (1u << k)) == 0) {
            a.resize(std::size_t(outWidth));
            const float *const m = r.values.data() + k;
            for (std::size_t x = 0; x < a.size(); ++x) {
                const std::size_t i0 = std::size_t(x0[x]) * 4, i1 = std::size_t(x1[x]) * 4;
                a[x] = m[i0] + (m[i1] - m[i0]) * ax[x];
            }
            r.spread |= 1u << k;
        }
        return a.data();
    }

    const CpuImage &map;
    Shape shape;
    int outWidth, outHeight;
    bool shaped, separable;
    std::vector<int> x0, x1;
    std::vector<float> ax;
    MapRow top, bottom;
};

} // namespace compute
