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

#include "shaders/cpu/SimdMath-inl.h"

#include "platform/Matrix3.h"
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#ifndef HALVEX_APPLY_PRESENCE_ONCE
#define HALVEX_APPLY_PRESENCE_ONCE
namespace compute::kernels::presence {

struct Oklab {
    Matrix3 to{};   // working RGB to LMS
    Matrix3 back{}; // LMS to working RGB

    explicit Oklab(const PresenceBlock &p)
    {
        const float4 *toColumns[3] = {&p.rgbToLMS0, &p.rgbToLMS1, &p.rgbToLMS2};
        const float4 *backColumns[3] = {&p.lmsToRGB0, &p.lmsToRGB1, &p.lmsToRGB2};
        for (int c = 0; c < 3; ++c) {
            at(to, 0, c) = toColumns[c]->x, at(to, 1, c) = toColumns[c]->y, at(to, 2, c) = toColumns[c]->z;
            at(back, 0, c) = backColumns[c]->x, at(back, 1, c) = backColumns[c]->y,
                        at(back, 2, c) = backColumns[c]->z;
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
            q[i] = cbrtSigned(at(to, i, 0) * rgb[0] + at(to, i, 1) * rgb[1] + at(to, i, 2) * rgb[2]);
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
            out[i] = at(back, i, 0) * l + at(back, i, 1) * m + at(back, i, 2) * s;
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
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// The gamut searches of kPresenceGroup vectors of pixels run side by side:
// each halving waits on the one before, so one search alone would leave the
// vector units idle.
constexpr int kPresenceGroup = 4;

// present() on K vectors of pixels from p on, in place; pixels without
// lightness or chroma stay as they are.
template <int K>
HWY_INLINE void PresentGroup(DF d, float *p, const presence::Oklab &space, float vibrance, float saturation)
{
    const int n = int(hn::Lanes(d));
    const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto mat = [&](const Matrix3 &m, int i, VF x, VF y, VF z) {
        return hn::MulAdd(hn::Set(d, at(m, i, 0)), x,
                          hn::MulAdd(hn::Set(d, at(m, i, 1)), y, hn::Mul(hn::Set(d, at(m, i, 2)), z)));
    };
    const auto lin = [&](float a, VF x, float b, VF y, float c, VF z) {
        return hn::MulAdd(hn::Set(d, a), x, hn::MulAdd(hn::Set(d, b), y, hn::Mul(hn::Set(d, c), z)));
    };
    // Working RGB of the Oklab colour (L, c * hue), where the hue's LMS'
    // steps are (kl, km, ks).
    const auto rgbOf = [&](VF L, VF c, VF kl, VF km, VF ks, VF &r, VF &g, VF &b) {
        const VF q0 = hn::MulAdd(c, kl, L), q1 = hn::MulAdd(c, km, L), q2 = hn::MulAdd(c, ks, L);
        const VF l = hn::Mul(hn::Mul(q0, q0), q0), m = hn::Mul(hn::Mul(q1, q1), q1),
                 s = hn::Mul(hn::Mul(q2, q2), q2);
        r = mat(space.back, 0, l, m, s);
        g = mat(space.back, 1, l, m, s);
        b = mat(space.back, 2, l, m, s);
    };
    const VF low = hn::Set(d, -0.000001f), eps = hn::Set(d, 0.000001f);
    VF r[K], g[K], b[K], a[K], L[K], A[K], B[K], chroma[K], kl[K], km[K], ks[K], topEps[K], lo[K], hi[K];
    bool any = false;
    for (int k = 0; k < K; ++k) {
        hn::LoadInterleaved4(d, p + 4 * k * n, r[k], g[k], b[k], a[k]);
        const VF rp = hn::Max(r[k], zero), gp = hn::Max(g[k], zero), bp = hn::Max(b[k], zero);
        const VF q0 = sm::CbrtSigned(d, mat(space.to, 0, rp, gp, bp));
        const VF q1 = sm::CbrtSigned(d, mat(space.to, 1, rp, gp, bp));
        const VF q2 = sm::CbrtSigned(d, mat(space.to, 2, rp, gp, bp));
        L[k] = lin(0.2104542553f, q0, 0.7936177850f, q1, -0.0040720468f, q2);
        A[k] = lin(1.9779984951f, q0, -2.4285922050f, q1, 0.4505937099f, q2);
        B[k] = lin(0.0259040371f, q0, 0.7827717662f, q1, -0.8086757660f, q2);
        chroma[k] = hn::Sqrt(hn::MulAdd(A[k], A[k], hn::Mul(B[k], B[k])));
        any = any || !hn::AllFalse(d, hn::And(hn::Gt(L[k], hn::Set(d, 0.00001f)), hn::Gt(chroma[k], eps)));
        const VF safe = hn::Max(chroma[k], eps);
        const VF ha = hn::Div(A[k], safe), hb = hn::Div(B[k], safe);
        kl[k] = hn::MulAdd(hn::Set(d, 0.3963377774f), ha, hn::Mul(hn::Set(d, 0.2158037573f), hb));
        km[k] = hn::MulAdd(hn::Set(d, -0.1055613458f), ha, hn::Mul(hn::Set(d, -0.0638541728f), hb));
        ks[k] = hn::MulAdd(hn::Set(d, -0.0894841775f), ha, hn::Mul(hn::Set(d, -1.2914855480f), hb));
        topEps[k] = hn::Add(hn::Max(one, hn::Max(rp, hn::Max(gp, bp))), eps);
        lo[k] = zero;
        hi[k] = hn::Set(d, 0.6f);
    }
    if (!any)
        return;

    // The gamut's chroma limit at each pixel's lightness and hue.
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < K; ++k) {
            const VF mid = hn::Mul(hn::Set(d, 0.5f), hn::Add(lo[k], hi[k]));
            VF cr, cg, cb;
            rgbOf(L[k], mid, kl[k], km[k], ks[k], cr, cg, cb);
            const auto inside = hn::And(hn::Ge(hn::Min(hn::Min(cr, cg), cb), low),
                                        hn::Le(hn::Max(hn::Max(cr, cg), cb), topEps[k]));
            lo[k] = hn::IfThenElse(inside, mid, lo[k]);
            hi[k] = hn::IfThenElse(inside, hi[k], mid);
        }

    for (int k = 0; k < K; ++k) {
        const auto active = hn::And(hn::Gt(L[k], hn::Set(d, 0.00001f)), hn::Gt(chroma[k], eps));
        const VF cMax = hn::Max(lo[k], chroma[k]);
        const VF ratio = hn::Div(chroma[k], hn::Max(cMax, eps));
        VF factor;
        if (vibrance > 0.0f) {
            // atan2(B, A) in degrees, from atan of the smaller over the larger.
            const VF ax = hn::Abs(A[k]), ay = hn::Abs(B[k]);
            const VF t = hn::Div(hn::Min(ax, ay), hn::Max(hn::Max(ax, ay), hn::Set(d, 1e-30f)));
            VF angle = hn::Atan(d, t);
            angle = hn::IfThenElse(hn::Gt(ay, ax), hn::Sub(hn::Set(d, 1.57079632679f), angle), angle);
            angle = hn::IfThenElse(hn::Lt(A[k], zero), hn::Sub(hn::Set(d, 3.14159265359f), angle), angle);
            angle = hn::Mul(hn::CopySign(angle, B[k]), hn::Set(d, 180.0f / 3.14159265358979f));
            const VF e = hn::Div(hn::Sub(hn::Abs(hn::Sub(angle, hn::Set(d, 55.0f))), hn::Set(d, 18.0f)),
                                 hn::Set(d, 22.0f));
            const VF st = hn::Min(hn::Max(e, zero), one);
            const VF skin =
                hn::Sub(one, hn::Mul(hn::Mul(st, st), hn::NegMulAdd(hn::Set(d, 2.0f), st, hn::Set(d, 3.0f))));
            const VF fade = hn::Sub(one, ratio);
            factor = hn::MulAdd(hn::Mul(hn::Set(d, vibrance * 1.4f), hn::Mul(fade, fade)),
                                hn::NegMulAdd(hn::Set(d, 0.6f), skin, one), one);
        } else {
            factor = hn::Max(hn::MulAdd(hn::Set(d, vibrance),
                                        hn::MulAdd(hn::Set(d, 0.65f), ratio, hn::Set(d, 0.35f)), one),
                             zero);
        }
        factor = hn::Mul(factor, hn::Set(d, std::max(1.0f + saturation, 0.0f)));

        const VF wanted = hn::Mul(chroma[k], factor);
        // ease(x, 0.8): x up to the knee, then a tanh shoulder.
        const VF x = hn::Div(wanted, hn::Max(cMax, eps));
        const VF knee = hn::Set(d, 0.8f);
        const VF shoulder =
            hn::MulAdd(hn::Set(d, 0.2f), hn::Tanh(d, hn::Mul(hn::Sub(x, knee), hn::Set(d, 5.0f))), knee);
        const VF eased = hn::IfThenElse(hn::Le(x, knee), x, shoulder);
        const VF c =
            hn::IfThenElse(hn::Gt(wanted, chroma[k]), hn::Max(hn::Mul(eased, cMax), chroma[k]), wanted);
        VF outR, outG, outB;
        rgbOf(L[k], c, kl[k], km[k], ks[k], outR, outG, outB);
        // Pixels without lightness or chroma stay as they were.
        const VF nr = hn::IfThenElse(active, hn::Max(outR, zero), r[k]);
        const VF ng = hn::IfThenElse(active, hn::Max(outG, zero), g[k]);
        const VF nb = hn::IfThenElse(active, hn::Max(outB, zero), b[k]);
        hn::StoreInterleaved4(nr, ng, nb, a[k], d, p + 4 * k * n);
    }
}

// present() on whole vectors of pixels; pixels [0, pixels - pixels % lanes).
// Returns how many pixels it did.
HWY_ATTR std::size_t PresentRow(float *row, std::size_t pixels, const presence::Oklab &space, float vibrance,
                                float saturation)
{
    const DF d;
    const std::size_t n = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + kPresenceGroup * n <= pixels; i += kPresenceGroup * n)
        PresentGroup<kPresenceGroup>(d, row + 4 * i, space, vibrance, saturation);
    for (; i + n <= pixels; i += n)
        PresentGroup<1>(d, row + 4 * i, space, vibrance, saturation);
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
