// C++ body of apply_basic.comp: the print's tone controls, in place, each
// step only when its gate field is non-zero.
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

namespace compute::kernels {

namespace {

using pixel::mixf;
using pixel::sstep;

float luma709(const float *c)
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

float seen(const float *c)
{
    return std::pow(pixel::clamp01(luma709(c)), 1.0f / 2.2f);
}

// Two quadratic Bezier segments through toe and shoulder.
float bezierAt(float p0x, float p0y, float p1x, float p1y, float p2x, float p2y, float v)
{
    const float A = p0x - 2.0f * p1x + p2x;
    const float B = 2.0f * (p1x - p0x);
    const float C = p0x - v;
    const float t =
        pixel::clamp01(-2.0f * C / std::max(B + std::sqrt(std::max(B * B - 4.0f * A * C, 0.0f)), 0.000001f));
    return (1.0f - t) * (1.0f - t) * p0y + 2.0f * (1.0f - t) * t * p1y + t * t * p2y;
}

float lightness(float v, float br)
{
    float tx, ty, sx, sy;
    if (br > 0.0f) {
        tx = 0.1f, ty = 0.1f + br / 150.0f;
        sx = 0.7f, sy = std::min(1.0f, 0.7f + br / 300.0f);
    } else {
        tx = std::max(0.0f, 0.1f - br / 150.0f), ty = 0.1f;
        sx = 0.7f - br / 300.0f, sy = 0.7f;
    }
    const float mx = (tx + sx) * 0.5f, my = (ty + sy) * 0.5f;
    if (v > mx)
        return bezierAt(mx, my, sx, sy, 1.0f, 1.0f, v);
    return bezierAt(0.0f, 0.0f, tx, ty, mx, my, v);
}

float baseL(float x, float m1, float m2)
{
    if (x <= 0.0f)
        return 0.0f;
    const float k = std::sqrt((m1 - 1.0f) * (m1 - m2) * 0.5f) / (1.0f - m2);
    const float l = (m1 - m2) / (1.0f - m2) + k;
    return m2 * x + (1.0f - m2) * (2.0f - std::pow(x, k)) * std::pow(x, l);
}

float baseU(float x, float m1, float m2)
{
    return 1.0f - baseL(1.0f - x, m1, m2);
}

float upper(float x, float m, float hr)
{
    if (hr > 1.0f)
        return baseU(x, m, 2.0f * (hr - 1.0f) / m);
    const float x1 = (1.0f - hr) / m;
    const float x2 = x1 + hr;
    if (x >= x2)
        return 1.0f;
    if (x < x1)
        return x * m;
    return (1.0f - hr) + hr * baseU((x - x1) / hr, m, 0.0f);
}

float lower(float x, float m, float sr)
{
    return 1.0f - upper(1.0f - x, m, sr);
}

float lower2(float x, float m, float sr)
{
    const float x1 = sr / 1.5f + 0.00001f;
    if (x > x1 || sr < 0.001f)
        return 1.0f - (1.0f - x) * m;
    const float y1 = 1.0f - (1.0f - x1) * m;
    const float q = 1.0f - x / x1;
    return y1 + m * (x - x1) - (1.0f - m) * q * q * q * q;
}

// The deepness curve.
float baseCurve(float x, float b, float sr)
{
    if (b == 0.0f)
        return x;
    if (b < 0.0f) {
        const float m = 0.5f;
        const float slope = 1.0f + b;
        const float y = -b + m * slope;
        if (x > m)
            return y + (x - m) * slope;
        return y * lower2(x / m, slope * m / y, 2.0f - sr);
    }
    const float slope = 1.0f / (1.0f - b);
    const float m = b + 0.25f * (1.0f - b);
    const float y = (m - b) * slope;
    if (x <= m)
        return lower(x / m, slope * m / y, sr) * y;
    return y + (x - m) * slope;
}

void scale(float *c, float k)
{
    c[0] *= k;
    c[1] *= k;
    c[2] *= k;
}

void tone(float *rgb, const Basic &k)
{
    const float4 &a = k.a, &b = k.b, &c = k.c, &d = k.d;
    if (d.x != 0.0f) { // wide exposure: a power curve on the outer channels keeps the hue
        const float target = std::clamp(0.46f * std::exp2(d.x / 2.2f), 0.06f, 0.9f);
        const float gam = std::log(target) / -0.77652878f;
        const float hi = std::max(rgb[0], std::max(rgb[1], rgb[2]));
        const float lo = std::min(rgb[0], std::min(rgb[1], rgb[2]));
        const float hi2 = hi > 1.0f ? hi : std::pow(pixel::clamp01(hi), gam);
        const float lo2 = std::pow(pixel::clamp01(lo), gam);
        if (hi - lo > 0.0000001f) {
            for (int i = 0; i < 3; ++i)
                rgb[i] = std::max(lo2 + (rgb[i] - lo) * (hi2 - lo2) / (hi - lo), 0.0f);
        } else {
            rgb[0] = rgb[1] = rgb[2] = hi2;
        }
    }
    if (c.x != 0.0f) { // deepness
        const float Yb = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
        if (Yb > 0.000001f)
            scale(rgb, std::max(baseCurve(Yb, c.x, 0.75f), 0.0f) / Yb);
    }
    if (a.x != 0.0f) { // contrast about the seen middle grey 0.46
        const float s = seen(rgb);
        if (s > 0.00001f) {
            const float gm = std::exp2(0.7f * a.x);
            const float s2 = s < 0.46f ? 0.46f * std::pow(s / 0.46f, gm)
                                       : 1.0f - 0.54f * std::pow(std::max(1.0f - s, 0.0f) / 0.54f, gm);
            scale(rgb, std::pow(s2 / s, 2.2f));
        }
    }
    if (a.y != 0.0f) { // lightness on the sRGB-encoded channels
        for (int i = 0; i < 3; ++i)
            rgb[i] = pixel::srgbDecode(lightness(pixel::srgbEncode(pixel::clamp01(rgb[i])), a.y));
    }
    if (a.z != 0.0f) { // highlights
        const float kk = pixel::clamp01(c.y);
        const float hr = (c.z - 0.5f) * 0.5f;
        const float w = sstep(mixf(0.3f, 0.12f, kk) - hr, mixf(0.8f, 0.92f, kk) - 0.5f * hr, seen(rgb));
        scale(rgb, std::exp2(a.z * 0.72f * (1.0f + 1.3f * kk) * (1.0f + pixel::clamp01(d.z)) * w));
    }
    if (d.y != 0.0f) { // deepen highlights
        const float Yh = std::max(luma709(rgb), 0.0f);
        const float ph = std::pow(pixel::clamp01(Yh), 1.0f / 2.2f);
        if (ph > 0.4f && ph < 1.0f && Yh > 0.000001f) {
            const float t = (ph - 0.4f) / 0.6f;
            const float kk = d.y > 0.0f ? d.y * 7.5f : d.y * 7.0f;
            const float t1 = t + kk * t * t * (1.0f - t) * (1.0f - t) * (2.0f * t - 1.0f);
            const float p1 = 0.4f + 0.6f * pixel::clamp01(t1);
            scale(rgb, std::pow(p1 / ph, 2.2f));
        }
    }
    if (a.w != 0.0f) { // shadows
        const float s = seen(rgb);
        const float sr = (c.w - 0.5f) * 0.6f;
        scale(rgb, std::exp2(a.w * (1.0f - sstep(0.1f + 0.3f * sr, 0.55f + sr, s)) * sstep(0.0f, 0.05f, s)));
    }
    if (b.x != 0.0f) { // whites
        const float s = seen(rgb);
        const float t = 2.0f * pixel::clamp01(b.y);
        const float lo = t <= 1.0f ? mixf(0.7f, 0.3f, t) : mixf(0.3f, 0.02f, t - 1.0f);
        const float hi = t <= 1.0f ? mixf(1.0f, 0.95f, t) : mixf(0.95f, 0.75f, t - 1.0f);
        const float steepest = 1.5f / (hi - lo);
        const float stops = std::min(1.4f, 0.8f / (0.315f * steepest * 0.5f * (lo + hi)));
        scale(rgb, std::exp2(b.x * stops * sstep(lo, hi, s)));
    }
    if (b.z != 0.0f) { // blacks
        float moved[3];
        if (b.z < 0.0f) {
            const float bp = -b.z * 0.015f;
            for (int i = 0; i < 3; ++i)
                moved[i] = std::max(rgb[i] - bp, 0.0f) / (1.0f - bp);
        } else {
            const float lift = b.z * 0.012f;
            for (int i = 0; i < 3; ++i)
                moved[i] = rgb[i] * (1.0f - lift) + lift;
        }
        const float reach = 2.0f * pixel::clamp01(b.w);
        const float s = seen(rgb);
        if (reach < 1.0f) {
            const float t = 1.0f - sstep(mixf(0.05f, 1.0f, reach), mixf(0.25f, 1.6f, reach), s);
            for (int i = 0; i < 3; ++i)
                moved[i] = mixf(rgb[i], moved[i], t);
        } else if (reach > 1.0f) {
            scale(moved, std::exp2(b.z * 0.8f * (reach - 1.0f) *
                                   (1.0f - sstep(mixf(0.35f, 0.5f, reach - 1.0f),
                                                 mixf(0.95f, 1.0f, reach - 1.0f), s))));
        }
        rgb[0] = moved[0];
        rgb[1] = moved[1];
        rgb[2] = moved[2];
    }
}

} // namespace

HALVEX_ROW_LOOP void apply_basic(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const Basic &block = d.uniform<Basic>(1);
    const int width = std::min(d.size.width(), print.width);
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            for (int c = 0; c < 3; ++c)
                p[c] = pixel::positive(p[c]);
            tone(p, block);
            for (int c = 0; c < 3; ++c)
                p[c] = pixel::positive(p[c]);
        }
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
