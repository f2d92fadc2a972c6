/*
 * Computes what one pixel of a source picture contributes as exposure, either as scaled RGB in
 * digitalExpose or as film layer values looked up by colour in filmExpose. Both run the polarizer
 * first and then apply the exposure scale and the gradients as one gain. The polarizer looks at
 * pixels around the current one, which is why a whole Picture is passed along. Its thresholds are
 * set in exposed light, so it receives the exposure as an argument while still working on
 * unexposed values.
 */
#pragma once
// CPU reference of the film and digital exposure kernels, written from their
// definitions in plain C++ (single precision, like the kernels).

#include "film/FilmSetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace exposeref {

using V3 = std::array<float, 3>;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
    // Coordinates outside the picture repeat the nearest edge pixel, which lets the halo search
    // step over the border. The picture must hold at least one pixel. The fourth float of each
    // pixel is skipped.
    V3 at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const float *p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline float luma(const V3 &c)
{
    return 0.2627f * c[0] + 0.6780f * c[1] + 0.0593f * c[2];
}
inline float sstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
inline float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}
inline V3 maxZero(V3 c)
{
    for (float &v : c)
        v = std::max(v, 0.0f);
    return c;
}
inline float length(const V3 &c)
{
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

inline float skyWeight(V3 c, float exposure)
{
    c = maxZero(c);
    const float blue = (c[2] - c[0]) / std::max(c[2] + c[0], 1e-6f);
    // Both ramps must be open: blue has to exceed red, and the exposed pixel must be bright
    // enough. Blue 0.4 with red 0.2 gives a ratio of 0.33, most of the way up the first ramp.
    return sstep(0.12f, 0.38f, blue) * sstep(0.06f, 0.25f, luma(c) * exposure);
}

inline std::array<float, 2> haloWeight(const Picture &src, int px, int py, V3 c, float exposure, float halo)
{
    if (halo <= 0)
        return {0, 0};
    // The search radius grows with the picture, with a floor of 3 pixels. A long side of 4000 and
    // halo 0.5 give 4000 * 0.004 = 16 pixels.
    const float r = std::max(3.0f, float(std::max(src.width, src.height)) * (0.001f + 0.006f * halo));
    c = maxZero(c);
    const float Y = luma(c);
    float best = 0, edge = 0;
    const float distances[3] = {0.25f, 0.5f, 1.0f};
    for (int i = 0; i < 8; ++i) {
        const double angle = M_PI * i / 8;
        for (int k = 0; k < 3; ++k) {
            // Each direction is tried both ways round, since either side of an edge may be the
            // sky. a is tested as sky and b as the darker object opposite.
            for (float s : {-1.0f, 1.0f}) {
                const int ox = int(std::round(std::cos(angle) * r * distances[k] * s));
                const int oy = int(std::round(std::sin(angle) * r * distances[k] * s));
                const V3 a = maxZero(src.at(px + ox, py + oy));
                const V3 b = maxZero(src.at(px - ox, py - oy));
                const float sky = skyWeight(a, exposure);
                const float dark = (1 - skyWeight(b, exposure)) *
                                   (1 - sstep(0.55f, 0.85f, luma(b) / std::max(luma(a), 1e-6f)));
                // How far the pixel's luminance lies from b towards a. The pixel counts as halo
                // only if its colour is also close to that same mix of the two.
                const float share =
                    std::clamp((Y - luma(b)) / std::max(luma(a) - luma(b), 1e-6f), 0.0f, 1.0f);
                V3 mixed, diff;
                for (int j = 0; j < 3; ++j) {
                    mixed[j] = mixf(b[j], a[j], share);
                    diff[j] = c[j] - mixed[j];
                }
                const float off = length(diff) / std::max(length(c) + length(mixed), 1e-6f);
                const float g = sky * dark * share * (1 - sstep(0.12f, 0.40f, off));
                if (!std::isnan(g))
                    best = std::max(best, g);
                // Only the nearest ring reports an edge, so edge means that the border is close
                // by. The polarizer uses it to hold back added colour there, while best lets the
                // darkening reach into the mixed pixels.
                if (k == 0 && !std::isnan(sky * dark))
                    edge = std::max(edge, sky * dark);
            }
        }
    }
    const float f = std::min(1.0f, 1.25f * halo);
    return {best * f, edge * f};
}

inline V3 polarize(const Picture &src, int px, int py, V3 c, float a, float exposure, float halo)
{
    if (a <= 0)
        return c;
    c = maxZero(c);
    const float Y = luma(c);
    const float mx = std::max({c[0], c[1], c[2]});
    const float mn = std::min({c[0], c[1], c[2]});
    const auto hw = haloWeight(src, px, py, c, exposure, halo);
    const float sky = std::max(skyWeight(c, exposure), hw[0]);
    const float tint = sky * (1 - hw[1]);
    // Glare is sought in coloured areas that are not sky. Part of the smallest channel is then
    // subtracted from all three, which deepens the colour, and back restores half of the lost
    // luminance.
    const float glare = sstep(0.04f, 0.25f, (mx - mn) / std::max(mx, 1e-6f)) * (1 - sky);
    V3 o;
    for (int j = 0; j < 3; ++j)
        o[j] = mixf(Y, c[j], 1 + 0.84f * a * tint) * (1 - 0.86f * a * sky);
    o[2] *= 1 + 0.17f * a * tint;
    const float sheen = 0.7f * a * glare * mn;
    V3 off;
    for (int j = 0; j < 3; ++j)
        off[j] = std::max(c[j] - sheen, 0.0f);
    const float back = Y > 1e-6f ? mixf(1, Y / std::max(luma(off), 1e-6f), 0.5f) : 1.0f;
    for (int j = 0; j < 3; ++j)
        o[j] = mixf(o[j], off[j] * back, glare);
    const float Yo = std::max(luma(o), 1e-6f);
    const float Ye = Yo * exposure;
    // Contrast around 0.18 in exposed light, divided by exposure to return to the input scale.
    // With a = 1, an exposed 0.09 becomes 0.18 * 0.5^1.42 = 0.067. Below 0.002 the pixel is left
    // as it is.
    const float lifted = 0.18f * std::pow(std::max(Ye / 0.18f, 1e-6f), 1 + 0.42f * a) / exposure;
    const float k = mixf(1, lifted / Yo, sstep(0.002f, 0.02f, Ye));
    for (float &v : o)
        v *= k;
    const float Y2 = luma(o);
    for (int j = 0; j < 3; ++j)
        o[j] = std::max(mixf(Y2, o[j], 1 + 0.28f * a * (1 - hw[1])), 0.0f);
    return o;
}

inline float gradientEV(const std::vector<float4> &g, int count, float px, float py)
{
    float ev = 0;
    for (int i = 0; i < count; ++i) {
        // Each gradient takes three entries, so g must hold at least 3 * count of them.
        const float4 &g0 = g[std::size_t(3 * i)], &g1 = g[std::size_t(3 * i + 1)],
                     &g2 = g[std::size_t(3 * i + 2)];
        const float dx = g0.z - g0.x, dy = g0.w - g0.y;
        if (g2.y > 0.5f) {
            const float vx = g1.x - g0.x, vy = g1.y - g0.y;
            const float det = dx * vy - dy * vx;
            if (std::fabs(det) <= 1e-6f)
                continue;
            const float qx = px - g0.x, qy = py - g0.y;
            // Solves for the point's coordinates along the two axes, which need not be at right
            // angles. A radius of 1 is the outline of the ellipse, and a det near zero means the
            // axes are parallel or empty.
            const float s = (qx * vy - qy * vx) / det, r = (dx * qy - dy * qx) / det;
            const float radius = std::sqrt(s * s + r * r);
            const float inner = 1 - std::clamp(g2.z, 0.0f, 1.0f);
            const float t = std::clamp((radius - inner) / std::max(1 - inner, 0.0001f), 0.0f, 1.0f);
            const float w = 1 - t * t * (3 - 2 * t);
            ev += g2.x * (g2.w > 0.5f ? 1 - w : w);
        } else {
            const float len2 = dx * dx + dy * dy;
            if (len2 <= 1e-9f)
                continue;
            const float t = std::clamp(((px - g0.x) * dx + (py - g0.y) * dy) / len2, 0.0f, 1.0f);
            // Full strength at the start point and everywhere before it, falling smoothly to none
            // at the end point and beyond.
            ev += g2.x * (1 - t * t * (3 - 2 * t));
        }
    }
    return ev;
}

inline V3 digitalExpose(const Picture &src, const FilmUniforms &f, const std::vector<float4> &g, int x, int y)
{
    V3 rgb = src.at(x, y);
    // One channel that is not finite blanks the whole pixel.
    for (float v : rgb)
        if (!std::isfinite(v))
            rgb = {0, 0, 0};
    rgb = polarize(src, x, y, maxZero(rgb), f.scale.y, f.scale.x, f.scale.z);
    const float gain = f.counts.z > 0 ? std::exp2(gradientEV(g, f.counts.z, x + 0.5f, y + 0.5f)) : 1.0f;
    for (float &v : rgb)
        v *= f.scale.x * gain;
    return rgb;
}

inline float mitchell(float t)
{
    const float x = std::fabs(t);
    if (x < 1)
        return (7 * x * x * x - 12 * x * x + 16.0f / 3) / 6;
    if (x < 2)
        return (-7.0f / 3 * x * x * x + 12 * x * x - 20 * x + 32.0f / 3) / 6;
    return 0;
}

// The tcLut as the builder hands it: L x L cells of 3 floats, cell [i][j] at (i * L + j) * 3.
inline V3 sampleTcLut(const std::vector<float> &lut, int L, float u, float v)
{
    const float c[2] = {std::clamp(u, 0.0f, 1.0f) * (L - 1), std::clamp(v, 0.0f, 1.0f) * (L - 1)};
    int base[2];
    float frac[2];
    for (int k = 0; k < 2; ++k) {
        // At the upper end the base steps back by one cell with a fraction of 1, which names the
        // same position from inside the table. L must be at least 2.
        if (c[k] >= L - 1) {
            base[k] = L - 2;
            frac[k] = 1;
        } else {
            base[k] = int(std::floor(c[k]));
            frac[k] = c[k] - base[k];
        }
    }
    // Indices off the table are reflected without repeating the edge cell: -1 reads 1 and L reads
    // L - 2.
    auto mirror = [L](int k) { return k < 0 ? -k : k >= L ? 2 * (L - 1) - k : k; };
    V3 sum{0, 0, 0};
    float weights = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const float w = mitchell(frac[0] + 1 - i) * mitchell(frac[1] + 1 - j);
            const float *cell =
                &lut[(std::size_t(mirror(base[0] - 1 + i)) * L + mirror(base[1] - 1 + j)) * 3];
            for (int k = 0; k < 3; ++k)
                sum[k] += cell[k] * w;
            weights += w;
        }
    if (weights != 0)
        for (float &s : sum)
            s /= weights;
    return sum;
}

