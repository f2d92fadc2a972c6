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

// p * 2^n for whole numbers n in [-126, 128] (n = 128 gives infinity).
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
HWY_INLINE hn::Vec512<float> ScaleByPow2(hn::Vec512<float> p, hn::Vec512<float> n)
{
    return hn::Vec512<float>{_mm512_scalef_ps(p.raw, n.raw)};
}
#endif
template <class V> HWY_INLINE V ScaleByPow2(V p, V n)
{
    const hn::DFromV<V> d;
    const hn::RebindToSigned<decltype(d)> di;
    return hn::Mul(p, hn::BitCast(d, hn::ShiftLeft<23>(hn::Add(hn::ConvertTo(di, n), hn::Set(di, 127)))));
}

// 2^x to a relative error of 2e-7. Below 2^-126 the result is near 0 (the
// GPU flushes such values), above 2^128 infinity.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Exp2(D d, V x)
{
    x = hn::Min(hn::Max(x, hn::Set(d, -126.0f)), hn::Set(d, 128.0f));
    const V n = hn::Round(x);
    const V f = hn::Sub(x, n);
    // Minimax polynomial of 2^f on [-0.5, 0.5]: relative error 7.5e-8.
    V p = hn::Set(d, 1.3276471979286704e-3f);
    p = hn::MulAdd(p, f, hn::Set(d, 9.675541334209831e-3f));
    p = hn::MulAdd(p, f, hn::Set(d, 5.550713273543075e-2f));
    p = hn::MulAdd(p, f, hn::Set(d, 0.2402211972384865f));
    p = hn::MulAdd(p, f, hn::Set(d, 0.693146967064733f));
    p = hn::MulAdd(p, f, hn::Set(d, 1.0000000716546822f));
    return ScaleByPow2(p, n);
}

// 2^x for the terms of long sums of exponentials (the print's spectral
// sums), to a relative error of 2e-7: x rounded to a step of 2^-5 (2^-3 on
// AVX2) by a magic addend whose low bits then pick 2^step from a table held
// in registers, times a short polynomial of the remainder (at most half a
// step). Fewer multiply-adds than Exp2, whose longer polynomial covers a
// whole unit (targets without a table use it). Below 2^-126 the result is
// near 0, above 2^128 infinity. With kInRange the caller has shown x to lie
// in [-126, 128], where holding it to that range changes nothing, and it is
// not held.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// 2^(j / 32), j = 0 .. 31.
alignas(64) inline constexpr float kExp2Steps32[32] = {
    1.0f,        1.02189715f, 1.04427378f, 1.0671404f,  1.09050773f, 1.11438674f, 1.13878863f, 1.16372486f,
    1.18920712f, 1.21524736f, 1.24185781f, 1.26905096f, 1.29683955f, 1.32523664f, 1.35425555f, 1.38390988f,
    1.41421356f, 1.44518081f, 1.47682615f, 1.50916443f, 1.54221083f, 1.57598085f, 1.61049033f, 1.64575548f,
    1.68179283f, 1.7186193f,  1.75625216f, 1.79470908f, 1.83400809f, 1.87416763f, 1.91520656f, 1.95714412f};
#endif
#if HWY_TARGET == HWY_AVX2
// 2^(j / 8), j = 0 .. 7.
alignas(32) inline constexpr float kExp2Steps8[8] = {1.0f,        1.09050773f, 1.18920712f, 1.29683955f,
                                                      1.41421356f, 1.54221083f, 1.68179283f, 1.83400809f};
#endif

template <bool kInRange = false, class D, class V = hn::Vec<D>> HWY_INLINE V Exp2Term(D d, V x)
{
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    if constexpr (sizeof(V) == 64) {
        // y's low five bits are round(32 x) mod 32 while |x| < 2^17; past
        // that the step coarsens and picks a wrong entry, but scalef by the
        // rounded x then gives 0 or infinity anyway.
        const V magic = hn::Set(d, 393216.0f); // 1.5 * 2^18: a unit in its last place is 2^-5
        const V y = hn::Add(x, magic);
        const V k = hn::Sub(y, magic);
        const V r = hn::Sub(x, k);
        const __m512 lo = _mm512_load_ps(kExp2Steps32), hi = _mm512_load_ps(kExp2Steps32 + 16);
        const V t = V{_mm512_permutex2var_ps(lo, _mm512_castps_si512(y.raw), hi)};
        // 2^r = 1 + r (c1 + c2 r) on |r| <= 2^-6: relative error 5.4e-8.
        const V c = hn::MulAdd(hn::Set(d, 0.240226492f), r, hn::Set(d, 0.693157315f));
        const V p = hn::MulAdd(hn::Mul(t, r), c, t);
        // scalef multiplies by 2^floor(k), the whole part below the table's.
        return V{_mm512_scalef_ps(p.raw, k.raw)};
    }
#endif
#if HWY_TARGET == HWY_AVX2
    if constexpr (sizeof(V) == 32) {
        const hn::RebindToSigned<D> di;
        if constexpr (!kInRange)
            x = hn::Min(hn::Max(x, hn::Set(d, -126.0f)), hn::Set(d, 128.0f));
        const V magic = hn::Set(d, 1572864.0f); // 1.5 * 2^20: a unit in its last place is 2^-3
        const V y = hn::Add(x, magic);
        const V r = hn::Sub(x, hn::Sub(y, magic));
        const V t = V{_mm256_permutevar8x32_ps(_mm256_load_ps(kExp2Steps8), _mm256_castps_si256(y.raw))};
        // 2^r = 1 + r (c1 + c2 r + c3 r^2) on |r| <= 2^-4: relative error 3e-8.
        const V c = hn::MulAdd(hn::MulAdd(hn::Set(d, 0.0554962233f), r, hn::Set(d, 0.240257636f)), r,
                               hn::Set(d, 0.693147242f));
        const V p = hn::MulAdd(hn::Mul(t, r), c, t);
        // y's bits are the magic's (low 20 bits clear) plus m = round(8 x):
        // shifted by 20, the bits of m past the table's three are floor(x)'s
        // place in the exponent field.
        const auto whole = hn::And(hn::ShiftLeft<20>(hn::BitCast(di, y)), hn::Set(di, int32_t(0xFF800000u)));
        return hn::BitCast(d, hn::Add(hn::BitCast(di, p), whole));
    }
#endif
    return Exp2(d, x);
}

