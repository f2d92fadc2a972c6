// C++ body of apply_basic.comp: the print's tone controls, in place, each
// step only when its gate field is non-zero.
//
// Every step runs on vectors of pixels (the channels split into planes) on
// the best instruction set of the machine (Highway's dynamic dispatch), with
// the powers and exponentials of the shared vector maths; the gates are the
// same for every pixel of a dispatch, so a row only pays for the steps a
// recipe turns on.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/apply_basic.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

#ifndef HALVEX_APPLY_BASIC_ONCE
#define HALVEX_APPLY_BASIC_ONCE
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace compute::kernels {

// One quadratic Bezier segment (p0, p1, p2) of the lightness curve.
struct BasicSegment {
    float p0x, p0y, p1x, p1y, p2x, p2y;
    float A, B, BB;
};

// The deepness curve's constants: the base curve's shape for b > 0, its
// lower2 piece for b < 0.
struct BasicDeepness {
    float b = 0, m = 0, slope = 1, y = 0;
    // b > 0: lower(x / m, M, sr) = 1 - upper(1 - x / m, M, sr).
    float M = 0, hr = 0, x1 = 0, x2 = 0, m2 = 0, k = 0, l = 0;
    bool wide = false; // hr > 1: the whole of upper is the base curve
    // b < 0: lower2(x / m, M, 2 - sr).
    float lx1 = 0, ly1 = 0;
    bool straight = false;
};

// The block's fields worked out once per call.
struct BasicPlan {
    Basic k;
    float wideGamma = 1;
    BasicDeepness deep;
    float contrastGamma = 1;
    float lightMx = 0;
    BasicSegment low{}, high{};
    float hlFrom = 0, hlTo = 1, hlStops = 0;
    float deepenK = 0;
    float shFrom = 0, shTo = 1;
    float whFrom = 0, whTo = 1, whStops = 0;
    float reach = 0;
};

} // namespace compute::kernels
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

using sm::Clamp01;
using sm::Positive;
// max(v, 0) keeping NaN, as std::max(v, 0) does.
HWY_INLINE VF NotBelowZero(DF d, VF v)
{
    return hn::IfThenZeroElse(hn::Lt(v, hn::Zero(d)), v);
}
HWY_INLINE VF Mix(DF d, VF a, VF b, VF t)
{
    return hn::Add(hn::Mul(a, hn::Sub(hn::Set(d, 1.0f), t)), hn::Mul(b, t));
}
// Divisions by numbers fixed for the call are multiplies by their reciprocal
// here and below (a float step from the quotient at most).
HWY_INLINE VF SStep(DF d, float e0, float e1, VF x)
{
    const VF t = Clamp01(d, hn::Mul(hn::Sub(x, hn::Set(d, e0)), hn::Set(d, 1.0f / (e1 - e0))));
    return hn::Mul(hn::Mul(t, t), hn::Sub(hn::Set(d, 3.0f), hn::Mul(hn::Set(d, 2.0f), t)));
}
HWY_INLINE VF Luma709(DF d, VF r, VF g, VF b)
{
    return hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.2126f), r), hn::Mul(hn::Set(d, 0.7152f), g)),
                   hn::Mul(hn::Set(d, 0.0722f), b));
}
HWY_INLINE VF PowOf(DF d, VF x, float y)
{
    return sm::Pow(d, x, hn::Set(d, y));
}
// The seen value: luma^(1/2.2) clamped to 0..1.
HWY_INLINE VF Seen(DF d, VF r, VF g, VF b)
{
    return PowOf(d, Clamp01(d, Luma709(d, r, g, b)), 1.0f / 2.2f);
}
HWY_INLINE void Scale(VF f, VF &r, VF &g, VF &b)
{
    r = hn::Mul(r, f);
    g = hn::Mul(g, f);
    b = hn::Mul(b, f);
}

// The lightness curve at v: segment `high` where `upper`, else `low`, each
// lane solving only its own segment.
HWY_INLINE VF SegmentAt(DF d, const BasicSegment &low, const BasicSegment &high, hn::Mask<DF> upper, VF v)
{
    const auto pick = [&](float lowValue, float highValue) {
        return hn::IfThenElse(upper, hn::Set(d, highValue), hn::Set(d, lowValue));
    };
    const VF one = hn::Set(d, 1.0f);
    const VF C = hn::Sub(pick(low.p0x, high.p0x), v);
    const VF root = hn::Sqrt(
        hn::Max(hn::Sub(pick(low.BB, high.BB), hn::Mul(hn::Mul(hn::Set(d, 4.0f), pick(low.A, high.A)), C)),
                hn::Zero(d)));
    const VF t = Clamp01(d, hn::Div(hn::Mul(hn::Set(d, -2.0f), C),
                                    hn::Max(hn::Add(pick(low.B, high.B), root), hn::Set(d, 0.000001f))));
    const VF u = hn::Sub(one, t);
    return hn::Add(hn::Add(hn::Mul(hn::Mul(u, u), pick(low.p0y, high.p0y)),
                           hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 2.0f), u), t), pick(low.p1y, high.p1y))),
                   hn::Mul(hn::Mul(t, t), pick(low.p2y, high.p2y)));
}

