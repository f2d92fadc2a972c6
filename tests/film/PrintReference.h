/*
 * Turns the three densities of one film pixel into RGB. printPixel first finds a log exposure per
 * channel, either from the densities themselves (scan) or by summing the light 81 spectral samples
 * let through. The tone table turns that into new densities, whose spectrum is summed to XYZ and
 * taken to RGB by a matrix; compressGamut runs last, if flagged. Everything is read from one
 * Inputs and nothing is kept between calls, so pixels can be computed in any order.
 */
#pragma once
// CPU reference of the print and scan kernel, written from its definition in
// plain C++ (single precision, like the kernel).

#include "film/FilmSetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace printref {

using V3 = std::array<float, 3>;

// Channel c of texel x,y lies at (y * width + x) * channels + c. At most 4 channels fit the result
// of sample, and both sides must be at least 1 for its clamps to be valid.
struct Map {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<float> values; // channels per texel
    // Bilinear sampling with clamped edges, like a linear sampler whose
    // weights carry 8 bits below the texel (the device's sub-texel precision).
    std::array<float, 4> sample(float u, float v) const
    {
        // Texel centres lie at half steps: with width 4, u = 0.375 gives x = 1, texel 1 alone,
        // while u = 0 gives -0.5, where both neighbours clamp to texel 0.
        const float x = u * width - 0.5f, y = v * height - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = std::round((x - x0) * 256) / 256, fy = std::round((y - y0) * 256) / 256;
        auto at = [&](int xi, int yi, int c) {
            xi = std::clamp(xi, 0, width - 1);
            yi = std::clamp(yi, 0, height - 1);
            return values[(std::size_t(yi) * width + xi) * channels + c];
        };
        std::array<float, 4> out{};
        for (int c = 0; c < channels; ++c) {
            const float top = at(x0, y0, c) + (at(x0 + 1, y0, c) - at(x0, y0, c)) * fx;
            const float bottom = at(x0, y0 + 1, c) + (at(x0 + 1, y0 + 1, c) - at(x0, y0 + 1, c)) * fx;
            out[std::size_t(c)] = top + (bottom - top) * fy;
        }
        return out;
    }
};

// The matrix is passed as its three columns; w is ignored, which lets slideDyes keep an offset
// there.
inline V3 columns(const float4 &a, const float4 &b, const float4 &c, const V3 &v)
{
    return {a.x * v[0] + b.x * v[1] + c.x * v[2], a.y * v[0] + b.y * v[1] + c.y * v[2],
            a.z * v[0] + b.z * v[1] + c.z * v[2]};
}

// std::pow gives NaN for a negative base with a fractional exponent, so the root is taken of the
// magnitude.
inline float cbrtSigned(float v)
{
    return v < 0 ? -std::pow(-v, 1.0f / 3) : std::pow(v, 1.0f / 3);
}

inline V3 oklabToLms(float L, float a, float b)
{
    const float l = L + 0.3963377774f * a + 0.2158037573f * b;
    const float m = L - 0.1055613458f * a - 0.0638541728f * b;
    const float s = L - 0.0894841775f * a - 1.2914855480f * b;
    return {l * l * l, m * m * m, s * s * s};
}

// Holds hue and lightness (capped at 1) and reduces only chroma, measured against the largest
// chroma that still fits in RGB.
inline V3 compressGamut(const PrintUniforms &u, const V3 &rgb)
{
    const V3 lms = columns(u.gamutRGBToLMS0, u.gamutRGBToLMS1, u.gamutRGBToLMS2, rgb);
    const V3 r{cbrtSigned(lms[0]), cbrtSigned(lms[1]), cbrtSigned(lms[2])};
    const float L = 0.2104542553f * r[0] + 0.7936177850f * r[1] - 0.0040720468f * r[2];
    const float a = 1.9779984951f * r[0] - 2.4285922050f * r[1] + 0.4505937099f * r[2];
    const float b = 0.0259040371f * r[0] + 0.7827717662f * r[1] - 0.8086757660f * r[2];
    if (L <= 0)
        return {0, 0, 0};
    const float C = std::sqrt(a * a + b * b);
    // Almost grey: dividing by C would give no usable hue, so the channels are just clipped.
    if (C <= 0.0000001f)
        return {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
                std::clamp(rgb[2], 0.0f, 1.0f)};
    const float ha = a / C, hb = b / C, Lb = std::min(L, 1.0f);
    auto toRgb = [&](float chroma) {
        return columns(u.gamutLMSToRGB0, u.gamutLMSToRGB1, u.gamutLMSToRGB2,
                       oklabToLms(Lb, ha * chroma, hb * chroma));
    };
    // Bisection: lo only moves to a chroma that fits, and 20 halvings narrow 0..1 to about a
    // millionth. The small slack keeps rounding at black or white from counting as outside.
    float lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const float mid = 0.5f * (lo + hi);
        const V3 t = toRgb(mid);
        bool inside = true;
        for (float v : t)
            inside = inside && v >= -0.000001f && v <= 1 + 1.0f / 1048576;
        (inside ? lo : hi) = mid;
    }
    const float cMax = lo;
    const float d = C / std::max(cMax, 1e-9f);
    float dc = d;
    const float threshold = u.gamut.x, limit = u.gamut.y, power = u.gamut.z;
    // The curve leaves d alone up to threshold, then bends it towards limit. With threshold 0.8,
    // limit 1, power 1 and d = 1.2, n is 2 and dc = 0.8 + 0.2 * 2 / 3 = 0.933. A limit not above
    // threshold turns it off, which also avoids dividing by zero.
    if (!(d <= threshold || limit <= threshold)) {
        const float s = limit - threshold, n = (d - threshold) / s;
        dc = threshold + s * n / std::pow(1 + std::pow(n, power), 1 / power);
    }
    // Returning the input avoids round-trip errors; with L above 1 the colour must still be
    // rebuilt at the capped lightness.
    if (dc >= d && L <= 1)
        return rgb;
    return toRgb(dc * cMax);
}

