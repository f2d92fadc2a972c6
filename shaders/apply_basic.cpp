// C++ body of apply_basic.comp: the print's tone controls, in place, each
// step only when its gate field is non-zero.
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

#include <vector>

namespace compute::kernels {

namespace {

using pixel::mixf;
using pixel::sstep;

float luma709(const float *c)
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// One quadratic Bezier segment (p0, p1, p2), solved for its x.
struct Segment {
    float p0x, p0y, p1x, p1y, p2x, p2y;
    float A, B, BB;
    Segment(float x0, float y0, float x1, float y1, float x2, float y2)
        : p0x(x0), p0y(y0), p1x(x1), p1y(y1), p2x(x2), p2y(y2), A(x0 - 2.0f * x1 + x2), B(2.0f * (x1 - x0)),
          BB(B * B)
    {
    }
    float at(float v) const
    {
        const float C = p0x - v;
        const float t =
            pixel::clamp01(-2.0f * C / std::max(B + std::sqrt(std::max(BB - 4.0f * A * C, 0.0f)), 0.000001f));
        return (1.0f - t) * (1.0f - t) * p0y + 2.0f * (1.0f - t) * t * p1y + t * t * p2y;
    }
};

// Two quadratic Bezier segments through toe and shoulder; both are taken and
// one kept, so a row's loop runs as vectors.
struct Lightness {
    float mx;
    Segment low, high;
    static Lightness of(float br)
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
        return {mx, Segment(0.0f, 0.0f, tx, ty, mx, my), Segment(mx, my, sx, sy, 1.0f, 1.0f)};
    }
};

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

// One row of the tone controls. Each step runs over the whole row, so the
// powers and exponentials it needs are taken a row at a time (vectorised);
// the rest stays per pixel. `row` is RGBA; the steps touch only RGB.
class ToneRow {
public:
    ToneRow(float *row, int width, const Basic &k)
        : rgba(row), width(width), k(k), a(pixel::scratch(1, std::size_t(width))),
          b(pixel::scratch(2, std::size_t(width))), c(pixel::scratch(3, std::size_t(width)))
    {
    }

    void run()
    {
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < 3; ++i)
                at(x)[i] = pixel::positive(at(x)[i]);
        if (k.d.x != 0.0f)
            wideExposure();
        if (k.c.x != 0.0f)
            deepness();
        if (k.a.x != 0.0f)
            contrast();
        if (k.a.y != 0.0f)
            lightnessStep();
        if (k.a.z != 0.0f)
            highlights();
        if (k.d.y != 0.0f)
            deepenHighlights();
        if (k.a.w != 0.0f)
            shadows();
        if (k.b.x != 0.0f)
            whites();
        if (k.b.z != 0.0f)
            blacks();
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < 3; ++i)
                at(x)[i] = pixel::positive(at(x)[i]);
    }