// 2^x for the terms of the film print's spectral sums: Exp2Term with one
// multiply-add fewer a term on AVX-512, to a relative error of 3e-7. x is
// rounded down to its step of 2^-5 (a rounded-down magic addend for the
// table's index, a reduction for the remainder r in [0, 2^-5), scalef by x's
// own whole part), and the remainder's quadratic is a scaled square,
// c ((r + a)^2 + b), with c folded into the table. Other targets use
// Exp2Term. Below 2^-126 the result is near 0, above 2^128 infinity.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// c 2^(j / 32), j = 0 .. 31, c = 0.24284062180609994; the first entry a unit
// in its last place up, so that 2^0 is exactly 1 (and 2^128 infinity).
alignas(64) inline constexpr float kExp2SumSteps[32] = {
    0.242840633f, 0.248158139f, 0.253592095f, 0.259145038f, 0.264819576f, 0.27061837f,  0.27654414f,
    0.282599668f, 0.288787795f, 0.295111425f, 0.301573523f, 0.308177124f, 0.314925324f, 0.32182129f,
    0.328868259f, 0.336069536f, 0.343428501f, 0.350948606f, 0.35863338f,  0.366486428f, 0.374511436f,
    0.382712168f, 0.391092474f, 0.399656284f, 0.408407617f, 0.417350579f, 0.426489367f, 0.435828268f,
    0.445371664f, 0.455124034f, 0.465089952f, 0.475274096f};
#endif

