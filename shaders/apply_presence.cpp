// C++ body of apply_presence.comp: vibrance and saturation in Oklab, kept
// inside the output gamut, in place.
//
// The gamut search (sixteen halvings per pixel) makes this the heaviest
// per-pixel pass: whole vectors of pixels go through it at once, compiled for
// each instruction set Highway knows; the scalar form serves a row's last
// pixels and states what each step does.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/apply_presence.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#ifndef HALVEX_APPLY_PRESENCE_ONCE
#define HALVEX_APPLY_PRESENCE_ONCE
namespace compute::kernels::presence {

struct Oklab {
    float to[3][3];   // working RGB to LMS, [row][column]
    float back[3][3]; // LMS to working RGB

    explicit Oklab(const PresenceBlock &p)
    {
        const float4 *toColumns[3] = {&p.rgbToLMS0, &p.rgbToLMS1, &p.rgbToLMS2};
        const float4 *backColumns[3] = {&p.lmsToRGB0, &p.lmsToRGB1, &p.lmsToRGB2};
        for (int c = 0; c < 3; ++c) {
            to[0][c] = toColumns[c]->x, to[1][c] = toColumns[c]->y, to[2][c] = toColumns[c]->z;
            back[0][c] = backColumns[c]->x, back[1][c] = backColumns[c]->y, back[2][c] = backColumns[c]->z;
        }
    }

    static float cbrtSigned(float x)
    {
        const float r = std::pow(std::abs(x), 1.0f / 3.0f);
        return x < 0.0f ? -r : (x > 0.0f ? r : 0.0f);
    }

    void lab(const float *rgb, float *out) const
    {
        float q[3];
        for (int i = 0; i < 3; ++i)
            q[i] = cbrtSigned(to[i][0] * rgb[0] + to[i][1] * rgb[1] + to[i][2] * rgb[2]);
        out[0] = 0.2104542553f * q[0] + 0.7936177850f * q[1] - 0.0040720468f * q[2];
        out[1] = 1.9779984951f * q[0] - 2.4285922050f * q[1] + 0.4505937099f * q[2];
        out[2] = 0.0259040371f * q[0] + 0.7827717662f * q[1] - 0.8086757660f * q[2];
    }

    void rgb(float L, float a, float b, float *out) const
    {
        const float q0 = L + 0.3963377774f * a + 0.2158037573f * b;
        const float q1 = L - 0.1055613458f * a - 0.0638541728f * b;
        const float q2 = L - 0.0894841775f * a - 1.2914855480f * b;
        const float l = q0 * q0 * q0, m = q1 * q1 * q1, s = q2 * q2 * q2;
        for (int i = 0; i < 3; ++i)
            out[i] = back[i][0] * l + back[i][1] * m + back[i][2] * s;
    }

