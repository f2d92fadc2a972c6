// Vector maths for the kernel bodies, per Highway target: exp2, log2 and pow
// to about float precision (relative error near 1e-7, what the GPU's own
// exp2 and log2 give), and the Oklab gamut compression the print kernels
// share. Included once per target from a body that uses foreach_target.
#if defined(HALVEX_SIMD_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HALVEX_SIMD_MATH_INL_H_
#undef HALVEX_SIMD_MATH_INL_H_
#else
#define HALVEX_SIMD_MATH_INL_H_
#endif

#include "shaders/cpu/GamutParams.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace compute::simd::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// 2^x. Below 2^-126 the result is 0 (as the GPU flushes denormals), above
// 2^128 infinity.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Exp2(D d, V x)
{
    const hn::RebindToSigned<D> di;
    x = hn::Min(hn::Max(x, hn::Set(d, -127.0f)), hn::Set(d, 128.0f));
    const V n = hn::Round(x);
    const V f = hn::Sub(x, n);
    // Taylor series of 2^f on [-0.5, 0.5] to the sixth power: error 1.2e-7.
    V p = hn::Set(d, 1.5403530393381606e-4f);
    p = hn::MulAdd(p, f, hn::Set(d, 1.3333558146428443e-3f));
    p = hn::MulAdd(p, f, hn::Set(d, 9.6181291076284772e-3f));
    p = hn::MulAdd(p, f, hn::Set(d, 5.5504108664821580e-2f));
    p = hn::MulAdd(p, f, hn::Set(d, 0.24022650695910071f));
    p = hn::MulAdd(p, f, hn::Set(d, 0.69314718055994531f));
    p = hn::MulAdd(p, f, hn::Set(d, 1.0f));
    // 2^n from the exponent field; n = -127 gives 0, n = 128 infinity.
    const auto bits = hn::ShiftLeft<23>(hn::Add(hn::ConvertTo(di, n), hn::Set(di, 127)));
    return hn::Mul(p, hn::BitCast(d, bits));
}

// log2(x) for x > 0 (0 gives a large negative number; the callers keep x
// positive or select the result away).
template <class D, class V = hn::Vec<D>> HWY_INLINE V Log2(D d, V x)
{
    const hn::RebindToSigned<D> di;
    using VI = hn::Vec<decltype(di)>;
    x = hn::Max(x, hn::Set(d, 1.17549435e-38f));
    // x = m * 2^e with m in [sqrt(0.5), sqrt(2)).
    const VI bits = hn::BitCast(di, x);
    const VI shifted = hn::Sub(bits, hn::Set(di, 0x3f3504f3)); // sqrt(0.5)
    const VI e = hn::ShiftRight<23>(shifted);
    const VI mBits = hn::Sub(bits, hn::ShiftLeft<23>(e));
    const V m = hn::BitCast(d, mBits);
    // log2(m) = 2 / ln 2 * atanh(t), t = (m - 1) / (m + 1), |t| <= 0.1716.
    const V one = hn::Set(d, 1.0f);
    const V t = hn::Div(hn::Sub(m, one), hn::Add(m, one));
    const V t2 = hn::Mul(t, t);
    V p = hn::Set(d, 2.0f / 9.0f);
    p = hn::MulAdd(p, t2, hn::Set(d, 2.0f / 7.0f));
    p = hn::MulAdd(p, t2, hn::Set(d, 2.0f / 5.0f));
    p = hn::MulAdd(p, t2, hn::Set(d, 2.0f / 3.0f));
    p = hn::MulAdd(p, t2, hn::Set(d, 2.0f));
    const V lnM = hn::Mul(p, t);
    return hn::MulAdd(lnM, hn::Set(d, 1.4426950408889634f), hn::ConvertTo(d, e));
}

// x^y for x > 0, as the GPU's pow: exp2(y * log2(x)).
template <class D, class V = hn::Vec<D>> HWY_INLINE V Pow(D d, V x, V y)
{
    return Exp2(d, hn::Mul(y, Log2(d, x)));
}

// sign(x) * |x|^(1/3).
template <class D, class V = hn::Vec<D>> HWY_INLINE V CbrtSigned(D d, V x)
{
    const V a = hn::Abs(x);
    const V r = Exp2(d, hn::Mul(Log2(d, a), hn::Set(d, 1.0f / 3.0f)));
    return hn::CopySignToAbs(hn::IfThenZeroElse(hn::Eq(a, hn::Zero(d)), r), x);
}

// The gamut compression in Oklab (see GamutParams.h), on r, g, b in place.