private:
    float *rgba;
    int width;
    const Basic &k;
    float *a, *b, *c; // per-pixel values of a step

    float *at(int x) const { return rgba + 4 * x; }
    void scaleBy(int x, float f) const
    {
        float *p = at(x);
        p[0] *= f;
        p[1] *= f;
        p[2] *= f;
    }
    // out = the seen value of every pixel, luma^(1/2.2) clamped to 0..1.
    void seenInto(float *out) const
    {
        for (int x = 0; x < width; ++x)
            out[x] = pixel::clamp01(luma709(at(x)));
        rows::power(out, std::size_t(width), 1.0f / 2.2f);
    }
    // Scales each pixel by 2^stops[x].
    void scaleByStops(float *stops) const
    {
        rows::exp2(stops, std::size_t(width));
        for (int x = 0; x < width; ++x)
            scaleBy(x, stops[x]);
    }

    // A power curve on the outer channels keeps the hue.
    void wideExposure()
    {
        const float target = std::clamp(0.46f * std::exp2(k.d.x / 2.2f), 0.06f, 0.9f);
        const float gam = std::log(target) / -0.77652878f;
        for (int x = 0; x < width; ++x) {
            const float *p = at(x);
            a[x] = pixel::clamp01(std::max(p[0], std::max(p[1], p[2])));
            b[x] = pixel::clamp01(std::min(p[0], std::min(p[1], p[2])));
        }
        rows::power(a, std::size_t(width), gam);
        rows::power(b, std::size_t(width), gam);
        for (int x = 0; x < width; ++x) {
            float *p = at(x);
            const float hi = std::max(p[0], std::max(p[1], p[2]));
            const float lo = std::min(p[0], std::min(p[1], p[2]));
            const float hi2 = hi > 1.0f ? hi : a[x];
            const float lo2 = b[x];
            if (hi - lo > 0.0000001f) {
                for (int i = 0; i < 3; ++i)
                    p[i] = std::max(lo2 + (p[i] - lo) * (hi2 - lo2) / (hi - lo), 0.0f);
            } else {
                p[0] = p[1] = p[2] = hi2;
            }
        }
    }

    void deepness()
    {
        for (int x = 0; x < width; ++x) {
            const float *p = at(x);
            const float Yb = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            if (Yb > 0.000001f)
                scaleBy(x, std::max(baseCurve(Yb, k.c.x, 0.75f), 0.0f) / Yb);
        }
    }

    // Contrast about the seen middle grey 0.46.
    void contrast()
    {
        const float gm = std::exp2(0.7f * k.a.x);
        seenInto(a);
        for (int x = 0; x < width; ++x)
            b[x] = a[x] < 0.46f ? a[x] / 0.46f : std::max(1.0f - a[x], 0.0f) / 0.54f;
        rows::power(b, std::size_t(width), gm);
        for (int x = 0; x < width; ++x) {
            const float s = a[x];
            const float s2 = s < 0.46f ? 0.46f * b[x] : 1.0f - 0.54f * b[x];
            c[x] = s > 0.00001f ? s2 / s : 1.0f;
        }
        rows::power(c, std::size_t(width), 2.2f);
        for (int x = 0; x < width; ++x) // a select (times 1 is exact), so the loop runs as vectors
            scaleBy(x, a[x] > 0.00001f ? c[x] : 1.0f);
    }

    // Lightness on the sRGB-encoded channels.
    void lightnessStep()
    {
        const std::size_t floats = std::size_t(width) * 4;
        for (std::size_t i = 0; i < floats; ++i)
            rgba[i] = pixel::clamp01(rgba[i]); // alpha too: restored by the caller
        rows::srgbEncode(rgba, floats);
        const Lightness curve = Lightness::of(k.a.y);
        for (std::size_t i = 0; i < floats; ++i) {
            const float v = rgba[i];
            const float hi = curve.high.at(v), lo = curve.low.at(v);
            rgba[i] = v > curve.mx ? hi : lo;
        }
        rows::srgbDecode(rgba, floats);
    }

    void highlights()
    {
        const float kk = pixel::clamp01(k.c.y);
        const float hr = (k.c.z - 0.5f) * 0.5f;
        const float e0 = mixf(0.3f, 0.12f, kk) - hr, e1 = mixf(0.8f, 0.92f, kk) - 0.5f * hr;
        const float stops = k.a.z * 0.72f * (1.0f + 1.3f * kk) * (1.0f + pixel::clamp01(k.d.z));
        seenInto(a);
        for (int x = 0; x < width; ++x)
            a[x] = stops * sstep(e0, e1, a[x]);
        scaleByStops(a);
    }

    void deepenHighlights()
    {
        const float kk = k.d.y > 0.0f ? k.d.y * 7.5f : k.d.y * 7.0f;
        for (int x = 0; x < width; ++x) {
            b[x] = std::max(luma709(at(x)), 0.0f); // Yh
            a[x] = pixel::clamp01(b[x]);
        }
        rows::power(a, std::size_t(width), 1.0f / 2.2f); // ph
        for (int x = 0; x < width; ++x) {
            const float ph = a[x];
            const float t = (ph - 0.4f) / 0.6f;
            const float t1 = t + kk * t * t * (1.0f - t) * (1.0f - t) * (2.0f * t - 1.0f);
            const float p1 = 0.4f + 0.6f * pixel::clamp01(t1);
            c[x] = ph > 0.4f && ph < 1.0f && b[x] > 0.000001f ? p1 / ph : 1.0f;
        }
        rows::power(c, std::size_t(width), 2.2f);
        for (int x = 0; x < width; ++x)
            scaleBy(x, a[x] > 0.4f && a[x] < 1.0f && b[x] > 0.000001f ? c[x] : 1.0f);
    }

    void shadows()
    {
        const float sr = (k.c.w - 0.5f) * 0.6f;
        seenInto(a);
        for (int x = 0; x < width; ++x)
            a[x] = k.a.w * (1.0f - sstep(0.1f + 0.3f * sr, 0.55f + sr, a[x])) * sstep(0.0f, 0.05f, a[x]);
        scaleByStops(a);
    }

    void whites()
    {
        const float t = 2.0f * pixel::clamp01(k.b.y);
        const float lo = t <= 1.0f ? mixf(0.7f, 0.3f, t) : mixf(0.3f, 0.02f, t - 1.0f);
        const float hi = t <= 1.0f ? mixf(1.0f, 0.95f, t) : mixf(0.95f, 0.75f, t - 1.0f);
        const float steepest = 1.5f / (hi - lo);
        const float stops = std::min(1.4f, 0.8f / (0.315f * steepest * 0.5f * (lo + hi)));
        seenInto(a);
        for (int x = 0; x < width; ++x)
            a[x] = k.b.x * stops * sstep(lo, hi, a[x]);
        scaleByStops(a);
    }

    void blacks()
    {
        const float reach = 2.0f * pixel::clamp01(k.b.w);
        seenInto(a); // of the colour before it moves
        for (int x = 0; x < width; ++x) {
            float *p = at(x);
            float moved[3];
            if (k.b.z < 0.0f) {
                const float bp = -k.b.z * 0.015f;
                for (int i = 0; i < 3; ++i)
                    moved[i] = std::max(p[i] - bp, 0.0f) / (1.0f - bp);
            } else {
                const float lift = k.b.z * 0.012f;
                for (int i = 0; i < 3; ++i)
                    moved[i] = p[i] * (1.0f - lift) + lift;
            }
            if (reach < 1.0f) {
                const float t = 1.0f - sstep(mixf(0.05f, 1.0f, reach), mixf(0.25f, 1.6f, reach), a[x]);
                for (int i = 0; i < 3; ++i)
                    moved[i] = mixf(p[i], moved[i], t);
            }
            std::copy(moved, moved + 3, p);
        }
        if (reach > 1.0f) {
            const float e0 = mixf(0.35f, 0.5f, reach - 1.0f), e1 = mixf(0.95f, 1.0f, reach - 1.0f);
            for (int x = 0; x < width; ++x)
                a[x] = k.b.z * 0.8f * (reach - 1.0f) * (1.0f - sstep(e0, e1, a[x]));
            scaleByStops(a);
        }
    }
};

} // namespace

HALVEX_ROW_LOOP void apply_basic(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const Basic &block = d.uniform<Basic>(1);
    const int width = std::min(d.size.width(), print.width);
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    // Scratch slots 1 to 3 hold the steps' per-pixel values; alpha waits in a
    // buffer of its own.
    thread_local std::vector<float> alpha;
    alpha.resize(std::size_t(width));
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(x)] = row[4 * x + 3];
        ToneRow(row, width, block).run();
        for (int x = 0; x < width; ++x)
            row[4 * x + 3] = alpha[std::size_t(x)];
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
