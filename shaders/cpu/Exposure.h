#pragma once
// What film_expose and digital_expose share: the polarising filter with its
// sky halo around dark objects, and the exposure gradients. Written to give
// what the GLSL gives, NaN rules included (min/max/clamp take the other
// operand of a NaN).

#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/HaloRows.h"
#include "shaders/cpu/RowAccess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace compute::expose {

struct V3 {
    float r = 0, g = 0, b = 0;
};

inline V3 operator*(V3 a, float s)
{
    return {a.r * s, a.g * s, a.b * s};
}
inline V3 max0(V3 c)
{
    return {rows::maxOf(c.r, 0.0f), rows::maxOf(c.g, 0.0f), rows::maxOf(c.b, 0.0f)};
}
// The polarising filter of one call: the sky halo's 48 sample offsets depend
// only on the picture's size and the halo, so they are worked out once, and
// what the halo reads of each neighbour once per pixel of the rows a band
// reaches (cpu/HaloRows.cpp does a row's planes, halo and filter in vectors).
class Polariser {
public:
    // The filter for the output rows [firstRow, lastRow).
    Polariser(const CpuImage &source, float amount, float exposure, float halo, int firstRow, int lastRow)
        : src(source), a(amount), exposure(exposure), halo(halo)
    {
        if (a <= 0.0f || halo <= 0.0f)
            return;
        const Reach reach = haloOffsets(src.width, src.height, halo, offsets);
        mapNeighbours(firstRow - reach.y, lastRow + reach.y, reach.x);
    }

    struct Reach {
        int x = 0, y = 0;
    };
    // The halo's 48 sample offsets around a pixel of a width x height
    // picture, and how far across and down they reach.
    static Reach haloOffsets(int width, int height, float halo, std::array<HaloOffset, 48> &offsets)
    {
        const float r = std::max(3.0f, float(std::max(width, height)) * (0.001f + 0.006f * halo));
        const float distances[3] = {0.25f, 0.5f, 1.0f};
        std::size_t n = 0;
        Reach reach;
        for (int i = 0; i < 8; ++i) {
            const float angle = 3.14159265358979f * float(i) / 8.0f;
            const float dx = std::cos(angle), dy = std::sin(angle);
            for (int k = 0; k < 3; ++k)
                for (int side = 0; side < 2; ++side) {
                    const float s = side == 0 ? -1.0f : 1.0f;
                    const float ox = dx * (r * distances[k]) * s, oy = dy * (r * distances[k]) * s;
                    offsets[n] = {int(roundAway(ox)), int(roundAway(oy)), k == 0};
                    reach.x = std::max(reach.x, std::abs(offsets[n].x));
                    reach.y = std::max(reach.y, std::abs(offsets[n].y));
                    ++n;
                }
        }
        return reach;
    }

    // Rows above and below its own that the filter reads of the source.
    static int rowsRead(const CpuImage &source, float amount, float halo)
    {
        if (amount <= 0.0f || halo <= 0.0f)
            return 0;
        std::array<HaloOffset, 48> offsets{};
        return haloOffsets(source.width, source.height, halo, offsets).y;
    }

    bool on() const { return a > 0.0f; }

    // Works out the halo of row y, whose colours (RGBA, as they go to
    // applyRow) are `centre`; call before applyRow() on the row.
    void prepareRow(int y, const float *centre, int width)
    {
        if (a <= 0.0f || halo <= 0.0f)
            return;
        thread_local std::vector<float> bests, edges;
        rowBest = rows::grow(bests, std::size_t(width));
        rowEdge = rows::grow(edges, std::size_t(width));
        haloRow(map, offsets.data(), int(offsets.size()), y, centre, width, std::min(1.0f, 1.25f * halo),
                rowBest, rowEdge);
    }

    // The filter on the prepared row's `width` pixels (RGBA in, RGBA out
    // with alpha 1); rgba as it is when the filter is off.
    void applyRow(const float *rgba, int width, float *out) const
    {
        if (a <= 0.0f) {
            std::copy_n(rgba, std::size_t(width) * 4, out);
            return;
        }
        const bool haloOn = halo > 0.0f;
        polariseRow(a, exposure, haloOn ? rowBest : nullptr, haloOn ? rowEdge : nullptr, rgba, width, out);
    }

private:
    static float roundAway(float v)
    {
        const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
        return sign * std::floor(std::fabs(v) + 0.5f);
    }