using sm::SrgbDecode;
using sm::SrgbEncode;

// The base curve L(w, M, m2) of the deepness curve.
HWY_INLINE VF BaseL(DF d, const BasicDeepness &c, VF w)
{
    const VF v =
        hn::Add(hn::Mul(hn::Set(d, c.m2), w),
                hn::Mul(hn::Mul(hn::Set(d, 1.0f - c.m2), hn::Sub(hn::Set(d, 2.0f), PowOf(d, w, c.k))),
                        PowOf(d, w, c.l)));
    return hn::IfThenZeroElse(hn::Le(w, hn::Zero(d)), v);
}

// The deepness curve at x (b is non-zero).
HWY_INLINE VF BaseCurve(DF d, const BasicDeepness &c, VF x)
{
    const VF one = hn::Set(d, 1.0f);
    const VF m = hn::Set(d, c.m), slope = hn::Set(d, c.slope), y = hn::Set(d, c.y);
    const VF line = hn::Add(y, hn::Mul(hn::Sub(x, m), slope));
    const VF z = hn::Mul(x, hn::Set(d, 1.0f / c.m));
    if (c.b < 0.0f) {
        const VF M = hn::Set(d, c.M);
        const VF straight = hn::Sub(one, hn::Mul(hn::Sub(one, z), M));
        VF low = straight;
        if (!c.straight) {
            const VF q = hn::Sub(one, hn::Mul(z, hn::Set(d, 1.0f / c.lx1)));
            const VF q4 = hn::Mul(hn::Mul(hn::Mul(q, q), q), q);
            const VF bent = hn::Sub(hn::Add(hn::Set(d, c.ly1), hn::Mul(M, hn::Sub(z, hn::Set(d, c.lx1)))),
                                    hn::Mul(hn::Set(d, 1.0f - c.M), q4));
            low = hn::IfThenElse(hn::Gt(z, hn::Set(d, c.lx1)), straight, bent);
        }
        return hn::IfThenElse(hn::Gt(x, m), line, hn::Mul(y, low));
    }
    // lower(z) = 1 - upper(1 - z).
    const VF u = hn::Sub(one, z);
    VF up;
    if (c.wide) {
        up = hn::Sub(one, BaseL(d, c, hn::Sub(one, u)));
    } else {
        const VF hr = hn::Set(d, c.hr);
        const VF inner = hn::Mul(hn::Sub(u, hn::Set(d, c.x1)), hn::Set(d, 1.0f / c.hr));
        const VF curved =
            hn::Add(hn::Set(d, 1.0f - c.hr), hn::Mul(hr, hn::Sub(one, BaseL(d, c, hn::Sub(one, inner)))));
        up = hn::IfThenElse(hn::Ge(u, hn::Set(d, c.x2)), one,
                            hn::IfThenElse(hn::Lt(u, hn::Set(d, c.x1)), hn::Mul(u, hn::Set(d, c.M)), curved));
    }
    return hn::IfThenElse(hn::Le(x, m), hn::Mul(hn::Sub(one, up), y), line);
}

// Runs f(r, g, b) over the planes' first `count` pixels (whole vectors), in
// place.
template <class F> HWY_INLINE void EachVector(DF d, float *rs, float *gs, float *bs, int count, const F &f)
{
    const int N = int(hn::Lanes(d));
    for (int x = 0; x < count; x += N) {
        VF r = hn::Load(d, rs + x), g = hn::Load(d, gs + x), b = hn::Load(d, bs + x);
        f(r, g, b);
        hn::Store(r, d, rs + x);
        hn::Store(g, d, gs + x);
        hn::Store(b, d, bs + x);
    }
}

// Pixels a chunk holds as planes. Each step runs over a whole chunk before
// the next starts: a pixel's steps form one long chain of dependent powers,
// and only independent pixels side by side keep the vector units busy.
constexpr int kBasicChunk = 256;