struct Inputs {
    PrintUniforms u;
    Shape shape;
    // Two halves of 729, for film and print: 3 x 81 densities per channel, 81 base densities, 81
    // entries whose zero skips the sample, 81 light weights, 3 x 81 response weights.
    std::vector<float> tables;  // 1458
    std::vector<float> toneLut; // columns x rows x 4
    int lutRows = 0;
    // Needs at least flags2.x entries when that count is above 1.
    std::vector<float> toneShift;
    Map dodgeBurn; // 4 channels, or empty
    Map dust;      // 1 channel, or empty
};

inline V3 printPixel(const Inputs &in, const V3 &cmy, int x, int y, int outWidth, int outHeight)
{
    const PrintUniforms &u = in.u;
    const std::vector<float> &t = in.tables;
    std::array<float, 4> db{0, 0, 0, 0};
    float dustT = 1;
    if (u.flags.y != 0 || u.flags2.y != 0) {
        const float ox = x + 0.5f, oy = y + 0.5f;
        float uvx = ox / outWidth, uvy = oy / outHeight;
        // The pixel centre goes through a 2 x 2 matrix and an offset, then is divided by the size
        // to give map coordinates.
        if (in.shape.shaped.x != 0 || in.shape.shaped.y != 0) {
            const Shape &s = in.shape;
            uvx = (s.columns.x * ox + s.columns.z * oy + s.offsetSize.x) / s.offsetSize.z;
            uvy = (s.columns.y * ox + s.columns.w * oy + s.offsetSize.y) / s.offsetSize.w;
        }
        if (u.flags.y != 0)
            db = in.dodgeBurn.sample(uvx, uvy);
        if (u.flags2.y != 0)
            dustT = in.dust.sample(uvx, uvy)[0];
    }
    const bool scan = u.flags.w != 0;
    V3 toneInput;
    if (scan) {
        // One stop is log10(2) = 0.30103, so an exposure of 2 adds 0.30103 to each channel.
        const float stops = std::log2(std::max(u.exposure.x, 0.000001f)) + db[0];
        for (int c = 0; c < 3; ++c)
            toneInput[std::size_t(c)] = cmy[std::size_t(c)] + stops * 0.30103f;
    } else {
        V3 raw{0, 0, 0};
        for (int l = 0; l < 81; ++l) {
            if (t[std::size_t(324 + l)] == 0)
                continue;
            const float density = cmy[0] * t[std::size_t(3 * l)] + cmy[1] * t[std::size_t(3 * l + 1)] +
                                  cmy[2] * t[std::size_t(3 * l + 2)] + t[std::size_t(243 + l)];
            const float light = std::pow(10.0f, -density) * t[std::size_t(405 + l)];
            for (int k = 0; k < 3; ++k)
                raw[std::size_t(k)] += light * t[std::size_t(486 + 3 * l + k)];
        }
        const float factor[3] = {u.exposureFactorMidgray.x, u.exposureFactorMidgray.y,
                                 u.exposureFactorMidgray.z};
        const float preflash[3] = {u.preflashRaw.x, u.preflashRaw.y, u.preflashRaw.z};
        for (int k = 0; k < 3; ++k) {
            float r = raw[std::size_t(k)] * factor[k];
            // Added before the exposure multiplication, so exposure and dodging scale it too; a
            // db[2] of 1 removes it.
            r += preflash[k] * (1 - std::clamp(db[2], 0.0f, 1.0f));
            r *= u.exposure.x * std::exp2(db[0]);
            if (u.flags2.y != 0)
                r *= dustT;
            // The small addend keeps the log finite: no light gives -10.
            toneInput[std::size_t(k)] = std::log10(std::max(r, 0.0f) + 1e-10f);
        }
    }
    const int rows = in.lutRows, columnsCount = u.flags.x;
    // Grade picks a row: with grades 0..2, 5 rows and db[1] = 0.5, the position is 0.25 * 4 = row
    // 1.
    const float gradePos =
        std::clamp((db[1] - u.grades.x) / std::max(u.grades.y - u.grades.x, 0.000001f), 0.0f, 1.0f) *
        (rows - 1);
    const int y0 = int(std::floor(gradePos)), y1 = std::min(y0 + 1, rows - 1);
    const float fy = gradePos - y0;
    auto lut = [&](int cx, int cy, int c) {
        return in.toneLut[(std::size_t(cy) * columnsCount + cx) * 4 + c];
    };
    V3 d;
    for (int c = 0; c < 3; ++c) {
        // exposure.z is the log exposure of column 0 and exposure.w the step: from -3 in steps of
        // 0.01, an input of -2.5 lands on column 50.
        const float pos = std::clamp((toneInput[std::size_t(c)] - u.exposure.z) / u.exposure.w, 0.0f,
                                     float(columnsCount - 1));
        const int x0 = int(std::floor(pos)), x1 = std::min(x0 + 1, columnsCount - 1);
        const float fx = pos - x0;
        const float top = lut(x0, y0, c) + (lut(x1, y0, c) - lut(x0, y0, c)) * fx;
        const float bottom = lut(x0, y1, c) + (lut(x1, y1, c) - lut(x0, y1, c)) * fx;
        d[std::size_t(c)] = top + (bottom - top) * fy;
    }
    const int n = u.flags2.x;
    if (n > 1) {
        const float mean = (d[0] + d[1] + d[2]) / 3;
        const float pos = std::clamp(mean / u.grades.w, 0.0f, 1.0f) * (n - 1);
        // Stopping at n - 2 keeps i0 + 1 in the table; at the very end the weight becomes 1
        // instead.
        const int i0 = std::min(int(std::floor(pos)), n - 2);
        const float shift = in.toneShift[std::size_t(i0)] +
                            (in.toneShift[std::size_t(i0 + 1)] - in.toneShift[std::size_t(i0)]) * (pos - i0);
        for (float &v : d)
            v = std::max(v + shift, 0.0f);
    }
    if (scan) {
        d[0] *= 1 - u.slide.y;
        d[1] *= 1 - u.slide.z;
        d[2] *= 1 - u.slide.w;
    }
    if (u.flags2.z != 0) {
        V3 m = columns(u.slideDyes0, u.slideDyes1, u.slideDyes2, d);
        m[0] += u.slideDyes0.w;
        m[1] += u.slideDyes1.w;
        m[2] += u.slideDyes2.w;
        for (int c = 0; c < 3; ++c)
            d[std::size_t(c)] = std::max(m[std::size_t(c)], 0.0f);
    }
    V3 XYZ{0, 0, 0};
    for (int l = 0; l < 81; ++l) {
        if (t[std::size_t(1053 + l)] == 0)
            continue;
        const float density = d[0] * t[std::size_t(729 + 3 * l)] + d[1] * t[std::size_t(729 + 3 * l + 1)] +
                              d[2] * t[std::size_t(729 + 3 * l + 2)] + t[std::size_t(972 + l)];
        // slide.x is added to every sample's transmission and so limits the darkest tone: at
        // density 3, adding 0.001 doubles the light.
        const float seen = (std::pow(10.0f, -density) + u.slide.x) * t[std::size_t(1134 + l)];
        for (int k = 0; k < 3; ++k)
            XYZ[std::size_t(k)] += seen * t[std::size_t(1215 + 3 * l + k)];
    }
    for (float &v : XYZ)
        v /= u.exposure.y;
    // The print route has already applied dust to the exposure, so only a scan darkens here.
    if (scan && u.flags2.y != 0)
        for (float &v : XYZ)
            v *= dustT;
    // Added after the division and the dust, so neither scales this share of the illuminant.
    if (u.grades.z > 0) {
        XYZ[0] += u.illuminantXYZ.x * u.grades.z;
        XYZ[1] += u.illuminantXYZ.y * u.grades.z;
        XYZ[2] += u.illuminantXYZ.z * u.grades.z;
    }
    const V3 rgb = columns(u.xyzToRGB0, u.xyzToRGB1, u.xyzToRGB2, XYZ);
    return u.flags.z != 0 ? compressGamut(u, rgb) : rgb;
}

} // namespace printref