inline V3 filmExpose(const Picture &src, const FilmUniforms &f, const std::vector<float4> &g,
                     const std::vector<float> &lut, int x, int y)
{
    const V3 c = polarize(src, x, y, src.at(x, y), f.scale.y, f.scale.x, f.scale.z);
    const float X = c[0] * f.rgbToXYZ0.x + c[1] * f.rgbToXYZ1.x + c[2] * f.rgbToXYZ2.x;
    const float Y = c[0] * f.rgbToXYZ0.y + c[1] * f.rgbToXYZ1.y + c[2] * f.rgbToXYZ2.y;
    const float Z = c[0] * f.rgbToXYZ0.z + c[1] * f.rgbToXYZ1.z + c[2] * f.rgbToXYZ2.z;
    const float b = X + Y + Z;
    if (!std::isfinite(b) || b <= 0)
        return {0, 0, 0};
    float sx = X / std::max(b, 1e-10f), sy = Y / std::max(b, 1e-10f);
    // Pulls a chromaticity outside the triangle x >= 0, y >= 0, x + y <= 1 straight towards the
    // white point until it meets the nearest side in its way. t starts at 1, so points inside do
    // not move.
    if (f.counts.y != 0) {
        const float wx = f.rgbToXYZ0.x + f.rgbToXYZ1.x + f.rgbToXYZ2.x;
        const float wy = f.rgbToXYZ0.y + f.rgbToXYZ1.y + f.rgbToXYZ2.y;
        const float wz = f.rgbToXYZ0.z + f.rgbToXYZ1.z + f.rgbToXYZ2.z;
        const float whiteX = wx / (wx + wy + wz), whiteY = wy / (wx + wy + wz);
        const float dx = sx - whiteX, dy = sy - whiteY;
        float t = 1;
        if (dx + dy > 0)
            t = std::min(t, (1 - whiteX - whiteY) / (dx + dy));
        if (dx < 0)
            t = std::min(t, -whiteX / dx);
        if (dy < 0)
            t = std::min(t, -whiteY / dy);
        sx = whiteX + dx * std::max(t, 0.0f);
        sy = whiteY + dy * std::max(t, 0.0f);
    }
    // Spreads the triangle over the unit square that the table covers. x = y = 1/3 gives u = 0.44
    // and v = 0.5.
    const float u = std::clamp((1 - sx) * (1 - sx), 0.0f, 1.0f);
    const float v = std::clamp(sy / std::max(1 - sx, 1e-10f), 0.0f, 1.0f);
    V3 raw = sampleTcLut(lut, f.counts.x, u, v);
    const float gain = f.counts.z > 0 ? std::exp2(gradientEV(g, f.counts.z, x + 0.5f, y + 0.5f)) : 1.0f;
    // The lookup saw only the chromaticity, so the sum b brings the amount of light back in.
    for (float &r : raw)
        r *= b * f.scale.x * gain;
    return raw;
}

} // namespace exposeref