// One row in place: `rgba` holds `count` pixels, a whole number of vectors.
void basicRow(const BasicPlan &p, float *rgba, int count)
{
    const DF d;
    const int N = int(hn::Lanes(d));
    const Basic &k = p.k;
    const VF one = hn::Set(d, 1.0f);
    HWY_ALIGN float rs[kBasicChunk], gs[kBasicChunk], bs[kBasicChunk], as[kBasicChunk];
    for (int x0 = 0; x0 < count; x0 += kBasicChunk) {
        const int n = std::min(kBasicChunk, count - x0);
        float *at = rgba + std::size_t(x0) * 4;
        for (int x = 0; x < n; x += N) {
            VF r, g, b, a;
            hn::LoadInterleaved4(d, at + std::size_t(x) * 4, r, g, b, a);
            hn::Store(Positive(d, r), d, rs + x);
            hn::Store(Positive(d, g), d, gs + x);
            hn::Store(Positive(d, b), d, bs + x);
            hn::Store(a, d, as + x);
        }
        const auto each = [&](const auto &f) { EachVector(d, rs, gs, bs, n, f); };

        if (k.d.x != 0.0f) // wide exposure: a power curve on the outer channels keeps the hue
            each([&](VF &r, VF &g, VF &b) {
                const VF hi = hn::Max(r, hn::Max(g, b)), lo = hn::Min(r, hn::Min(g, b));
                const VF hi2 = hn::IfThenElse(hn::Gt(hi, one), hi, PowOf(d, Clamp01(d, hi), p.wideGamma));
                const VF lo2 = PowOf(d, Clamp01(d, lo), p.wideGamma);
                const VF spread = hn::Sub(hi, lo), range = hn::Sub(hi2, lo2);
                const VF stretch = hn::Div(range, spread);
                const auto moved = [&](VF v) {
                    return NotBelowZero(d, hn::MulAdd(hn::Sub(v, lo), stretch, lo2));
                };
                const auto flat = hn::Not(hn::Gt(spread, hn::Set(d, 0.0000001f)));
                r = hn::IfThenElse(flat, hi2, moved(r));
                g = hn::IfThenElse(flat, hi2, moved(g));
                b = hn::IfThenElse(flat, hi2, moved(b));
            });
        if (k.c.x != 0.0f) // deepness
            each([&](VF &r, VF &g, VF &b) {
                const VF yb = hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.299f), r), hn::Mul(hn::Set(d, 0.587f), g)),
                                      hn::Mul(hn::Set(d, 0.114f), b));
                const VF gain = hn::Div(NotBelowZero(d, BaseCurve(d, p.deep, yb)), yb);
                Scale(hn::IfThenElse(hn::Gt(yb, hn::Set(d, 0.000001f)), gain, one), r, g, b);
            });
        if (k.a.x != 0.0f) // contrast about the seen middle grey 0.46
            each([&](VF &r, VF &g, VF &b) {
                const VF s = Seen(d, r, g, b);
                const auto below = hn::Lt(s, hn::Set(d, 0.46f));
                VF t = hn::IfThenElse(below, hn::Mul(s, hn::Set(d, 1.0f / 0.46f)),
                                      hn::Mul(NotBelowZero(d, hn::Sub(one, s)), hn::Set(d, 1.0f / 0.54f)));
                t = PowOf(d, t, p.contrastGamma);
                const VF s2 = hn::IfThenElse(below, hn::Mul(hn::Set(d, 0.46f), t),
                                             hn::Sub(one, hn::Mul(hn::Set(d, 0.54f), t)));
                const auto lit = hn::Gt(s, hn::Set(d, 0.00001f));
                const VF c = PowOf(d, hn::IfThenElse(lit, hn::Div(s2, s), one), 2.2f);
                Scale(hn::IfThenElse(lit, c, one), r, g, b);
            });
        if (k.a.y != 0.0f) { // lightness on the sRGB-encoded channels
            const VF mx = hn::Set(d, p.lightMx);
            const auto curve = [&](VF v) {
                v = SrgbEncode(d, Clamp01(d, v));
                v = SegmentAt(d, p.low, p.high, hn::Gt(v, mx), v);
                return hn::CopySign(SrgbDecode(d, hn::Abs(v)), v); // negatives mirrored
            };
            // The channels are independent here: one plane at a time.
            for (float *plane : {rs, gs, bs})
                for (int x = 0; x < n; x += N)
                    hn::Store(curve(hn::Load(d, plane + x)), d, plane + x);
        }
        if (k.a.z != 0.0f) // highlights
            each([&](VF &r, VF &g, VF &b) {
                const VF s = Seen(d, r, g, b);
                Scale(sm::Exp2(d, hn::Mul(hn::Set(d, p.hlStops), SStep(d, p.hlFrom, p.hlTo, s))), r, g, b);
            });
        if (k.d.y != 0.0f) // deepen highlights
            each([&](VF &r, VF &g, VF &b) {
                const VF yh = NotBelowZero(d, Luma709(d, r, g, b));
                const VF ph = PowOf(d, Clamp01(d, yh), 1.0f / 2.2f);
                const VF t = hn::Mul(hn::Sub(ph, hn::Set(d, 0.4f)), hn::Set(d, 1.0f / 0.6f));
                const VF u = hn::Sub(one, t);
                const VF t1 =
                    hn::Add(t, hn::Mul(hn::Mul(hn::Mul(hn::Mul(hn::Mul(hn::Set(d, p.deepenK), t), t), u), u),
                                       hn::Sub(hn::Mul(hn::Set(d, 2.0f), t), one)));
                const VF p1 = hn::Add(hn::Set(d, 0.4f), hn::Mul(hn::Set(d, 0.6f), Clamp01(d, t1)));
                const auto inside = hn::And(hn::And(hn::Gt(ph, hn::Set(d, 0.4f)), hn::Lt(ph, one)),
                                            hn::Gt(yh, hn::Set(d, 0.000001f)));
                const VF c = PowOf(d, hn::IfThenElse(inside, hn::Div(p1, ph), one), 2.2f);
                Scale(hn::IfThenElse(inside, c, one), r, g, b);
            });
        if (k.a.w != 0.0f) // shadows
            each([&](VF &r, VF &g, VF &b) {
                const VF s = Seen(d, r, g, b);
                const VF stops =
                    hn::Mul(hn::Mul(hn::Set(d, k.a.w), hn::Sub(one, SStep(d, p.shFrom, p.shTo, s))),
                            SStep(d, 0.0f, 0.05f, s));
                Scale(sm::Exp2(d, stops), r, g, b);
            });
        if (k.b.x != 0.0f) // whites
            each([&](VF &r, VF &g, VF &b) {
                const VF s = Seen(d, r, g, b);
                Scale(sm::Exp2(d, hn::Mul(hn::Set(d, k.b.x * p.whStops), SStep(d, p.whFrom, p.whTo, s))), r,
                      g, b);
            });
        if (k.b.z != 0.0f) // blacks, measured on the colour before it moves
            each([&](VF &r, VF &g, VF &b) {
                const VF s = Seen(d, r, g, b);
                VF mr, mg, mb;
                if (k.b.z < 0.0f) {
                    const float bp = -k.b.z * 0.015f;
                    const auto down = [&](VF v) {
                        return hn::Mul(NotBelowZero(d, hn::Sub(v, hn::Set(d, bp))),
                                       hn::Set(d, 1.0f / (1.0f - bp)));
                    };
                    mr = down(r), mg = down(g), mb = down(b);
                } else {
                    const float lift = k.b.z * 0.012f;
                    const auto up = [&](VF v) {
                        return hn::Add(hn::Mul(v, hn::Set(d, 1.0f - lift)), hn::Set(d, lift));
                    };
                    mr = up(r), mg = up(g), mb = up(b);
                }
                if (p.reach < 1.0f) {
                    const VF t = hn::Sub(one, SStep(d, pixel::mixf(0.05f, 1.0f, p.reach),
                                                    pixel::mixf(0.25f, 1.6f, p.reach), s));
                    mr = Mix(d, r, mr, t), mg = Mix(d, g, mg, t), mb = Mix(d, b, mb, t);
                }
                r = mr, g = mg, b = mb;
                if (p.reach > 1.0f) {
                    const float e0 = pixel::mixf(0.35f, 0.5f, p.reach - 1.0f);
                    const float e1 = pixel::mixf(0.95f, 1.0f, p.reach - 1.0f);
                    const VF stops = hn::Mul(hn::Set(d, k.b.z * 0.8f * (p.reach - 1.0f)),
                                             hn::Sub(one, SStep(d, e0, e1, s)));
                    Scale(sm::Exp2(d, stops), r, g, b);
                }
            });
        for (int x = 0; x < n; x += N)
            hn::StoreInterleaved4(Positive(d, hn::Load(d, rs + x)), Positive(d, hn::Load(d, gs + x)),
                                  Positive(d, hn::Load(d, bs + x)), hn::Load(d, as + x), d,
                                  at + std::size_t(x) * 4);
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(basicRow);