    bool inside(float L, float ha, float hb, float chroma, float top) const
    {
        float c[3];
        rgb(L, ha * chroma, hb * chroma, c);
        for (float v : c)
            if (!(v >= -0.000001f && v <= top + 0.000001f))
                return false;
        return true;
    }
};

float ease(float x, float knee)
{
    return x <= knee ? x : knee + (1.0f - knee) * std::tanh((x - knee) / (1.0f - knee));
}

// Writes the new colour into p; leaves p as it is where the kernel leaves
// the pixel untouched (no lightness or no chroma).
void present(float *p, const Oklab &space, float vibrance, float saturation)
{
    const float rgb[3] = {pixel::positive(p[0]), pixel::positive(p[1]), pixel::positive(p[2])};
    float lab[3];
    space.lab(rgb, lab);
    const float L = lab[0];
    const float chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    if (L <= 0.00001f || chroma <= 0.000001f)
        return;
    const float ha = lab[1] / chroma, hb = lab[2] / chroma;
    const float top = std::max(1.0f, std::max(rgb[0], std::max(rgb[1], rgb[2])));

    // The gamut's chroma limit at this lightness and hue.
    float lo = 0.0f, hi = 0.6f;
    for (int i = 0; i < 16; ++i) {
        const float mid = 0.5f * (lo + hi);
        if (space.inside(L, ha, hb, mid, top))
            lo = mid;
        else
            hi = mid;
    }
    const float cMax = std::max(lo, chroma);
    const float r = chroma / cMax;

    float factor;
    if (vibrance > 0.0f) {
        const float angle = std::atan2(lab[2], lab[1]) * (180.0f / 3.14159265358979f);
        const float skin = 1.0f - pixel::sstep(18.0f, 40.0f, std::abs(angle - 55.0f));
        factor = 1.0f + vibrance * 1.4f * (1.0f - r) * (1.0f - r) * (1.0f - 0.6f * skin);
    } else {
        factor = std::max(1.0f + vibrance * (0.35f + 0.65f * r), 0.0f);
    }
    factor *= std::max(1.0f + saturation, 0.0f);

    const float wanted = chroma * factor;
    const float c = wanted > chroma ? std::max(ease(wanted / cMax, 0.8f) * cMax, chroma) : wanted;
    float out[3];
    space.rgb(L, ha * c, hb * c, out);
    for (int i = 0; i < 3; ++i)
        p[i] = pixel::positive(out[i]);
}

} // namespace compute::kernels::presence
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// present() on whole vectors of pixels; pixels [0, pixels - pixels % lanes).
// Returns how many pixels it did.
HWY_ATTR std::size_t PresentRow(float *row, std::size_t pixels, const presence::Oklab &space, float vibrance,
                                float saturation)
{
    using V = hn::Vec<hn::ScalableTag<float>>;
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    auto mat = [&](const float m[3][3], int i, V x, V y, V z) {
        return hn::MulAdd(hn::Set(d, m[i][0]), x,
                          hn::MulAdd(hn::Set(d, m[i][1]), y, hn::Mul(hn::Set(d, m[i][2]), z)));
    };
    auto cbrtSigned = [&](V x) {
        const V a = hn::Abs(x);
        const V r = hn::Exp(d, hn::Mul(hn::Log(d, hn::Max(a, hn::Set(d, 1e-30f))), hn::Set(d, 1.0f / 3.0f)));
        return hn::IfThenZeroElse(hn::Eq(x, zero), hn::CopySign(r, x));
    };
    auto lin = [&](float a, V x, float b, V y, float c, V z) {
        return hn::MulAdd(hn::Set(d, a), x, hn::MulAdd(hn::Set(d, b), y, hn::Mul(hn::Set(d, c), z)));
    };
    // Oklab back to working RGB.
    auto rgbOf = [&](V L, V a, V b, V &r, V &g, V &bl) {
        const V q0 = hn::Add(L, lin(0.3963377774f, a, 0.2158037573f, b, 0.0f, zero));
        const V q1 = hn::Sub(L, lin(0.1055613458f, a, 0.0638541728f, b, 0.0f, zero));
        const V q2 = hn::Sub(L, lin(0.0894841775f, a, 1.2914855480f, b, 0.0f, zero));
        const V l = hn::Mul(hn::Mul(q0, q0), q0), m = hn::Mul(hn::Mul(q1, q1), q1),
                s = hn::Mul(hn::Mul(q2, q2), q2);
        r = mat(space.back, 0, l, m, s);
        g = mat(space.back, 1, l, m, s);
        bl = mat(space.back, 2, l, m, s);
    };
    const V low = hn::Set(d, -0.000001f), eps = hn::Set(d, 0.000001f);
    std::size_t i = 0;
    for (; i + n <= pixels; i += n) {
        float *p = row + 4 * i;
        V r0, g0, b0, a0;
        hn::LoadInterleaved4(d, p, r0, g0, b0, a0);
        const V r = hn::Max(r0, zero), g = hn::Max(g0, zero), b = hn::Max(b0, zero);
        const V q0 = cbrtSigned(mat(space.to, 0, r, g, b));
        const V q1 = cbrtSigned(mat(space.to, 1, r, g, b));
        const V q2 = cbrtSigned(mat(space.to, 2, r, g, b));
        const V L = lin(0.2104542553f, q0, 0.7936177850f, q1, -0.0040720468f, q2);
        const V A = lin(1.9779984951f, q0, -2.4285922050f, q1, 0.4505937099f, q2);
        const V B = lin(0.0259040371f, q0, 0.7827717662f, q1, -0.8086757660f, q2);
        const V chroma = hn::Sqrt(hn::MulAdd(A, A, hn::Mul(B, B)));
        const auto active = hn::And(hn::Gt(L, hn::Set(d, 0.00001f)), hn::Gt(chroma, eps));
        if (hn::AllFalse(d, active))
            continue;
        const V safe = hn::Max(chroma, eps);
        const V ha = hn::Div(A, safe), hb = hn::Div(B, safe);
        const V top = hn::Max(one, hn::Max(r, hn::Max(g, b)));
        const V topEps = hn::Add(top, eps);

        // The gamut's chroma limit at this lightness and hue.
        V lo = zero, hi = hn::Set(d, 0.6f);
        for (int k = 0; k < 16; ++k) {
            const V mid = hn::Mul(hn::Set(d, 0.5f), hn::Add(lo, hi));
            V cr, cg, cb;
            rgbOf(L, hn::Mul(ha, mid), hn::Mul(hb, mid), cr, cg, cb);
            const auto inside =
                hn::And(hn::And(hn::And(hn::Ge(cr, low), hn::Ge(cg, low)), hn::Ge(cb, low)),
                        hn::And(hn::And(hn::Le(cr, topEps), hn::Le(cg, topEps)), hn::Le(cb, topEps)));
            lo = hn::IfThenElse(inside, mid, lo);
            hi = hn::IfThenElse(inside, hi, mid);
        }
        const V cMax = hn::Max(lo, chroma);
        const V ratio = hn::Div(chroma, hn::Max(cMax, eps));

        V factor;
        if (vibrance > 0.0f) {
            // atan2(B, A) in degrees, from atan of the smaller over the larger.
            const V ax = hn::Abs(A), ay = hn::Abs(B);
            const V t = hn::Div(hn::Min(ax, ay), hn::Max(hn::Max(ax, ay), hn::Set(d, 1e-30f)));
            V angle = hn::Atan(d, t);
            angle = hn::IfThenElse(hn::Gt(ay, ax), hn::Sub(hn::Set(d, 1.57079632679f), angle), angle);
            angle = hn::IfThenElse(hn::Lt(A, zero), hn::Sub(hn::Set(d, 3.14159265359f), angle), angle);
            angle = hn::Mul(hn::CopySign(angle, B), hn::Set(d, 180.0f / 3.14159265358979f));
            const V e = hn::Div(hn::Sub(hn::Abs(hn::Sub(angle, hn::Set(d, 55.0f))), hn::Set(d, 18.0f)),
                                hn::Set(d, 22.0f));
            const V st = hn::Min(hn::Max(e, zero), one);
            const V skin =
                hn::Sub(one, hn::Mul(hn::Mul(st, st), hn::NegMulAdd(hn::Set(d, 2.0f), st, hn::Set(d, 3.0f))));
            const V fade = hn::Sub(one, ratio);
            factor = hn::MulAdd(hn::Mul(hn::Set(d, vibrance * 1.4f), hn::Mul(fade, fade)),
                                hn::NegMulAdd(hn::Set(d, 0.6f), skin, one), one);
        } else {
            factor = hn::Max(hn::MulAdd(hn::Set(d, vibrance),
                                        hn::MulAdd(hn::Set(d, 0.65f), ratio, hn::Set(d, 0.35f)), one),
                             zero);
        }
        factor = hn::Mul(factor, hn::Set(d, std::max(1.0f + saturation, 0.0f)));

        const V wanted = hn::Mul(chroma, factor);
        // ease(x, 0.8): x up to the knee, then a tanh shoulder.
        const V x = hn::Div(wanted, hn::Max(cMax, eps));
        const V knee = hn::Set(d, 0.8f);
        const V shoulder =
            hn::MulAdd(hn::Set(d, 0.2f), hn::Tanh(d, hn::Mul(hn::Sub(x, knee), hn::Set(d, 5.0f))), knee);
        const V eased = hn::IfThenElse(hn::Le(x, knee), x, shoulder);
        const V c = hn::IfThenElse(hn::Gt(wanted, chroma), hn::Max(hn::Mul(eased, cMax), chroma), wanted);
        V outR, outG, outB;
        rgbOf(L, hn::Mul(ha, c), hn::Mul(hb, c), outR, outG, outB);
        // Pixels without lightness or chroma stay as they were.
        const V nr = hn::IfThenElse(active, hn::Max(outR, zero), r0);
        const V ng = hn::IfThenElse(active, hn::Max(outG, zero), g0);
        const V nb = hn::IfThenElse(active, hn::Max(outB, zero), b0);
        hn::StoreInterleaved4(nr, ng, nb, a0, d, p);
    }
    return i;
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(PresentRow);

void apply_presence(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const PresenceBlock &block = d.uniform<PresenceBlock>(1);
    const presence::Oklab space(block);
    const float vibrance = block.amounts.x, saturation = block.amounts.y;
    const int width = std::min(d.size.width(), print.width);
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        const std::size_t done =
            HWY_DYNAMIC_DISPATCH(PresentRow)(row, std::size_t(width), space, vibrance, saturation);
        for (int x = int(done); x < width; ++x)
            presence::present(row + 4 * x, space, vibrance, saturation);
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
#endif // HWY_ONCE