template <class D, class V = hn::Vec<D>>
HWY_INLINE void CompressGamut(D d, const compute::simd::GamutParams &g, V &r, V &gr, V &b)
{
    const auto col = [&](const float *m, int i) { return hn::Set(d, m[i]); };
    const V l = hn::MulAdd(col(g.toLms, 6), b, hn::MulAdd(col(g.toLms, 3), gr, hn::Mul(col(g.toLms, 0), r)));
    const V m = hn::MulAdd(col(g.toLms, 7), b, hn::MulAdd(col(g.toLms, 4), gr, hn::Mul(col(g.toLms, 1), r)));
    const V s = hn::MulAdd(col(g.toLms, 8), b, hn::MulAdd(col(g.toLms, 5), gr, hn::Mul(col(g.toLms, 2), r)));
    const V ql = CbrtSigned(d, l), qm = CbrtSigned(d, m), qs = CbrtSigned(d, s);
    const V L =
        hn::MulAdd(hn::Set(d, 0.2104542553f), ql,
                   hn::MulAdd(hn::Set(d, 0.7936177850f), qm, hn::Mul(hn::Set(d, -0.0040720468f), qs)));
    const V A =
        hn::MulAdd(hn::Set(d, 1.9779984951f), ql,
                   hn::MulAdd(hn::Set(d, -2.4285922050f), qm, hn::Mul(hn::Set(d, 0.4505937099f), qs)));
    const V B =
        hn::MulAdd(hn::Set(d, 0.0259040371f), ql,
                   hn::MulAdd(hn::Set(d, 0.7827717662f), qm, hn::Mul(hn::Set(d, -0.8086757660f), qs)));
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const V C = hn::Sqrt(hn::MulAdd(A, A, hn::Mul(B, B)));
    const auto dark = hn::Le(L, zero);
    const auto grey = hn::Le(C, hn::Set(d, 0.0000001f));
    const V safeC = hn::Max(C, hn::Set(d, 0.0000001f));
    const V ha = hn::Div(A, safeC), hb = hn::Div(B, safeC);
    const V Lb = hn::Min(L, one);
    // LMS' of (Lb, hue * c) is Lb + c * k for each of l, m, s.
    const V kl = hn::MulAdd(hn::Set(d, 0.3963377774f), ha, hn::Mul(hn::Set(d, 0.2158037573f), hb));
    const V km = hn::MulAdd(hn::Set(d, -0.1055613458f), ha, hn::Mul(hn::Set(d, -0.0638541728f), hb));
    const V ks = hn::MulAdd(hn::Set(d, -0.0894841775f), ha, hn::Mul(hn::Set(d, -1.2914855480f), hb));
    const auto toRgb = [&](V c, V &outR, V &outG, V &outB) {
        const V pl = hn::MulAdd(c, kl, Lb), pm = hn::MulAdd(c, km, Lb), ps = hn::MulAdd(c, ks, Lb);
        const V cl = hn::Mul(hn::Mul(pl, pl), pl), cm = hn::Mul(hn::Mul(pm, pm), pm);
        const V cs = hn::Mul(hn::Mul(ps, ps), ps);
        outR = hn::MulAdd(col(g.fromLms, 6), cs,
                          hn::MulAdd(col(g.fromLms, 3), cm, hn::Mul(col(g.fromLms, 0), cl)));
        outG = hn::MulAdd(col(g.fromLms, 7), cs,
                          hn::MulAdd(col(g.fromLms, 4), cm, hn::Mul(col(g.fromLms, 1), cl)));
        outB = hn::MulAdd(col(g.fromLms, 8), cs,
                          hn::MulAdd(col(g.fromLms, 5), cm, hn::Mul(col(g.fromLms, 2), cl)));
    };
    const V low = hn::Set(d, -0.000001f), high = hn::Set(d, 1.0f + 1.0f / 1048576.0f);
    V lo = zero, hi = one;
    const V half = hn::Set(d, 0.5f);
    for (int i = 0; i < 20; ++i) {
        const V mid = hn::Mul(half, hn::Add(lo, hi));
        V tr, tg, tb;
        toRgb(mid, tr, tg, tb);
        const auto inside = hn::And(
            hn::And(hn::And(hn::Ge(tr, low), hn::Ge(tg, low)), hn::And(hn::Ge(tb, low), hn::Le(tr, high))),
            hn::And(hn::Le(tg, high), hn::Le(tb, high)));
        lo = hn::IfThenElse(inside, mid, lo);
        hi = hn::IfThenElse(inside, hi, mid);
    }
    const V cMax = lo;
    const V dist = hn::Div(C, hn::Max(cMax, hn::Set(d, 1e-9f)));
    // The knee: threshold + s * n / (1 + n^p)^(1/p) past the threshold.
    const V th = hn::Set(d, g.threshold);
    const V span = hn::Set(d, g.limit - g.threshold);
    const V n = hn::Div(hn::Sub(dist, th), span);
    const V pw = hn::Set(d, g.power);
    const V safeN = hn::Max(n, hn::Set(d, 1e-30f));
    const V root = Pow(d, hn::Add(one, Pow(d, safeN, pw)), hn::Set(d, 1.0f / g.power));
    const V kneed = hn::MulAdd(span, hn::Div(n, root), th);
    const bool kneeOn = g.limit > g.threshold;
    const V dc = kneeOn ? hn::IfThenElse(hn::Le(dist, th), dist, kneed) : dist;
    const auto keep = hn::And(hn::Ge(dc, dist), hn::Le(L, one));
    V cr, cg, cb;
    toRgb(hn::Mul(dc, cMax), cr, cg, cb);
    cr = hn::IfThenElse(keep, r, cr);
    cg = hn::IfThenElse(keep, gr, cg);
    cb = hn::IfThenElse(keep, b, cb);
    const auto clampUnit = [&](V v) { return hn::Min(hn::Max(v, zero), one); };
    cr = hn::IfThenElse(grey, clampUnit(r), cr);
    cg = hn::IfThenElse(grey, clampUnit(gr), cg);
    cb = hn::IfThenElse(grey, clampUnit(b), cb);
    r = hn::IfThenZeroElse(dark, cr);
    gr = hn::IfThenZeroElse(dark, cg);
    b = hn::IfThenZeroElse(dark, cb);
}

} // namespace compute::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