namespace {

BasicSegment segment(float x0, float y0, float x1, float y1, float x2, float y2)
{
    const float A = x0 - 2.0f * x1 + x2, B = 2.0f * (x1 - x0);
    return {x0, y0, x1, y1, x2, y2, A, B, B * B};
}

BasicDeepness deepnessOf(float b, float sr)
{
    BasicDeepness c;
    c.b = b;
    if (b < 0.0f) {
        c.m = 0.5f;
        c.slope = 1.0f + b;
        c.y = -b + c.m * c.slope;
        c.M = c.slope * c.m / c.y;
        const float lsr = 2.0f - sr;
        c.lx1 = lsr / 1.5f + 0.00001f;
        c.ly1 = 1.0f - (1.0f - c.lx1) * c.M;
        c.straight = lsr < 0.001f;
        return c;
    }
    c.slope = 1.0f / (1.0f - b);
    c.m = b + 0.25f * (1.0f - b);
    c.y = (c.m - b) * c.slope;
    c.M = c.slope * c.m / c.y;
    c.hr = sr;
    c.wide = sr > 1.0f;
    c.m2 = c.wide ? 2.0f * (sr - 1.0f) / c.M : 0.0f;
    c.x1 = (1.0f - sr) / c.M;
    c.x2 = c.x1 + sr;
    c.k = std::sqrt((c.M - 1.0f) * (c.M - c.m2) * 0.5f) / (1.0f - c.m2);
    c.l = (c.M - c.m2) / (1.0f - c.m2) + c.k;
    return c;
}

BasicPlan planOf(const Basic &k)
{
    using pixel::clamp01;
    using pixel::mixf;
    BasicPlan p;
    p.k = k;
    const float target = std::clamp(0.46f * std::exp2(k.d.x / 2.2f), 0.06f, 0.9f);
    p.wideGamma = std::log(target) / -0.77652878f;
    if (k.c.x != 0.0f)
        p.deep = deepnessOf(k.c.x, 0.75f);
    p.contrastGamma = std::exp2(0.7f * k.a.x);

    float tx, ty, sx, sy;
    const float br = k.a.y;
    if (br > 0.0f) {
        tx = 0.1f, ty = 0.1f + br / 150.0f;
        sx = 0.7f, sy = std::min(1.0f, 0.7f + br / 300.0f);
    } else {
        tx = std::max(0.0f, 0.1f - br / 150.0f), ty = 0.1f;
        sx = 0.7f - br / 300.0f, sy = 0.7f;
    }
    const float mx = (tx + sx) * 0.5f, my = (ty + sy) * 0.5f;
    p.lightMx = mx;
    p.low = segment(0.0f, 0.0f, tx, ty, mx, my);
    p.high = segment(mx, my, sx, sy, 1.0f, 1.0f);

    const float kk = clamp01(k.c.y);
    const float hr = (k.c.z - 0.5f) * 0.5f;
    p.hlFrom = mixf(0.3f, 0.12f, kk) - hr;
    p.hlTo = mixf(0.8f, 0.92f, kk) - 0.5f * hr;
    p.hlStops = k.a.z * 0.72f * (1.0f + 1.3f * kk) * (1.0f + clamp01(k.d.z));

    p.deepenK = k.d.y > 0.0f ? k.d.y * 7.5f : k.d.y * 7.0f;

    const float sr = (k.c.w - 0.5f) * 0.6f;
    p.shFrom = 0.1f + 0.3f * sr;
    p.shTo = 0.55f + sr;

    const float t = 2.0f * clamp01(k.b.y);
    p.whFrom = t <= 1.0f ? mixf(0.7f, 0.3f, t) : mixf(0.3f, 0.02f, t - 1.0f);
    p.whTo = t <= 1.0f ? mixf(1.0f, 0.95f, t) : mixf(0.95f, 0.75f, t - 1.0f);
    const float steepest = 1.5f / (p.whTo - p.whFrom);
    p.whStops = std::min(1.4f, 0.8f / (0.315f * steepest * 0.5f * (p.whFrom + p.whTo)));

    p.reach = 2.0f * clamp01(k.b.w);
    return p;
}

} // namespace

void apply_basic(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const BasicPlan plan = planOf(d.uniform<Basic>(1));
    const int width = std::min(d.size.width(), print.width);
    if (width <= 0)
        return;
    // Whole vectors of pixels; the padding past the row stays zero.
    const int padded = (width + 63) / 64 * 64;
    float *row = pixel::scratch(0, std::size_t(padded) * 4);
    std::fill(row + std::size_t(width) * 4, row + std::size_t(padded) * 4, 0.0f);
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        HWY_DYNAMIC_DISPATCH(basicRow)(plan, row, padded);
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
#endif // HWY_ONCE