    // Planes of the neighbours' colours (negatives cut), sky weights and
    // lumas over the source rows [first, last], clamped to the picture, with
    // `margin` edge copies either side (and a vector's width more on the right).
    void mapNeighbours(int first, int last, int margin)
    {
        constexpr int kVectorSlack = 64;
        map.firstRow = std::clamp(first, 0, src.height - 1);
        map.rows = std::clamp(last, 0, src.height - 1) + 1 - map.firstRow;
        map.margin = margin;
        map.stride = src.width + 2 * margin + kVectorSlack;
        map.height = src.height;
        thread_local std::vector<float> planes[5];
        thread_local std::vector<float> row;
        const std::size_t size = std::size_t(map.stride) * std::size_t(map.rows);
        for (int k = 0; k < 5; ++k)
            map.planes[k] = rows::grow(planes[k], size);
        for (int y = 0; y < map.rows; ++y) {
            const float *in = rows::read(src, map.firstRow + y, src.width, row);
            const std::size_t base = std::size_t(map.stride) * std::size_t(y);
            float *at[5];
            for (int k = 0; k < 5; ++k)
                at[k] = const_cast<float *>(map.planes[k]) + base;
            float *inside[5];
            for (int k = 0; k < 5; ++k)
                inside[k] = at[k] + margin;
            haloPlanesRow(in, src.width, exposure, inside);
            // Edge copies either side.
            for (int k = 0; k < 5; ++k) {
                std::fill(at[k], at[k] + margin, inside[k][0]);
                std::fill(inside[k] + src.width, at[k] + map.stride, inside[k][src.width - 1]);
            }
        }
    }

    const CpuImage &src;
    float a, exposure, halo;
    std::array<HaloOffset, 48> offsets{};
    HaloMap map;
    float *rowBest = nullptr;
    float *rowEdge = nullptr;
};

// The exposure gradients of a call: `count` records of three float4 each.
class Gradients {
public:
    Gradients(const CpuBuffer &buffer, int count) : count(std::max(count, 0))
    {
        if (this->count > 0) {
            if (buffer.count<float4>() < std::size_t(this->count) * 3)
                throw std::runtime_error("the exposure gradient table is shorter than its count");
            g = buffer.as<float4>();
        }
    }

    bool on() const { return count > 0; }

    // The summed EV at pixel centre (px, py).
    float ev(float px, float py) const
    {
        float ev = 0.0f;
        for (int i = 0; i < count; ++i) {
            const float4 &g0 = g[3 * i], &g1 = g[3 * i + 1], &g2 = g[3 * i + 2];
            const float ax = g0.x, ay = g0.y;
            const float dx = g0.z - ax, dy = g0.w - ay;
            if (g2.y > 0.5f) {
                const float vx = g1.x - ax, vy = g1.y - ay;
                const float det = dx * vy - dy * vx;
                if (std::fabs(det) <= 1e-6f)
                    continue;
                const float qx = px - ax, qy = py - ay;
                const float s = (qx * vy - qy * vx) / det;
                const float r = (dx * qy - dy * qx) / det;
                const float radius = std::sqrt(s * s + r * r);
                const float inner = 1.0f - rows::clampOf(g2.z, 0.0f, 1.0f);
                const float t =
                    rows::clampOf((radius - inner) / rows::maxOf(1.0f - inner, 0.0001f), 0.0f, 1.0f);
                const float w = 1.0f - t * t * (3.0f - 2.0f * t);
                ev += g2.x * (g2.w > 0.5f ? 1.0f - w : w);
            } else {
                const float len2 = dx * dx + dy * dy;
                if (len2 <= 1e-9f)
                    continue;
                const float t = rows::clampOf(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
                ev += g2.x * (1.0f - t * t * (3.0f - 2.0f * t));
            }
        }
        return ev;
    }

private:
    int count = 0;
    const float4 *g = nullptr;
};

} // namespace compute::expose
