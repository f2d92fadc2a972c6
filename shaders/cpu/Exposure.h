#pragma once
// What film_expose and digital_expose share: the polarising filter with its
// sky halo around dark objects, and the exposure gradients. Written to give
// what the GLSL gives, NaN rules included (min/max/clamp take the other
// operand of a NaN).

#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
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
// only on the picture's size and the halo, so they are worked out once.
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
        int reach = 0;
        for (int i = 0; i < 8; ++i) {
            const float angle = 3.14159265358979f * float(i) / 8.0f;
            const float dx = std::cos(angle), dy = std::sin(angle);
            for (int k = 0; k < 3; ++k)
                for (int side = 0; side < 2; ++side) {
                    const float s = side == 0 ? -1.0f : 1.0f;
                    const float ox = dx * (r * distances[k]) * s, oy = dy * (r * distances[k]) * s;
                    offsets[n] = {int(roundAway(ox)), int(roundAway(oy)), k == 0};
                    reach = std::max(reach, std::abs(offsets[n].y));
                    ++n;
                }
        }
        mapNeighbours(firstRow - reach, lastRow + reach);
    }

    bool on() const { return a > 0.0f; }

    // The filter at pixel (x, y) of colour c; c as it is when the filter is off.
    V3 apply(int x, int y, V3 c) const
    {
        if (a <= 0.0f)
            return c;
        c = max0(c);
        const float Y = lumaOf(c);
        const float mx = std::max(c.r, std::max(c.g, c.b));
        const float mn = std::min(c.r, std::min(c.g, c.b));
        float haloBest = 0.0f, haloEdge = 0.0f;
        haloWeight(x, y, c, haloBest, haloEdge);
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
    struct Offset {
        int x, y;
        bool nearest; // the first distance, which also marks the edge
    };

    static float roundAway(float v)
    {
        const float sign = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
        return sign * std::floor(std::fabs(v) + 0.5f);
    }

    // What the halo reads of each neighbour depends on the neighbour alone:
    // its colour (negatives cut), sky weight and luma, worked out once per
    // pixel of the rows the band reaches (edges clamped as the device clamps).
    struct Neighbour {
        V3 c;
        float sky, Y;
    };

    void mapNeighbours(int first, int last)
    {
        mapFirst = std::clamp(first, 0, src.height - 1);
        const int mapLast = std::clamp(last, 0, src.height - 1) + 1;
        thread_local std::vector<Neighbour> neighbours;
        thread_local std::vector<float> row;
        const std::size_t w = std::size_t(src.width);
        neighbours.resize(w * std::size_t(mapLast - mapFirst));
        for (int y = mapFirst; y < mapLast; ++y) {
            const float *in = rows::read(src, y, src.width, row);
            Neighbour *out = neighbours.data() + w * std::size_t(y - mapFirst);
            for (std::size_t x = 0; x < w; ++x) {
                const V3 c = max0({in[4 * x], in[4 * x + 1], in[4 * x + 2]});
                out[x] = {c, skyWeight(c, exposure), lumaOf(c)};
            }
        }
        map = neighbours.data();
        mapRows = mapLast - mapFirst;
    }

    const Neighbour &neighbour(int x, int y) const
    {
        x = std::clamp(x, 0, src.width - 1);
        y = std::clamp(y, mapFirst,
                       mapFirst + mapRows - 1); // the map covers every clamped row the band reads
        return map[std::size_t(src.width) * std::size_t(y - mapFirst) + std::size_t(x)];
    }

    void haloWeight(int x, int y, V3 c, float &best, float &edge) const
    {
        if (halo <= 0.0f)
            return;
        c = max0(c);
        const float Y = lumaOf(c);
        const float lengthC = lengthOf(c);
        for (const Offset &o : offsets) {
            const Neighbour &na = neighbour(x + o.x, y + o.y);
            const Neighbour &nb = neighbour(x - o.x, y - o.y);
            const V3 pa = na.c, pb = nb.c;
            const float sky = na.sky;
            const float Ya = na.Y;
            const float Yb = nb.Y;
            const float dark =
                (1.0f - nb.sky) * (1.0f - smoothstepOf(0.55f, 0.85f, Yb / rows::maxOf(Ya, 1e-6f)));
            const float share = rows::clampOf((Y - Yb) / rows::maxOf(Ya - Yb, 1e-6f), 0.0f, 1.0f);
            const V3 mixed = mixOf(pb, pa, share);
            const float off = lengthOf(c - mixed) / rows::maxOf(lengthC + lengthOf(mixed), 1e-6f);
            const float like = 1.0f - smoothstepOf(0.12f, 0.40f, off);
            const float g = sky * dark * share * like;
            if (!std::isnan(g))
                best = std::max(best, g);
            const float e = sky * dark;
            if (o.nearest && !std::isnan(e))
                edge = std::max(edge, e);
        }
        const float scale = std::min(1.0f, 1.25f * halo);
        best *= scale;
        edge *= scale;
    }

    const CpuImage &src;
    float a, exposure, halo;
    std::array<Offset, 48> offsets{};
    const Neighbour *map = nullptr;
    int mapFirst = 0, mapRows = 0;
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
