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

inline V3 operator+(V3 a, V3 b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline V3 operator-(V3 a, V3 b)
{
    return {a.r - b.r, a.g - b.g, a.b - b.b};
}
inline V3 operator*(V3 a, float s)
{
    return {a.r * s, a.g * s, a.b * s};
}
inline V3 max0(V3 c)
{
    return {rows::maxOf(c.r, 0.0f), rows::maxOf(c.g, 0.0f), rows::maxOf(c.b, 0.0f)};
}
inline float lumaOf(V3 c)
{
    return c.r * 0.2627f + c.g * 0.6780f + c.b * 0.0593f;
}
inline float lengthOf(V3 c)
{
    return std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b);
}
inline float mixOf(float x, float y, float a)
{
    return x + (y - x) * a;
}
inline V3 mixOf(V3 x, V3 y, float a)
{
    return {mixOf(x.r, y.r, a), mixOf(x.g, y.g, a), mixOf(x.b, y.b, a)};
}
inline V3 splat(float v)
{
    return {v, v, v};
}

inline float smoothstepOf(float e0, float e1, float x)
{
    const float t = rows::clampOf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline float skyWeight(V3 c, float exposure)
{
    c = max0(c);
    const float blue = (c.b - c.r) / rows::maxOf(c.b + c.r, 1e-6f);
    return smoothstepOf(0.12f, 0.38f, blue) * smoothstepOf(0.06f, 0.25f, lumaOf(c) * exposure);
}

// The polarising filter of one call: the sky halo's 48 sample offsets depend
// only on the picture's size and the halo, so they are worked out once, and
// what the halo reads of each neighbour once per pixel of the rows a band
// reaches (cpu/HaloRows.cpp does a row's halo in vectors).
class Polariser {
public:
    // The filter for the output rows [firstRow, lastRow).
    Polariser(const CpuImage &source, float amount, float exposure, float halo, int firstRow, int lastRow)
        : src(source), a(amount), exposure(exposure), halo(halo)
    {
        if (a <= 0.0f || halo <= 0.0f)
            return;
        const float r = std::max(3.0f, float(std::max(src.width, src.height)) * (0.001f + 0.006f * halo));
        const float distances[3] = {0.25f, 0.5f, 1.0f};
        std::size_t n = 0;
        int reachX = 0, reachY = 0;
        for (int i = 0; i < 8; ++i) {
            const float angle = 3.14159265358979f * float(i) / 8.0f;
            const float dx = std::cos(angle), dy = std::sin(angle);
            for (int k = 0; k < 3; ++k)
                for (int side = 0; side < 2; ++side) {
                    const float s = side == 0 ? -1.0f : 1.0f;
                    const float ox = dx * (r * distances[k]) * s, oy = dy * (r * distances[k]) * s;
                    offsets[n] = {int(roundAway(ox)), int(roundAway(oy)), k == 0};
                    reachX = std::max(reachX, std::abs(offsets[n].x));
                    reachY = std::max(reachY, std::abs(offsets[n].y));
                    ++n;
                }
        }
        mapNeighbours(firstRow - reachY, lastRow + reachY, reachX);
    }

    bool on() const { return a > 0.0f; }

    // Works out the halo of row y, whose colours (RGBA, as they go to apply)
    // are `centre`; call before apply() on the row's pixels.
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

    // The filter at pixel x of the prepared row, of colour c; c as it is
    // when the filter is off.
    V3 apply(int x, V3 c) const
    {
        if (a <= 0.0f)
            return c;
        c = max0(c);
        const float Y = lumaOf(c);
        const float mx = std::max(c.r, std::max(c.g, c.b));
        const float mn = std::min(c.r, std::min(c.g, c.b));
        const float haloBest = halo > 0.0f ? rowBest[x] : 0.0f;
        const float haloEdge = halo > 0.0f ? rowEdge[x] : 0.0f;
        const float sky = std::max(skyWeight(c, exposure), haloBest);
        const float tint = sky * (1.0f - haloEdge);
        const float chroma = (mx - mn) / rows::maxOf(mx, 1e-6f);
        const float glare = smoothstepOf(0.04f, 0.25f, chroma) * (1.0f - sky);
        V3 o = mixOf(splat(Y), c, 1.0f + 0.84f * a * tint) * (1.0f - 0.86f * a * sky);
        o.b *= 1.0f + 0.17f * a * tint;
        const float sheen = 0.7f * a * glare * mn;
        const V3 off = max0(c - splat(sheen));
        const float back = Y > 1e-6f ? mixOf(1.0f, Y / rows::maxOf(lumaOf(off), 1e-6f), 0.5f) : 1.0f;
        o = mixOf(o, off * back, glare);
        const float Yo = rows::maxOf(lumaOf(o), 1e-6f);
        const float Ye = Yo * exposure;
        const float lifted = 0.18f * std::pow(rows::maxOf(Ye / 0.18f, 1e-6f), 1.0f + 0.42f * a) / exposure;
        o = o * mixOf(1.0f, lifted / Yo, smoothstepOf(0.002f, 0.02f, Ye));
        const float Y2 = lumaOf(o);
        o = mixOf(splat(Y2), o, 1.0f + 0.28f * a * (1.0f - haloEdge));
        return max0(o);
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
            for (int x = 0; x < map.stride; ++x) {
                const int sx = std::clamp(x - margin, 0, src.width - 1);
                const V3 c = max0({in[4 * sx], in[4 * sx + 1], in[4 * sx + 2]});
                const float values[5] = {c.r, c.g, c.b, skyWeight(c, exposure), lumaOf(c)};
                for (int k = 0; k < 5; ++k)
                    const_cast<float *>(map.planes[k])[base + std::size_t(x)] = values[k];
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