template <bool kInRange = false, class D, class V = hn::Vec<D>> HWY_INLINE V Exp2SumTerm(D d, V x)
{
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    if constexpr (sizeof(V) == 64) {
        // y's low five bits are floor(32 x) mod 32 while |x| < 2^17; past
        // that the index is wrong, but scalef then gives 0 or infinity.
        const __m512 magic = _mm512_set1_ps(393216.0f); // 1.5 * 2^18: a unit in its last place is 2^-5
        const __m512 y = _mm512_add_round_ps(x.raw, magic, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        // r = x - floor(32 x) / 32 (five fraction bits kept, rounding down).
        const V r{_mm512_reduce_ps(x.raw, (5 << 4) | _MM_FROUND_NO_EXC | _MM_FROUND_TO_NEG_INF)};
        const V t{_mm512_permutex2var_ps(_mm512_load_ps(kExp2SumSteps), _mm512_castps_si512(y),
                                         _mm512_load_ps(kExp2SumSteps + 16))};
        // 2^r = c ((r + a)^2 + b) on [0, 2^-5): relative error 5.3e-8.
        const V u = hn::Add(r, hn::Set(d, 1.42710177f));
        const V p = hn::Mul(t, hn::MulAdd(u, u, hn::Set(d, 2.08130795f)));
        // scalef multiplies by 2^floor(x), the whole part below the table's.
        return V{_mm512_scalef_ps(p.raw, x.raw)};
    }
#endif
    return Exp2Term<kInRange>(d, x);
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

// x^y for y > 0, as the GPU's pow: exp2(y * log2(x)), and 0 for x = 0.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Pow(D d, V x, V y)
{
    // Qualified: Highway's own Exp2/Log2 would also be found by lookup.
    return hn::IfThenZeroElse(hn::Le(x, hn::Zero(d)),
                              simd::HWY_NAMESPACE::Exp2(d, hn::Mul(y, simd::HWY_NAMESPACE::Log2(d, x))));
}

// log2(x) for x > 0 as Log2 splits it, with ln(m) by a polynomial of f = m - 1
// (f - f^2 / 2 + f^3 P(f)) in place of Log2's division: absolute error below
// 1e-7 over the range. 0 gives a large negative number.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Log2Poly(D d, V x)
{
    const hn::RebindToSigned<D> di;
    using VI = hn::Vec<decltype(di)>;
    x = hn::Max(x, hn::Set(d, 1.17549435e-38f));
    const VI bits = hn::BitCast(di, x);
    const VI e = hn::ShiftRight<23>(hn::Sub(bits, hn::Set(di, 0x3f3504f3))); // sqrt(0.5)
    const V f = hn::Sub(hn::BitCast(d, hn::Sub(bits, hn::ShiftLeft<23>(e))), hn::Set(d, 1.0f));
    const V z = hn::Mul(f, f);
    // Split in two halves so the chain of multiply-adds is shorter.
    V hi = hn::Set(d, 7.0376836292e-2f);
    hi = hn::MulAdd(hi, f, hn::Set(d, -1.1514610310e-1f));
    hi = hn::MulAdd(hi, f, hn::Set(d, 1.1676998740e-1f));
    hi = hn::MulAdd(hi, f, hn::Set(d, -1.2420140846e-1f));
    V lo = hn::Set(d, 1.4249322787e-1f);
    lo = hn::MulAdd(lo, f, hn::Set(d, -1.6668057665e-1f));
    lo = hn::MulAdd(lo, f, hn::Set(d, 2.0000714765e-1f));
    lo = hn::MulAdd(lo, f, hn::Set(d, -2.4999993993e-1f));
    lo = hn::MulAdd(lo, f, hn::Set(d, 3.3333331174e-1f));
    const V z2 = hn::Mul(z, z);
    const V p = hn::MulAdd(hn::Mul(hi, f), z2, lo);
    const V lnM = hn::Add(f, hn::MulAdd(hn::Mul(p, f), z, hn::Mul(hn::Set(d, -0.5f), z)));
    return hn::MulAdd(lnM, hn::Set(d, 1.4426950408889634f), hn::ConvertTo(d, e));
}

// x^y as Pow (0 for x <= 0) from Log2Poly and Exp2Term: no division, and
// the shorter exponential where the target has its table.
template <class D, class V = hn::Vec<D>> HWY_INLINE V PowPoly(D d, V x, V y)
{
    return hn::IfThenZeroElse(hn::Le(x, hn::Zero(d)), Exp2Term(d, hn::Mul(y, Log2Poly(d, x))));
}

// The sRGB curve, linear a (at least 0) to encoded, from a and root =
// a^(1/2.4): kernels whose GPU twin takes the power its own way pass it in.
template <class D, class V = hn::Vec<D>> HWY_INLINE V SrgbEncodeFrom(D d, V a, V root)
{
    const V curve = hn::MulAdd(root, hn::Set(d, 1.055f), hn::Set(d, -0.055f));
    return hn::IfThenElse(hn::Le(a, hn::Set(d, 0.0031308f)), hn::Mul(a, hn::Set(d, 12.92f)), curve);
}
template <class D, class V = hn::Vec<D>> HWY_INLINE V SrgbEncode(D d, V a)
{
    return SrgbEncodeFrom(d, a, Pow(d, a, hn::Set(d, 1.0f / 2.4f)));
}

// The sRGB curve, encoded a (at least 0) to linear, from a and power =
// ((a + 0.055) / 1.055)^2.4 taken the caller's way, or as the device does.
template <class D, class V = hn::Vec<D>> HWY_INLINE V SrgbDecodeFrom(D d, V a, V power)
{
    return hn::IfThenElse(hn::Le(a, hn::Set(d, 0.04045f)), hn::Mul(a, hn::Set(d, 1.0f / 12.92f)), power);
}
template <class D, class V = hn::Vec<D>> HWY_INLINE V SrgbDecode(D d, V a)
{
    const V base = hn::MulAdd(a, hn::Set(d, 1.0f / 1.055f), hn::Set(d, 0.055f / 1.055f));
    return SrgbDecodeFrom(d, a, Pow(d, base, hn::Set(d, 2.4f)));
}

// max(v, 0) that also turns NaN into 0, as the device does.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Positive(D d, V v)
{
    return hn::IfThenElseZero(hn::Gt(v, hn::Zero(d)), v);
}

// v held to [0, 1], NaN to 0, as the device's clamp does.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Clamp01(D d, V v)
{
    return hn::IfThenElseZero(hn::Gt(v, hn::Zero(d)), hn::Min(v, hn::Set(d, 1.0f)));
}

// sign(x) * |x|^(1/3).
template <class D, class V = hn::Vec<D>> HWY_INLINE V CbrtSigned(D d, V x)
{
    const V a = hn::Abs(x);
    const V r =
        simd::HWY_NAMESPACE::Exp2(d, hn::Mul(simd::HWY_NAMESPACE::Log2(d, a), hn::Set(d, 1.0f / 3.0f)));
    return hn::CopySignToAbs(hn::IfThenZeroElse(hn::Eq(a, hn::Zero(d)), r), x);
}

// sign(x) * |x|^(1/3) without a division or a logarithm, to about a unit in
// the last place (CbrtSigned's exp2 and log2 are a few times looser): the
// reciprocal root from a third of the float's bits, two Newton steps (within
// 2^-16 of it), then a r^2 corrected by the series of (a r^3)^(-2/3) to its
// first term. |x| is held to the normal floats, so 0 gives 0 and infinity
// the largest float's root.
template <class D, class V = hn::Vec<D>> HWY_INLINE V CbrtNewton(D d, V x)
{
    const hn::RebindToSigned<D> di;
    const V ax = hn::Abs(x);
    const V a = hn::Min(hn::Max(ax, hn::Set(d, 1.17549435e-38f)), hn::Set(d, 3.40282347e38f));
    const V third = hn::Set(d, 1.0f / 3.0f);
    const auto bits3 = hn::ConvertTo(di, hn::Mul(hn::ConvertTo(d, hn::BitCast(di, a)), third));
    V r = hn::BitCast(d, hn::Sub(hn::Set(di, 0x54A2FA8C), bits3));
    for (int k = 0; k < 2; ++k) // r (4 - a r^3) / 3, with a r first to stay in range
        r = hn::Mul(hn::Mul(r, third), hn::NegMulAdd(hn::Mul(a, r), hn::Mul(r, r), hn::Set(d, 4.0f)));
    const V ar2 = hn::Mul(hn::Mul(a, r), r);
    const V e = hn::NegMulAdd(ar2, r, hn::Set(d, 1.0f));
    const V root = hn::MulAdd(hn::Mul(ar2, e), hn::Set(d, 2.0f / 3.0f), ar2);
    return hn::CopySignToAbs(hn::IfThenZeroElse(hn::Eq(ax, hn::Zero(d)), root), x);
}

// The output RGB along a hue line as cubics in the chroma c: channel ch is
// a0[ch] + c (a1[ch] + c (a2[ch] + c a3[ch])), the RGB of Oklab (Lb, c hue)
// with LMS' = Lb + c (kl, km, ks).
template <class V> struct EdgeCubics {
    V a0[3], a1[3], a2[3], a3[3];
};

template <class D, class V = hn::Vec<D>>
HWY_INLINE void EdgeCubicsOf(D d, const compute::simd::GamutParams &g, V Lb, V kl, V km, V ks,
                             EdgeCubics<V> &e)
{
    const V three = hn::Set(d, 3.0f);
    const V L2 = hn::Mul(Lb, Lb), L3 = hn::Mul(L2, Lb);
    const V s1 = hn::Mul(three, L2), s2 = hn::Mul(three, Lb);
    const V l2 = hn::Mul(kl, kl), m2 = hn::Mul(km, km), q2 = hn::Mul(ks, ks);
    const V l3 = hn::Mul(l2, kl), m3 = hn::Mul(m2, km), q3 = hn::Mul(q2, ks);
    for (int ch = 0; ch < 3; ++ch) {
        const float f0 = g.fromLms[ch], f1 = g.fromLms[3 + ch], f2 = g.fromLms[6 + ch];
        const V m0 = hn::Set(d, f0), m1 = hn::Set(d, f1), mq = hn::Set(d, f2);
        const auto dot = [&](V x, V y, V z) { return hn::MulAdd(mq, z, hn::MulAdd(m1, y, hn::Mul(m0, x))); };
        e.a0[ch] = hn::Mul(L3, hn::Set(d, f0 + f1 + f2));
        e.a1[ch] = hn::Mul(s1, dot(kl, km, ks));
        e.a2[ch] = hn::Mul(s2, dot(l2, m2, q2));
        e.a3[ch] = dot(l3, m3, q3);
    }
}

// Whether, in every lane of `lanes`, the search can only find an edge at or
// past X (at most 1): every point of the search's grid in [0, X] is inside,
// so the search never leaves it (the bisection's upper end is always a
// point outside, or 1) and ends at X - 2^-10 or beyond. Shown by each
// channel's cubic over [0, X] lying within the convex hull of its Bernstein
// coefficients, and those inside the range with room to spare for the
// rounding of the cubics as the search evaluates them. Gives up at the
// first lane that fails.
template <class D, class V = hn::Vec<D>>
HWY_INLINE bool InsideUpTo(D d, const EdgeCubics<V> &e, V X, hn::Mask<D> lanes)
{
    if (!hn::AllFalse(d, hn::AndNot(hn::Le(X, hn::Set(d, 1.0f)), lanes)))
        return false;
    const V third = hn::Set(d, 1.0f / 3.0f), twoThirds = hn::Set(d, 2.0f / 3.0f);
    const V low = hn::Set(d, -0.000001f), high = hn::Set(d, 1.0f + 1.0f / 1048576.0f);
    const V X2 = hn::Mul(X, X), X3 = hn::Mul(X2, X);
    for (int ch = 0; ch < 3; ++ch) {
        const V p1 = hn::Mul(e.a1[ch], X), p2 = hn::Mul(e.a2[ch], X2), p3 = hn::Mul(e.a3[ch], X3);
        const V b0 = e.a0[ch];
        const V b1 = hn::MulAdd(p1, third, b0);
        const V b2 = hn::MulAdd(p2, third, hn::MulAdd(p1, twoThirds, b0));
        const V b3 = hn::Add(hn::Add(b0, p1), hn::Add(p2, p3));
        const V room = hn::Mul(hn::Set(d, 1e-5f), hn::Add(hn::Add(hn::Abs(e.a0[ch]), hn::Abs(e.a1[ch])),
                                                          hn::Add(hn::Abs(e.a2[ch]), hn::Abs(e.a3[ch]))));
        const V least = hn::Min(hn::Min(b0, b1), hn::Min(b2, b3));
        const V most = hn::Max(hn::Max(b0, b1), hn::Max(b2, b3));
        const auto inside = hn::And(hn::Ge(hn::Sub(least, room), low), hn::Le(hn::Add(most, room), high));
        if (!hn::AllFalse(d, hn::AndNot(inside, lanes)))
            return false;
    }
    return true;
}

// The gamut's edge along the hue lines of K vectors of colours (those marked
// in `searched`): the largest chroma c in [0, 1] at which the output RGB of
// Oklab (Lb, hue * c) is still inside, into lo. That RGB is M (Lb + c k)^3,
// a cubic in c per channel (`cubics`, from EdgeCubicsOf). The full search's
// first ten halvings bracket the edge to 2^-10; in the bracket the channels
// that leave their range are solved for where they reach it (a secant,
// then a Newton step on the cubic), and the edge is the first of them,
// rounded down to the search's grid. Near the cube's corners a channel dips past its limit and back
// within a few 2^-8; where a channel turns inside the bracket (or the grey
// itself is outside) the solve cannot tell which crossing the search would
// find, and the search's later halvings run as they are. Lb is at most 1;
// lanes with Lb <= 0 (black) get any edge.
template <class D, int K, class V = hn::Vec<D>>
HWY_INLINE void GamutEdgeSolve(D d, const V *Lb, const EdgeCubics<V> *cubics, const bool *searched, V *lo)
{
    constexpr int kHalvings = 10;
    const V low = hn::Set(d, -0.000001f), high = hn::Set(d, 1.0f + 1.0f / 1048576.0f);
    const V three = hn::Set(d, 3.0f);
    const auto at = [&](int k, int ch, V c) {
        const EdgeCubics<V> &e = cubics[k];
        return hn::MulAdd(hn::MulAdd(hn::MulAdd(e.a3[ch], c, e.a2[ch]), c, e.a1[ch]), c, e.a0[ch]);
    };
    const auto slope = [&](int k, int ch, V c) {
        const EdgeCubics<V> &e = cubics[k];
        return hn::MulAdd(hn::MulAdd(hn::Mul(three, e.a3[ch]), c, hn::Add(e.a2[ch], e.a2[ch])), c, e.a1[ch]);
    };
    // One step of the search on group k: lo moves up by h in the lanes of
    // `lanes` where lo + h is still inside.
    const auto halve = [&](int k, V h, hn::Mask<D> lanes) {
        const V mid = hn::Add(lo[k], h);
        const V r = at(k, 0, mid), gr = at(k, 1, mid), b = at(k, 2, mid);
        const auto inside =
            hn::And(hn::Ge(hn::Min(hn::Min(r, gr), b), low), hn::Le(hn::Max(hn::Max(r, gr), b), high));
        lo[k] = hn::IfThenElse(hn::And(lanes, inside), mid, lo[k]);
    };
    // The full search's first halvings.
    const auto all = hn::FirstN(d, hn::Lanes(d));
    float step = 0.5f;
    for (int i = 0; i < kHalvings; ++i, step *= 0.5f)
        for (int k = 0; k < K; ++k)
            if (searched[k])
                halve(k, hn::Set(d, step), all);
    // The bracket [lo, lo + 2 step]: lo inside (unless nothing is, where lo
    // stays 0), the upper end outside (unless it is 1). The quotients are
    // the processor's reciprocal estimates: the secant's error is what the
    // Newton step removes, and the step itself is far smaller than the edge.
    // The search would go on to the last point of its grid (steps of 2^-20)
    // below the edge, short of the upper end: the solved edge is rounded
    // down to that grid.
    const V width = hn::Set(d, 2.0f * step);
    const V grid = hn::Set(d, 1048576.0f), gridStep = hn::Set(d, 1.0f / 1048576.0f);
    hn::Mask<D> unsure[K];
    bool anyUnsure[K] = {};
    for (int k = 0; k < K; ++k) {
        if (!searched[k])
            continue;
        const V l = lo[k], u = hn::Add(l, width);
        V edge = u;
        // The grey itself (c = 0) outside: the inside stretch (if any) lies
        // past the bracket's lower end. A channel turning in the bracket: it
        // may dip out and back, or cross twice, between points the search
        // would try. Either way only the search's own halvings give its edge.
        auto doubtful = hn::Lt(hn::Zero(d), hn::Zero(d));
        for (int ch = 0; ch < 3; ++ch) {
            const V fl = at(k, ch, l), fu = at(k, ch, u);
            const auto above = hn::Gt(fu, high), below = hn::Lt(fu, low);
            const auto leaves = hn::Or(above, below);
            const auto outAtLow = hn::Or(hn::Gt(fl, high), hn::Lt(fl, low));
            const auto turns = hn::Lt(hn::Mul(slope(k, ch, l), slope(k, ch, u)), hn::Zero(d));
            doubtful = hn::Or(doubtful, hn::Or(outAtLow, turns));
            const V target = hn::IfThenElse(above, high, low);
            const V gl = hn::Sub(fl, target), gu = hn::Sub(fu, target);
            const V span = hn::IfThenElse(leaves, hn::Sub(gl, gu), hn::Set(d, 1.0f));
            const V secant = hn::MulAdd(hn::Mul(width, gl), hn::ApproximateReciprocal(span), l);
            const V dg = slope(k, ch, secant);
            const V move = hn::IfThenZeroElse(hn::Eq(dg, hn::Zero(d)), hn::Mul(hn::Sub(at(k, ch, secant), target),
                                                                               hn::ApproximateReciprocal(dg)));
            const V c = hn::Min(hn::Max(hn::Sub(secant, move), l), u);
            edge = hn::IfThenElse(leaves, hn::Min(edge, c), edge);
        }
        edge = hn::Max(hn::Min(hn::Mul(hn::Floor(hn::Mul(edge, grid)), gridStep), hn::Sub(u, gridStep)), l);
        // Black (lightness 0 or below) is not compressed: its edge is moot.
        unsure[k] = hn::And(doubtful, hn::Gt(Lb[k], hn::Zero(d)));
        anyUnsure[k] = !hn::AllFalse(d, unsure[k]);
        lo[k] = hn::IfThenElse(unsure[k], l, edge);
    }
    bool rerun = false;
    for (int k = 0; k < K; ++k)
        rerun = rerun || anyUnsure[k];
    if (!rerun)
        return;
    // The search's later halvings where the solve is unsure (lo is still
    // the bracket's lower end there).
    for (int i = kHalvings; i < 20; ++i, step *= 0.5f)
        for (int k = 0; k < K; ++k)
            if (anyUnsure[k])
                halve(k, hn::Set(d, step), unsure[k]);
}

// The gamut compression in Oklab (see GamutParams.h) on a row of colours held
// channel by channel, in place; count is padded to whole groups of kGamutGroup
// vectors. The groups' searches for the gamut's edge run side by side: each
// step of one search waits on the one before, so one search alone would
// leave the vector units idle.
constexpr int kGamutGroup = 4;

// A colour's Oklab lightness L and chroma C from linear RGB, and its hue's
// direction in cube-root LMS per unit of chroma (kl, km, ks).
template <class D, class V = hn::Vec<D>>
HWY_INLINE void OklabRay(D d, const compute::simd::GamutParams &g, V r, V gr, V b, V &L, V &C, V &kl, V &km,
                         V &ks)
{
    const auto col = [&](const float *mat, int i) { return hn::Set(d, mat[i]); };
    const V l = hn::MulAdd(col(g.toLms, 6), b, hn::MulAdd(col(g.toLms, 3), gr, hn::Mul(col(g.toLms, 0), r)));
    const V m = hn::MulAdd(col(g.toLms, 7), b, hn::MulAdd(col(g.toLms, 4), gr, hn::Mul(col(g.toLms, 1), r)));
    const V s = hn::MulAdd(col(g.toLms, 8), b, hn::MulAdd(col(g.toLms, 5), gr, hn::Mul(col(g.toLms, 2), r)));
    const V ql = CbrtNewton(d, l), qm = CbrtNewton(d, m), qs = CbrtNewton(d, s);
    L = hn::MulAdd(hn::Set(d, 0.2104542553f), ql,
                   hn::MulAdd(hn::Set(d, 0.7936177850f), qm, hn::Mul(hn::Set(d, -0.0040720468f), qs)));
    const V A = hn::MulAdd(hn::Set(d, 1.9779984951f), ql,
                           hn::MulAdd(hn::Set(d, -2.4285922050f), qm, hn::Mul(hn::Set(d, 0.4505937099f), qs)));
    const V B = hn::MulAdd(hn::Set(d, 0.0259040371f), ql,
                           hn::MulAdd(hn::Set(d, 0.7827717662f), qm, hn::Mul(hn::Set(d, -0.8086757660f), qs)));
    C = hn::Sqrt(hn::MulAdd(A, A, hn::Mul(B, B)));
    const V perC = hn::Div(hn::Set(d, 1.0f), hn::Max(C, hn::Set(d, 0.0000001f)));
    const V ha = hn::Mul(A, perC), hb = hn::Mul(B, perC);
    kl = hn::MulAdd(hn::Set(d, 0.3963377774f), ha, hn::Mul(hn::Set(d, 0.2158037573f), hb));
    km = hn::MulAdd(hn::Set(d, -0.1055613458f), ha, hn::Mul(hn::Set(d, -0.0638541728f), hb));
    ks = hn::MulAdd(hn::Set(d, -0.0894841775f), ha, hn::Mul(hn::Set(d, -1.2914855480f), hb));
}

// Stores a compressed colour: a grey (no chroma) as its own channels clamped
// to 0..1, black at or below zero lightness, else the compressed channels.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void StoreCompressed(D d, V C, V L, V r, V gr, V b, V cr, V cg, V cb, float *HWY_RESTRICT ro,
                                float *HWY_RESTRICT go, float *HWY_RESTRICT bo)
{
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto grey = hn::Le(C, hn::Set(d, 0.0000001f));
    const auto clampUnit = [&](V v) { return hn::Min(hn::Max(v, zero), one); };
    const auto dark = hn::Le(L, zero);
    hn::StoreU(hn::IfThenZeroElse(dark, hn::IfThenElse(grey, clampUnit(r), cr)), d, ro);
    hn::StoreU(hn::IfThenZeroElse(dark, hn::IfThenElse(grey, clampUnit(gr), cg)), d, go);
    hn::StoreU(hn::IfThenZeroElse(dark, hn::IfThenElse(grey, clampUnit(b), cb)), d, bo);
}

// The plain form is the device's search, twenty halvings. With skipInside,
// colours well inside the gamut skip the search (worth it where most colours
// are, as in a print; the digital road's wide scene colours mostly search
// anyway). With solveEdge the edge is bracketed by ten halvings and then
// solved within the bracket (see GamutEdgeSolve). With polyKnee the knee's
// powers are PowPoly's. With keepProven (and solveEdge) a vector of colours
// skips the search where each colour is shown to stay below the knee's
// threshold of any edge the search could find (see InsideUpTo): the same
// result as searching, bit for bit. The cube roots are CbrtNewton's in
// every form: a colour at the gamut's edge moves with their last bits.
template <class D, bool skipInside = false, bool solveEdge = false, bool polyKnee = false,
          bool keepProven = false>
HWY_INLINE void CompressGamutRow(D d, const compute::simd::GamutParams &g, float *HWY_RESTRICT rs,
                                 float *HWY_RESTRICT gs, float *HWY_RESTRICT bs, int count)
{
    using V = hn::Vec<D>;
    constexpr int K = kGamutGroup;
    const int N = int(hn::Lanes(d));
    const auto col = [&](const float *m, int i) { return hn::Set(d, m[i]); };
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const V low = hn::Set(d, -0.000001f), high = hn::Set(d, 1.0f + 1.0f / 1048576.0f);
    const V th = hn::Set(d, g.threshold);
    const V span = hn::Set(d, g.limit - g.threshold);
    const V pw = hn::Set(d, g.power), negInvPw = hn::Set(d, -1.0f / g.power);
    const bool kneeOn = g.limit > g.threshold;
    const V perSpan = hn::Set(d, kneeOn ? 1.0f / (g.limit - g.threshold) : 0.0f);
    // A knee from a threshold of 0 eases every chroma: each colour searches.
    const bool thresholdOn = g.threshold > 0.0f;
    const V invTh = hn::Set(d, thresholdOn ? 1.0f / g.threshold : 0.0f);
    // The output RGB of Oklab (Lb, hue * c), where LMS' = Lb + c * (kl, km, ks).
    const auto toRgb = [&](V c, V Lb, V kl, V km, V ks, V &outR, V &outG, V &outB) {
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
    for (int x = 0; x < count; x += K * N) {
        V L[K], C[K], Lb[K], kl[K], km[K], ks[K], lo[K];
        EdgeCubics<V> cubics[K];
        bool cubicsOf[K]; // cubics[k] made
        hn::Mask<D> kept[K];
        bool searched[K];
        for (int k = 0; k < K; ++k) {
            const V r = hn::LoadU(d, rs + x + k * N), gr = hn::LoadU(d, gs + x + k * N);
            const V b = hn::LoadU(d, bs + x + k * N);
            OklabRay(d, g, r, gr, b, L[k], C[k], kl[k], km[k], ks[k]);
            Lb[k] = hn::Min(L[k], one);
            lo[k] = zero;
            // Kept as it is without a search: black, grey, and a colour whose
            // chroma stays below the knee's threshold of the edge (the colour
            // at chroma C / threshold is still inside) or, with no knee, any
            // colour of lightness up to 1.
            const auto plain = hn::Or(hn::Le(L[k], zero), hn::Le(C[k], hn::Set(d, 0.0000001f)));
            auto settled = hn::Le(L[k], one);
            if (!skipInside) {
                settled = hn::Lt(one, zero);
            } else if (kneeOn && !thresholdOn) {
                settled = hn::Lt(one, zero);
            } else if (kneeOn) {
                settled = hn::And(settled, hn::Le(C[k], th));
                if (!hn::AllFalse(d, settled)) {
                    V tr, tg, tb;
                    toRgb(hn::Mul(C[k], invTh), Lb[k], kl[k], km[k], ks[k], tr, tg, tb);
                    settled = hn::And(settled, hn::And(hn::Ge(hn::Min(hn::Min(tr, tg), tb), low),
                                                       hn::Le(hn::Max(hn::Max(tr, tg), tb), high)));
                }
            }
            kept[k] = hn::Or(plain, settled);
            cubicsOf[k] = false;
            if constexpr (solveEdge && keepProven) {
                // An edge at or past X keeps the colour's distance to it at
                // most the threshold: the knee leaves it as it is (up to a
                // lightness of 1). Only worth showing where the colours
                // themselves lie inside the cube; elsewhere it rarely holds.
                const auto open = hn::Not(kept[k]);
                const auto likely =
                    hn::And(hn::Le(L[k], one), hn::And(hn::Ge(hn::Min(hn::Min(r, gr), b), zero),
                                                       hn::Le(hn::Max(hn::Max(r, gr), b), one)));
                if (kneeOn && thresholdOn && !hn::AllFalse(d, open) &&
                    hn::AllFalse(d, hn::AndNot(likely, open))) {
                    EdgeCubicsOf(d, g, Lb[k], kl[k], km[k], ks[k], cubics[k]);
                    cubicsOf[k] = true;
                    const V X = hn::MulAdd(C[k], hn::Set(d, (1.0f + 1e-5f) / g.threshold),
                                           hn::Set(d, 1.0f / 1024.0f + 1.0f / 1048576.0f));
                    if (InsideUpTo(d, cubics[k], X, open))
                        kept[k] = hn::Not(hn::Lt(one, zero));
                }
            }
            searched[k] = (!skipInside && !keepProven) || !hn::AllTrue(d, kept[k]);
        }
        int searches = 0;
        for (int k = 0; k < K; ++k)
            searches += searched[k] ? 1 : 0;
        if constexpr (solveEdge) {
            if (searches > 0) {
                for (int k = 0; k < K; ++k)
                    if (searched[k] && !cubicsOf[k])
                        EdgeCubicsOf(d, g, Lb[k], kl[k], km[k], ks[k], cubics[k]);
                GamutEdgeSolve<D, K>(d, Lb, cubics, searched, lo);
            }
        }
        // Bisection of [0, 1] for the largest chroma inside the gamut: the
        // upper end is always lo + 2^-i, so the midpoint is lo + 2^-(i+1),
        // exactly.
        float step = 0.5f;
        for (int i = 0; i < (searches > 0 && !solveEdge ? 20 : 0); ++i, step *= 0.5f) {
            const V h = hn::Set(d, step);
            for (int k = 0; k < K; ++k) {
                if (skipInside && searches < K && !searched[k])
                    continue;
                const V mid = hn::Add(lo[k], h);
                V tr, tg, tb;
                toRgb(mid, Lb[k], kl[k], km[k], ks[k], tr, tg, tb);
                const auto inside = hn::And(hn::Ge(hn::Min(hn::Min(tr, tg), tb), low),
                                            hn::Le(hn::Max(hn::Max(tr, tg), tb), high));
                lo[k] = hn::IfThenElse(inside, mid, lo[k]);
            }
        }
        for (int k = 0; k < K; ++k) {
            const V r = hn::LoadU(d, rs + x + k * N), gr = hn::LoadU(d, gs + x + k * N);
            const V b = hn::LoadU(d, bs + x + k * N);
            // A vector kept whole (no search) keeps its colours.
            V cr = r, cg = gr, cb = b;
            if (searched[k]) {
                const V cMax = lo[k];
                const V dist = hn::Div(C[k], hn::Max(cMax, hn::Set(d, 1e-9f)));
                // The knee: threshold + s * n / (1 + n^p)^(1/p) past the threshold.
                V dc = dist;
                // Colours within the threshold keep their distance: the
                // knee's powers only where one is past it.
                if (kneeOn && !hn::AllTrue(d, hn::Le(dist, th))) {
                    const V n = hn::Mul(hn::Sub(dist, th), perSpan);
                    const auto pow = [&](V x, V y) { return polyKnee ? PowPoly(d, x, y) : Pow(d, x, y); };
                    // n / root as n root^-1, no division (1 + n^p >= 1: the
                    // negative power is safe).
                    const V invRoot = pow(hn::Add(one, pow(hn::Max(n, hn::Set(d, 1e-30f)), pw)), negInvPw);
                    dc = hn::IfThenElse(hn::Le(dist, th), dist, hn::MulAdd(hn::Mul(span, n), invRoot, th));
                }
                auto keep = hn::And(hn::Ge(dc, dist), hn::Le(L[k], one));
                if (skipInside || keepProven)
                    keep = hn::Or(kept[k], keep);
                if (!hn::AllTrue(d, keep)) {
                    toRgb(hn::Mul(dc, cMax), Lb[k], kl[k], km[k], ks[k], cr, cg, cb);
                    cr = hn::IfThenElse(keep, r, cr);
                    cg = hn::IfThenElse(keep, gr, cg);
                    cb = hn::IfThenElse(keep, b, cb);
                }
            }
            StoreCompressed(d, C[k], L[k], r, gr, b, cr, cg, cb, rs + x + k * N, gs + x + k * N,
                            bs + x + k * N);
        }
    }
}

} // namespace compute::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
