// C++ body of digital_print.comp: the digital road's print, a row at a time.
// The default tone curve with the common controls (highlights, whites,
// blacks, vibrance, saturation) runs as vectors of pixels on the best
// instruction set of the machine (Highway's dynamic dispatch); the other
// models and controls branch pixel by pixel on the recipe's settings (the
// same for every pixel of a dispatch, so the branches predict). The output
// matrix and the gamut compression close both as vectors.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/digital_print.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "shaders/cpu/CurveTable-inl.h"
#include "shaders/cpu/SimdMath-inl.h"

#ifndef HALVEX_DIGITAL_PRINT_ONCE
#define HALVEX_DIGITAL_PRINT_ONCE
#include "platform/ScalarMaths.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/CurveTable.h"
#include "shaders/cpu/GamutParams.h"
#include "shaders/cpu/MapSampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace compute::kernels {

// The output matrix and the gamut compression, applied to a row of working
// RGB held channel by channel.
struct DigitalFinish {
    float toOutput[9]; // columns
    bool gamut = false;
    simd::GamutParams gamutParams{};
};

// The whites control: a gain in stops over a band of seen brightness, taken
// once (raising) or twice (lowering).
struct WhitesSettings {
    float gain = 0, from = 0, to = 1;
    int passes = 0;
    bool operator==(const WhitesSettings &) const = default;
};

// The recipe's settings for the default tone curve when it uses no tone
// control beyond highlights, whites, vibrance and saturation: such a print
// runs as vectors of pixels from start to end.
struct CurveSettings {
    float balance[9]; // columns
    bool mapped = false;
    float highlights = 0;
    float slope = 1, localWeight = 0;
    float highlightsGain = 0, highlightsFrom = 0, highlightsTo = 1;
    WhitesSettings whites;
    float blacks = 0, blacksReach = 0;
    float blacksClear = 0; // values past this keep clear of the toe
    float vibrance = 0, saturation = 1;
};

// The controls after the tone model (contrast to saturation) for the other models, all
// constant over a dispatch; they run as vectors of pixels over a row.
struct TailSettings {
    bool contrast = false; // the model-5 contrast, by the pixel's slope
    float toneSlope = 1, localWeight = 0;
    int highlightsMode = 0; // 0 off, 1 the model-5 lift, 2 a gain in stops
    float hlA = 0, hlFrom = 0, hlTo = 1, hlGain = 0, hlReach = 1;
    bool wide = false;
    float wideGamma = 1;
    float broadGain = 0;
    int broadPasses = 0;
    WhitesSettings whites;
    bool deepen = false;
    float deepenK = 0;
    bool midHighlights = false;
    float midK = 0, midPower = 3;
    bool lightness = false;
    float toeX = 0, toeY = 0, middleX = 0, middleY = 0, shoulderX = 0, shoulderY = 0;
    float blacks = 0, blacksReach = 0;
    float blacksClear = 0; // values past this keep clear of the toe
    float vibrance = 0, saturation = 1;
};

// A gain of a pixel's three channels that depends on its luminance Y alone,
// tabulated at Y = u scale over u in 0..1 (read from the first knot on);
// from `scale` on (every step past white) and at or below 0 the gain is a
// constant.
struct LumaGainTable {
    simd::CurveTable gains;
    float scale = 1, past = 1, dark = 1;
};

// The tail's curves, tabulated for a dispatch (null where the tail computes
// them): of a channel's value, the contrast when its strengths are the same
// for every pixel (no map), its second pass past the first's limit, and the
// lightness; of the luminance, the highlights' gain and the gains of broad
// white, whites and deepen highlights together.
struct TailCurves {
    const simd::CurveTable *contrast = nullptr, *contrastSecond = nullptr, *lightness = nullptr;
    const LumaGainTable *highlights = nullptr, *brightness = nullptr;
};

// The settings the tail's tables are made from.
struct TailCurvesKey {
    bool contrast = false, lightness = false;
    float toneSlope = 0, toeX = 0, toeY = 0, middleX = 0, middleY = 0, shoulderX = 0, shoulderY = 0;
    int highlightsMode = 0;
    float hlA = 0, hlFrom = 0, hlTo = 1, hlGain = 0, hlReach = 1;
    float broadGain = 0;
    int broadPasses = 0;
    WhitesSettings whites;
    bool deepen = false;
    float deepenK = 0;
    bool operator==(const TailCurvesKey &) const = default;
};

// The front of the other models: balance, the map's exposure and the
// highlight pre-gain (0 for none).
struct FrontSettings {
    float balance[9]; // columns
    bool mapped = false;
    float highlights = 0;
};

// Deepness: the base curve's constants for strength b (not 0) and shoulder
// reach sr, all fixed over a dispatch.
struct DeepnessSettings {
    bool raise = false; // b > 0
    float b = 0, m = 0, y = 0, slope = 1;
    // Raising: lower(x / m, mm, hr) scaled by y, through upper(1 - ., mm, hr)
    // and baseL's powers v^k, v^l.
    float mm = 1, hr = 1, n2 = 0, k = 1, l = 1;
    // Lowering: lower2(x / m, mm, reach).
    float reach = 0;
};

// The camera-matched model without hue fixes, fixed over a dispatch: the
// matched curve through its 19 knots with the hue kept, the kept gain below
// the highlights, then either pure2's finish (its shoulder past the first
// high knot, the channels' own curves in the highlights, warmer oranges) or
// the lamp glow; the wide scene before it all.
struct MatchedSettings {
    float knots[20];
    float lastInput = 1;
    int firstHighKnot = 18;
    bool pure2 = false, glow = false;
    bool kept = false; // the kept gain, with kg and log2(kg)
    float kg = 1, log2kg = 0;
    bool wideScene = false;
    float wideGamma = 0;
};

} // namespace compute::kernels
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

// sstep(e0, e1, x) as the kernel's: clamped Hermite step.
template <class D, class V = hn::Vec<D>> HWY_INLINE V SmoothStep(D d, float e0, float e1, V x)
{
    const V t =
        hn::Min(hn::Max(hn::Mul(hn::Sub(x, hn::Set(d, e0)), hn::Set(d, 1.0f / (e1 - e0))), hn::Zero(d)),
                hn::Set(d, 1.0f));
    return hn::Mul(hn::Mul(t, t), hn::NegMulAdd(hn::Set(d, 2.0f), t, hn::Set(d, 3.0f)));
}

template <class D, class V = hn::Vec<D>> HWY_INLINE V Luminance(D d, V r, V g, V b)
{
    return hn::MulAdd(
        hn::Set(d, maths::lumaBlue<>), b,
        hn::MulAdd(hn::Set(d, maths::lumaGreen<>), g, hn::Mul(hn::Set(d, maths::lumaRed<>), r)));
}

// The tone curve of slope c: x^c / (x^c + k) with x relative to mid grey.
// The highlight pre-gain: up to 2 x highlights stops, eased in from half a
// stop below to three stops above middle grey.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void HighlightPreGain(D d, float highlights, V &r, V &g, V &b)
{
    const V y = hn::Max(Luminance(d, r, g, b), hn::Set(d, 1e-7f));
    const V e = sm::Log2Poly(d, hn::Mul(y, hn::Set(d, 1.0f / 0.18f)));
    const V gain = sm::Exp2Term(d, hn::Mul(hn::Set(d, highlights * 2.0f), SmoothStep(d, -0.5f, 3.0f, e)));
    r = hn::Mul(r, gain);
    g = hn::Mul(g, gain);
    b = hn::Mul(b, gain);
}

template <class D, class V = hn::Vec<D>> HWY_INLINE V ToneCurve(D d, V x, V c)
{
    const V xc = sm::PowPoly(d, hn::Mul(hn::Max(x, hn::Zero(d)), hn::Set(d, 1.0f / 0.18f)), c);
    return hn::Div(xc, hn::Add(xc, hn::Set(d, 4.5555553436279296875f)));
}

// How light a colour looks: its luminance, clamped to 0..1, to the 1/2.2.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Seen(D d, V r, V g, V b)
{
    const V y = hn::Min(hn::Max(Luminance(d, r, g, b), hn::Zero(d)), hn::Set(d, 1.0f));
    return sm::PowPoly(d, y, hn::Set(d, 1.0f / 2.2f));
}

// The blacks' toe: below `reach` (in display terms) values are lifted
// (s > 0) or pressed down (s < 0).
template <class D, class V = hn::Vec<D>> HWY_INLINE V Toe(D d, V x, float s, float reach0)
{
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const V p = sm::PowPoly(d, hn::Max(x, hn::Set(d, 1e-30f)), hn::Set(d, 1.0f / 2.2f));
    const float a = std::abs(s);
    const float reach = s < 0 ? reach0 * (1 + 0.5f * a) : reach0 * (1 + 0.25f * a);
    const V t = hn::Mul(p, hn::Set(d, 1.0f / reach));
    const V w = hn::Mul(hn::Sub(one, t), hn::Sub(one, t));
    V q;
    if (s < 0) {
        const float t0 = std::clamp((a - 0.3f) / 0.7f, 0.0f, 1.0f);
        const float dip = 0.07f * (t0 * t0 * (3 - 2 * t0));
        q = hn::NegMulAdd(hn::Set(d, dip), w, hn::Mul(p, hn::NegMulAdd(hn::Set(d, a), w, one)));
    } else {
        q = hn::MulAdd(hn::Set(d, 0.035f * a), w, hn::Mul(p, hn::MulAdd(hn::Set(d, 2.2f * a), w, one)));
    }
    const V toed = sm::PowPoly(d, hn::Max(q, hn::Set(d, 1e-30f)), hn::Set(d, 2.2f));
    const V out = hn::IfThenElse(hn::Ge(p, hn::Set(d, reach)), x, hn::IfThenZeroElse(hn::Le(q, zero), toed));
    return hn::IfThenZeroElse(hn::Le(x, zero), out);
}

// The blacks' toe on the darkest and lightest channel; the middle one keeps
// its place between them (or all scale with the lightest when lifting).
// clear: a value past which Toe surely gives its input back, so vectors
// wholly past it skip the toe's powers.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void Blacks(D d, float blacks, float reach, float clear, V &o0, V &o1, V &o2)
{
    const V zero = hn::Zero(d);
    const V hi = hn::Max(hn::Max(o0, o1), o2), lo = hn::Min(hn::Min(o0, o1), o2);
    const auto toe = [&](V v) {
        return hn::AllTrue(d, hn::Ge(v, hn::Set(d, clear))) ? v : Toe(d, v, blacks, reach);
    };
    const V hi1 = toe(hi), lo1 = toe(lo);
    const V spread = hn::Sub(hi, lo);
    const auto wide = hn::Gt(spread, hn::Set(d, 1e-7f));
    const V ratio = hn::Div(hn::Sub(hi1, lo1), spread);
    const auto placed = [&](V v) {
        return hn::IfThenElse(wide, hn::MulAdd(hn::Sub(v, lo), ratio, lo1), hi1);
    };
    if (blacks > 0) {
        const auto lit = hn::Gt(hi, hn::Set(d, 1e-7f));
        const V scale = hn::Div(hi1, hn::Max(hi, hn::Set(d, 1e-7f)));
        o0 = hn::IfThenElse(lit, hn::Mul(o0, scale), placed(o0));
        o1 = hn::IfThenElse(lit, hn::Mul(o1, scale), placed(o1));
        o2 = hn::IfThenElse(lit, hn::Mul(o2, scale), placed(o2));
    } else {
        o0 = placed(o0);
        o1 = placed(o1);
        o2 = placed(o2);
    }
    o0 = hn::Max(o0, zero);
    o1 = hn::Max(o1, zero);
    o2 = hn::Max(o2, zero);
}

// Vibrance, then saturation, about the same luminance.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void Colour(D d, float vibrance, float saturation, V &o0, V &o1, V &o2)
{
    const V zero = hn::Zero(d);
    const V yd = Luminance(d, o0, o1, o2);
    const V top = hn::Max(hn::Max(o0, o1), o2);
    const V bottom = hn::Min(hn::Min(o0, o1), o2);
    const V sat = hn::IfThenZeroElse(hn::Le(top, hn::Set(d, 1e-6f)), hn::Div(hn::Sub(top, bottom), top));
    const V vib =
        hn::Max(hn::MulAdd(hn::Set(d, vibrance), hn::Sub(hn::Set(d, 1.0f), sat), hn::Set(d, 1.0f)), zero);
    const V satGain = hn::Set(d, saturation);
    const auto toned = [&](V v) {
        const V w = hn::MulAdd(hn::Sub(v, yd), vib, yd);
        return hn::MulAdd(hn::Sub(w, yd), satGain, yd);
    };
    o0 = toned(o0);
    o1 = toned(o1);
    o2 = toned(o2);
}

template <class D, class V = hn::Vec<D>> HWY_INLINE V Encode(D d, V v)
{
    return sm::SrgbEncodeFrom(d, v, sm::PowPoly(d, v, hn::Set(d, 1.0f / 2.4f)));
}
template <class D, class V = hn::Vec<D>> HWY_INLINE V Decode(D d, V v)
{
    const V base = hn::Mul(hn::Add(v, hn::Set(d, 0.055f)), hn::Set(d, 1.0f / 1.055f));
    return sm::SrgbDecodeFrom(d, v, sm::PowPoly(d, base, hn::Set(d, 2.4f)));
}

// The y of the quadratic Bezier (p0, p1, p2) where its x equals v. Its b is
// positive on both of the contrast curve's segments, so the root is
// -2c / (b + sqrt(b^2 - 4ac)): the form (-b + sqrt(...)) / 2a cancels where v
// nears p0 (near black, half a percent off at 1e-6), and this one also holds
// as a nears 0.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V BezierSolved(D d, V p0x, V p0y, V p1x, V p1y, V p2x, V p2y, V v)
{
    const V two = hn::Set(d, 2.0f), zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const V A = hn::Add(hn::NegMulAdd(two, p1x, p0x), p2x);
    const V B = hn::Mul(two, hn::Sub(p1x, p0x));
    const V C = hn::Sub(p0x, v);
    const V root = hn::Sqrt(hn::Max(hn::NegMulAdd(hn::Mul(hn::Set(d, 4.0f), A), C, hn::Mul(B, B)), zero));
    V t = hn::Div(hn::Mul(hn::Set(d, -2.0f), C), hn::Max(hn::Add(B, root), hn::Set(d, 1e-6f)));
    t = hn::Min(hn::Max(t, zero), one);
    const V u = hn::Sub(one, t);
    return hn::MulAdd(hn::Mul(t, t), p2y,
                      hn::MulAdd(hn::Mul(hn::Mul(two, u), t), p1y, hn::Mul(hn::Mul(u, u), p0y)));
}

// The model-5 contrast curve of strength c (per pixel) about 0.46, on v in 0..1.
template <class D, class V = hn::Vec<D>> HWY_INLINE V ContrastCurve(D d, V v, V c)
{
    const V avg = hn::Set(d, 0.46f), one = hn::Set(d, 1.0f), zero = hn::Zero(d), halfV = hn::Set(d, 0.5f);
    const V k = hn::Mul(c, hn::Set(d, 1.0f / 250.0f));
    const V lessK = hn::Sub(hn::Set(d, 0.6f), k), moreK = hn::Add(hn::Set(d, 0.6f), k);
    const V p1x = hn::NegMulAdd(avg, lessK, avg), p1y = hn::NegMulAdd(avg, moreK, avg);
    const V rest = hn::Sub(one, avg);
    const V p2x = hn::MulAdd(rest, lessK, avg), p2y = hn::MulAdd(rest, moreK, avg);
    const V mx = hn::Mul(hn::Add(p1x, p2x), halfV), my = hn::Mul(hn::Add(p1y, p2y), halfV);
    const V vc = hn::Min(hn::Max(v, zero), one);
    // Each lane solves only its own segment: (0, p1, m) up to m, (m, p2, 1) past it.
    const auto low = hn::Le(vc, mx);
    const V curved = BezierSolved(d, hn::IfThenZeroElse(low, mx), hn::IfThenZeroElse(low, my),
                                  hn::IfThenElse(low, p1x, p2x), hn::IfThenElse(low, p1y, p2y),
                                  hn::IfThenElse(low, mx, one), hn::IfThenElse(low, my, one), vc);
    return hn::IfThenElse(hn::Lt(hn::Abs(c), hn::Set(d, 0.01f)), v, curved);
}

// A quadratic Bezier segment of the lightness curve.
struct Segment {
    float p0x, p0y, p1x, p1y, p2x, p2y;
};

// The y of the quadratic Bezier `high` (where `upper`) or `low` where its x
// equals v, as the lightness curve solves it; each lane solves only its own.
template <class D, class V = hn::Vec<D>, class M = hn::Mask<D>>
HWY_INLINE V BezierAt(D d, const Segment &low, const Segment &high, M upper, V v)
{
    const auto pick = [&](float lowValue, float highValue) {
        return hn::IfThenElse(upper, hn::Set(d, highValue), hn::Set(d, lowValue));
    };
    const float lowA = low.p0x - 2 * low.p1x + low.p2x, lowB = 2 * (low.p1x - low.p0x);
    const float highA = high.p0x - 2 * high.p1x + high.p2x, highB = 2 * (high.p1x - high.p0x);
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const V B = pick(lowB, highB);
    const V C = hn::Sub(pick(low.p0x, high.p0x), v);
    const V root = hn::Sqrt(
        hn::Max(hn::NegMulAdd(pick(4 * lowA, 4 * highA), C, pick(lowB * lowB, highB * highB)), zero));
    V t = hn::Div(hn::Mul(hn::Set(d, -2.0f), C), hn::Max(hn::Add(B, root), hn::Set(d, 1e-6f)));
    t = hn::Min(hn::Max(t, zero), one);
    const V u = hn::Sub(one, t);
    return hn::MulAdd(hn::Mul(t, t), pick(low.p2y, high.p2y),
                      hn::MulAdd(hn::Mul(hn::Mul(hn::Set(d, 2.0f), u), t), pick(low.p1y, high.p1y),
                                 hn::Mul(hn::Mul(u, u), pick(low.p0y, high.p0y))));
}

// Pixels of a row the controls after the tone model take at a time: each
// control runs over a chunk before the next starts, so independent pixels
// overlap where one pixel's controls would form a long chain of powers.
constexpr int kTailChunk = 512;

// The model-5 contrast's strengths for a vector of the map's local contrast:
// the first up to 1.5, the rest beyond.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void ContrastStrengths(D d, const TailSettings &c, V dby, V &first, V &second)
{
    const V weight = hn::NegMulAdd(dby, hn::Set(d, c.localWeight), hn::Set(d, 1.0f));
    const V slope =
        hn::Mul(hn::Set(d, c.toneSlope), hn::Min(hn::Max(weight, hn::Set(d, 0.3f)), hn::Set(d, 3.0f)));
    const V strength = hn::Min(
        hn::Max(hn::Mul(sm::Log2Poly(d, hn::Mul(slope, hn::Set(d, 1.0f / 1.35f))), hn::Set(d, 1.0f / 0.7f)),
                hn::Set(d, -3.0f)),
        hn::Set(d, 3.0f));
    const V inner = hn::Min(hn::Max(strength, hn::Set(d, -1.5f)), hn::Set(d, 1.5f));
    first = hn::Mul(inner, hn::Set(d, 65.0f));
    second = hn::Mul(hn::Sub(strength, inner), hn::Set(d, 65.0f));
}

// The contrast curve of strength k on values in 0..1, in linear terms.
template <class D, class V = hn::Vec<D>> HWY_INLINE V ContrastLinear(D d, V v, V k)
{
    return Decode(d, ContrastCurve(d, Encode(d, v), k));
}

// The lightness curve (two Bezier segments in sRGB terms) on values in 0..1,
// in linear terms.
template <class D, class V = hn::Vec<D>> HWY_INLINE V LightnessLinear(D d, const TailSettings &c, V v)
{
    const Segment low{0, 0, c.toeX, c.toeY, c.middleX, c.middleY};
    const Segment high{c.middleX, c.middleY, c.shoulderX, c.shoulderY, 1, 1};
    const V e = Encode(d, v);
    return Decode(d, BezierAt(d, low, high, hn::Not(hn::Le(e, hn::Set(d, c.middleX))), e));
}

// The highlights' gain of a pixel of luminance Y: model 5's lift of the
// seen value (mode 1) or a gain in stops by it (mode 2).
template <class D, class V = hn::Vec<D>> HWY_INLINE V HighlightsGain(D d, const TailSettings &c, V Y)
{
    const V one = hn::Set(d, 1.0f);
    const V s = sm::PowPoly(d, hn::Min(hn::Max(Y, hn::Zero(d)), one), hn::Set(d, 1.0f / 2.2f));
    if (c.highlightsMode == 1) {
        const V want =
            hn::MulAdd(hn::Mul(hn::Set(d, c.hlA), SmoothStep(d, c.hlFrom, c.hlTo, s)), hn::Sub(one, s), s);
        return sm::PowPoly(d, hn::Div(want, hn::Max(s, hn::Set(d, 0.0001f))), hn::Set(d, 2.2f));
    }
    const V reach = hn::Mul(hn::Set(d, c.hlReach), SmoothStep(d, c.hlFrom, c.hlTo, s));
    return sm::Exp2Term(d, hn::Mul(hn::Set(d, c.hlGain), reach));
}

// The gain broad white, whites and deepen highlights give a pixel of
// luminance Y: gains by the seen brightness, whose luminance's log2 each
// gain of 2^e moves by e, so it is carried along rather than taken anew.
template <class D, class V = hn::Vec<D>> HWY_INLINE V BrightnessGain(D d, const TailSettings &c, V Y)
{
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto dark = hn::Le(Y, zero); // gains keep it so
    V lg = sm::Log2Poly(d, Y);
    V total = one;
    // The luminance's log2, clamped to 0..1, to the 1/2.2.
    const auto seen = [&] {
        return hn::IfThenZeroElse(dark, sm::Exp2Term(d, hn::Mul(hn::Set(d, 1.0f / 2.2f), hn::Min(lg, zero))));
    };
    const auto gain = [&](float stops, float from, float to) {
        const V e = hn::Mul(hn::Set(d, stops), SmoothStep(d, from, to, seen()));
        total = hn::Mul(total, sm::Exp2Term(d, e));
        lg = hn::Add(lg, e);
    };
    for (int i = 0; i < c.broadPasses; ++i)
        gain(c.broadGain, 0.05f, 0.85f);
    for (int i = 0; i < c.whites.passes; ++i)
        gain(c.whites.gain, c.whites.from, c.whites.to);
    if (c.deepen) {
        const V ph = seen();
        const auto on = hn::And(hn::Gt(ph, hn::Set(d, 0.4f)), hn::Lt(ph, one));
        const V t = hn::Mul(hn::Sub(ph, hn::Set(d, 0.4f)), hn::Set(d, 1.0f / 0.6f));
        const V u = hn::Sub(one, t);
        const V bend = hn::Mul(hn::Mul(hn::Mul(t, t), hn::Mul(u, u)),
                               hn::MulAdd(hn::Set(d, 2.0f), t, hn::Set(d, -1.0f)));
        const V t1 = hn::MulAdd(hn::Set(d, c.deepenK), bend, t);
        // (want / ph)^2.2, with ph^2.2 the clamped luminance.
        const V want = hn::MulAdd(hn::Set(d, 0.6f), hn::Min(hn::Max(t1, zero), one), hn::Set(d, 0.4f));
        const V k =
            sm::Exp2Term(d, hn::Sub(hn::Mul(hn::Set(d, 2.2f), sm::Log2Poly(d, want)), hn::Min(lg, zero)));
        total = hn::IfThenElse(on, hn::Mul(total, k), total);
    }
    return total;
}

// Tabulates gain (a vector of luminances to their gains), which must be
// constant from `scale` on and for luminances at or below 0.
template <class D, class F> HWY_INLINE void FillLumaGain(D d, LumaGainTable &t, float scale, const F &gain)
{
    using V = hn::Vec<D>;
    t.scale = scale;
    t.past = hn::GetLane(gain(hn::Set(d, scale)));
    t.dark = hn::GetLane(gain(hn::Zero(d)));
    simd::HWY_NAMESPACE::FillCurveTable(d, t.gains, [&](V u) { return gain(hn::Mul(u, hn::Set(d, scale))); });
}

// The tabulated gain at luminance Y (a NaN reads as the smallest); gain
// gives it where Y lies below the table's first knot (deep black, where the
// gain bends as a power of Y).
template <class D, class F, class V = hn::Vec<D>>
HWY_INLINE V LumaGainAt(D d, const LumaGainTable &t, V Y, const F &gain)
{
    const V one = hn::Set(d, 1.0f), first = hn::Set(d, 1.0f / float(1 << simd::kCurveOctaves));
    const V u = hn::Mul(Y, hn::Set(d, 1.0f / t.scale));
    V ratio = sm::CurveAt(d, t.gains, hn::Min(hn::Max(u, first), one));
    const auto deep = hn::AndNot(hn::Le(Y, hn::Zero(d)), hn::Lt(u, first));
    if (!hn::AllFalse(d, deep))
        ratio = hn::IfThenElse(deep, gain(Y), ratio);
    return hn::IfThenElse(hn::Le(Y, hn::Zero(d)), hn::Set(d, t.dark),
                          hn::IfThenElse(hn::Ge(u, one), hn::Set(d, t.past), ratio));
}

// The tail's tables for these settings (mapped: the contrast's strengths
// vary by pixel, so it keeps its own evaluation). Each thread keeps the
// last ones made while the settings stay.
TailCurves tailCurves(const TailSettings &c, bool mapped)
{
    struct Made {
        TailCurvesKey key;
        bool second = false;
        simd::CurveTable contrast, contrastSecond, lightness;
        LumaGainTable highlights, brightness;
    };
    thread_local std::unique_ptr<Made> made;
    TailCurvesKey key;
    key.contrast = c.contrast && !mapped;
    key.lightness = c.lightness;
    if (key.contrast)
        key.toneSlope = c.toneSlope;
    if (key.lightness) {
        key.toeX = c.toeX;
        key.toeY = c.toeY;
        key.middleX = c.middleX;
        key.middleY = c.middleY;
        key.shoulderX = c.shoulderX;
        key.shoulderY = c.shoulderY;
    }
    key.highlightsMode = c.highlightsMode;
    if (c.highlightsMode != 0) {
        key.hlA = c.hlA;
        key.hlFrom = c.hlFrom;
        key.hlTo = c.hlTo;
        key.hlGain = c.hlGain;
        key.hlReach = c.hlReach;
    }
    key.broadGain = c.broadGain;
    key.broadPasses = c.broadPasses;
    key.whites = c.whites;
    key.deepen = c.deepen;
    key.deepenK = c.deepenK;
    const bool brightness = c.broadPasses > 0 || c.whites.passes > 0 || c.deepen;
    if (!key.contrast && !key.lightness && c.highlightsMode == 0 && !brightness)
        return {};
    if (!made || !(made->key == key)) {
        if (!made)
            made = std::make_unique<Made>();
        made->key = key;
        const hn::ScalableTag<float> d;
        using V = hn::Vec<decltype(d)>;
        if (key.contrast) {
            V first, second;
            ContrastStrengths(d, c, hn::Zero(d), first, second);
            const float k1 = hn::GetLane(first), k2 = hn::GetLane(second);
            simd::HWY_NAMESPACE::FillCurveTable(d, made->contrast,
                                                [&](V v) { return ContrastLinear(d, v, hn::Set(d, k1)); });
            made->second = std::abs(k2) >= 0.01f;
            if (made->second)
                simd::HWY_NAMESPACE::FillCurveTable(
                    d, made->contrastSecond, [&](V v) { return ContrastLinear(d, v, hn::Set(d, k2)); });
        }
        if (key.lightness)
            simd::HWY_NAMESPACE::FillCurveTable(d, made->lightness,
                                                [&](V v) { return LightnessLinear(d, c, v); });
        // The highlights' gain is constant past white.
        if (c.highlightsMode != 0)
            FillLumaGain(d, made->highlights, 1.0f, [&](V Y) { return HighlightsGain(d, c, Y); });
        // The brightness gains are constant from where every one of them
        // starts past white.
        if (brightness) {
            float at = 1, least = 1;
            for (int i = 0; i < c.broadPasses; ++i)
                least = std::min(least, at *= std::exp2(c.broadGain));
            for (int i = 0; i < c.whites.passes; ++i)
                least = std::min(least, at *= std::exp2(c.whites.gain));
            FillLumaGain(d, made->brightness, 1.0f / least, [&](V Y) { return BrightnessGain(d, c, Y); });
        }
    }
    TailCurves t;
    if (key.contrast) {
        t.contrast = &made->contrast;
        if (made->second)
            t.contrastSecond = &made->contrastSecond;
    }
    if (key.lightness)
        t.lightness = &made->lightness;
    if (c.highlightsMode != 0)
        t.highlights = &made->highlights;
    if (brightness)
        t.brightness = &made->brightness;
    return t;
}

// The controls after the tone model over a row held channel by channel, in place; dby is the map's
// local contrast channel (zeros without a map); curves are the tables of tailCurves.
void tailRow(const TailSettings &c, const TailCurves &curves, int width, const float *dby, float *rs,
             float *gs, float *bs)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto clamp01 = [&](V v) { return hn::Min(hn::Max(v, zero), one); };
    for (int x0 = 0; x0 < width; x0 += kTailChunk) {
        const int x1 = std::min(width, x0 + kTailChunk);
        // f(x, o0, o1, o2) on each vector of the chunk, in place.
        const auto each = [&](const auto &f) {
            for (int x = x0; x < x1; x += N) {
                V o0 = hn::LoadU(d, rs + x), o1 = hn::LoadU(d, gs + x), o2 = hn::LoadU(d, bs + x);
                f(x, o0, o1, o2);
                hn::StoreU(o0, d, rs + x);
                hn::StoreU(o1, d, gs + x);
                hn::StoreU(o2, d, bs + x);
            }
        };
        // The contrast of model 5, in sRGB space.
        if (c.contrast && curves.contrast) {
            for (float *plane : {rs, gs, bs})
                for (int x = x0; x < x1; x += N)
                    hn::StoreU(sm::CurveAt(d, *curves.contrast, clamp01(hn::LoadU(d, plane + x))), d,
                               plane + x);
            if (curves.contrastSecond)
                each([&](int, V &o0, V &o1, V &o2) {
                    const V y1 = hn::Max(Luminance(d, o0, o1, o2), hn::Set(d, 1e-6f));
                    const V k = hn::Div(sm::CurveAt(d, *curves.contrastSecond, clamp01(y1)), y1);
                    o0 = clamp01(hn::Mul(o0, k));
                    o1 = clamp01(hn::Mul(o1, k));
                    o2 = clamp01(hn::Mul(o2, k));
                });
        } else if (c.contrast) {
            // The curve's strengths by the map's local contrast, once per
            // pixel of the chunk.
            alignas(64) float firsts[kTailChunk], seconds[kTailChunk];
            bool anySecond = false;
            for (int x = x0; x < x1; x += N) {
                V first, second;
                ContrastStrengths(d, c, hn::LoadU(d, dby + x), first, second);
                hn::Store(first, d, firsts + (x - x0));
                hn::Store(second, d, seconds + (x - x0));
                anySecond = anySecond || !hn::AllFalse(d, hn::Ge(hn::Abs(second), hn::Set(d, 0.01f)));
            }
            // A channel at a time, the encoding in one pass and the curve
            // with the decoding in the next: shorter chains overlap better.
            for (float *plane : {rs, gs, bs}) {
                for (int x = x0; x < x1; x += N)
                    hn::StoreU(Encode(d, clamp01(hn::LoadU(d, plane + x))), d, plane + x);
                for (int x = x0; x < x1; x += N)
                    hn::StoreU(
                        Decode(d, ContrastCurve(d, hn::LoadU(d, plane + x), hn::Load(d, firsts + (x - x0)))),
                        d, plane + x);
            }
            if (anySecond)
                each([&](int x, V &o0, V &o1, V &o2) {
                    const V second = hn::Load(d, seconds + (x - x0));
                    const auto more = hn::Ge(hn::Abs(second), hn::Set(d, 0.01f));
                    if (!hn::AllFalse(d, more)) {
                        const V y1 = hn::Max(Luminance(d, o0, o1, o2), hn::Set(d, 1e-6f));
                        const V k = hn::Div(ContrastLinear(d, clamp01(y1), second), y1);
                        o0 = hn::IfThenElse(more, clamp01(hn::Mul(o0, k)), o0);
                        o1 = hn::IfThenElse(more, clamp01(hn::Mul(o1, k)), o1);
                        o2 = hn::IfThenElse(more, clamp01(hn::Mul(o2, k)), o2);
                    }
                });
        }
        // Highlights, by the luminance.
        if (curves.highlights)
            each([&](int, V &o0, V &o1, V &o2) {
                const V k = LumaGainAt(d, *curves.highlights, Luminance(d, o0, o1, o2),
                                       [&](V Y) { return HighlightsGain(d, c, Y); });
                o0 = hn::Mul(o0, k);
                o1 = hn::Mul(o1, k);
                o2 = hn::Mul(o2, k);
            });
        // Wide exposure: the lightest and darkest channel on a power curve
        // in display terms, the middle one kept in its place.
        if (c.wide)
            each([&](int, V &o0, V &o1, V &o2) {
                const V hi = hn::Max(hn::Max(o0, o1), o2), lo = hn::Min(hn::Min(o0, o1), o2);
                const V gam = hn::Set(d, c.wideGamma);
                const V hi1 = hn::IfThenElse(hn::Gt(hi, one), hi, sm::PowPoly(d, clamp01(hi), gam));
                const V lo1 = sm::PowPoly(d, clamp01(lo), gam);
                const V spread = hn::Sub(hi, lo);
                const auto wide = hn::Gt(spread, hn::Set(d, 1e-7f));
                const V stretch = hn::Div(hn::Sub(hi1, lo1), spread);
                const auto placed = [&](V v) {
                    return hn::IfThenElse(wide, hn::Max(hn::MulAdd(hn::Sub(v, lo), stretch, lo1), zero), hi1);
                };
                o0 = placed(o0);
                o1 = placed(o1);
                o2 = placed(o2);
            });
        // Broad white, whites and deepen highlights, by the luminance.
        if (curves.brightness)
            each([&](int, V &o0, V &o1, V &o2) {
                const V k = LumaGainAt(d, *curves.brightness, Luminance(d, o0, o1, o2),
                                       [&](V Y) { return BrightnessGain(d, c, Y); });
                o0 = hn::Mul(o0, k);
                o1 = hn::Mul(o1, k);
                o2 = hn::Mul(o2, k);
            });
        // Mid-highlights.
        if (c.midHighlights)
            each([&](int, V &o0, V &o1, V &o2) {
                const V s = sm::PowPoly(d, clamp01(Luminance(d, o0, o1, o2)), hn::Set(d, 1.0f / 2.2f));
                const auto on = hn::And(hn::Gt(s, hn::Set(d, 0.0001f)), hn::Lt(s, one));
                V s1 = s;
                for (int i = 0; i < 2; ++i)
                    s1 = clamp01(
                        hn::MulAdd(hn::Mul(hn::Set(d, c.midK), sm::PowPoly(d, s1, hn::Set(d, c.midPower))),
                                   hn::Sub(one, s1), s1));
                const V k = sm::PowPoly(d, hn::Div(s1, s), hn::Set(d, 2.2f));
                o0 = hn::IfThenElse(on, hn::Mul(o0, k), o0);
                o1 = hn::IfThenElse(on, hn::Mul(o1, k), o1);
                o2 = hn::IfThenElse(on, hn::Mul(o2, k), o2);
            });
        // Lightness, a channel at a time (each on its own).
        if (c.lightness)
            for (float *plane : {rs, gs, bs})
                for (int x = x0; x < x1; x += N)
                    hn::StoreU(sm::CurveAt(d, *curves.lightness, clamp01(hn::LoadU(d, plane + x))), d,
                               plane + x);
        // Blacks, vibrance and saturation.
        if (c.blacks != 0)
            each([&](int, V &o0, V &o1, V &o2) {
                Blacks(d, c.blacks, c.blacksReach, c.blacksClear, o0, o1, o2);
            });
        if (c.vibrance != 0 || c.saturation != 1)
            each([&](int, V &o0, V &o1, V &o2) { Colour(d, c.vibrance, c.saturation, o0, o1, o2); });
    }
}

// A vector of scene exposure (interleaved rgba) through the white balance
// matrix; NaN and negatives read as 0 before and after it.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void loadBalanced(D d, const float *rgba, const float *balance, V &r, V &g, V &b)
{
    const V zero = hn::Zero(d);
    const auto m = [&](int i) { return hn::Set(d, balance[i]); };
    V r0, g0, b0, a;
    hn::LoadInterleaved4(d, rgba, r0, g0, b0, a);
    // NaN reads as 0 (Max gives its second operand when the first is NaN).
    r0 = hn::Max(r0, zero);
    g0 = hn::Max(g0, zero);
    b0 = hn::Max(b0, zero);
    r = hn::Max(hn::MulAdd(m(6), b0, hn::MulAdd(m(3), g0, hn::Mul(m(0), r0))), zero);
    g = hn::Max(hn::MulAdd(m(7), b0, hn::MulAdd(m(4), g0, hn::Mul(m(1), r0))), zero);
    b = hn::Max(hn::MulAdd(m(8), b0, hn::MulAdd(m(5), g0, hn::Mul(m(2), r0))), zero);
}

// The front of the other models over a row: scene exposure (interleaved
// rgba) and the map's exposure channel to working RGB in rs, gs, bs.
void frontRow(const FrontSettings &c, int width, const float *rgba, const float *dbx, float *rs, float *gs,
              float *bs)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    for (int x = 0; x < width; x += N) {
        V r, g, b;
        loadBalanced(d, rgba + 4 * x, c.balance, r, g, b);
        if (c.mapped) {
            const V gain = sm::Exp2Term(d, hn::Neg(hn::LoadU(d, dbx + x)));
            r = hn::Mul(r, gain);
            g = hn::Mul(g, gain);
            b = hn::Mul(b, gain);
        }
        if (c.highlights != 0)
            HighlightPreGain(d, c.highlights, r, g, b);
        hn::StoreU(r, d, rs + x);
        hn::StoreU(g, d, gs + x);
        hn::StoreU(b, d, bs + x);
    }
}

// Deepness over a row held channel by channel, in place: each pixel scaled
// by the base curve of its luma over the luma.
void deepnessRow(const DeepnessSettings &c, int width, float *rs, float *gs, float *bs)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    // baseL(v) = n2 v + (1 - n2)(2 - v^k) v^l, 0 for v <= 0: both powers
    // from one logarithm.
    const auto baseL = [&](V v) {
        const V lg = sm::Log2Poly(d, v);
        const V vk = sm::Exp2Term(d, hn::Mul(hn::Set(d, c.k), lg));
        const V vl = sm::Exp2Term(d, hn::Mul(hn::Set(d, c.l), lg));
        const V curved = hn::MulAdd(
            hn::Set(d, c.n2), v, hn::Mul(hn::Mul(hn::Set(d, 1 - c.n2), hn::Sub(hn::Set(d, 2.0f), vk)), vl));
        return hn::IfThenZeroElse(hn::Le(v, zero), curved);
    };
    for (int x = 0; x < width; x += N) {
        const V r = hn::LoadU(d, rs + x), g = hn::LoadU(d, gs + x), b = hn::LoadU(d, bs + x);
        const V yb = hn::MulAdd(hn::Set(d, 0.114f), b,
                                hn::MulAdd(hn::Set(d, 0.587f), g, hn::Mul(hn::Set(d, 0.299f), r)));
        const auto on = hn::Gt(yb, hn::Set(d, 1e-6f));
        if (hn::AllFalse(d, on))
            continue;
        const V mV = hn::Set(d, c.m), yV = hn::Set(d, c.y), mm = hn::Set(d, c.mm);
        const V linear = hn::MulAdd(hn::Sub(yb, mV), hn::Set(d, c.slope), yV);
        const V X = hn::Div(yb, mV);
        V below;
        if (c.raise) {
            // lower(X) = 1 - upper(1 - X).
            const V z = hn::Sub(one, X);
            V up;
            if (c.hr > 1) {
                up = hn::Sub(one, baseL(hn::Sub(one, z)));
            } else {
                const float x1 = (1 - c.hr) / c.mm, x2 = x1 + c.hr;
                const V inner = hn::MulAdd(
                    hn::Set(d, c.hr),
                    hn::Sub(one, baseL(hn::Sub(one, hn::Div(hn::Sub(z, hn::Set(d, x1)), hn::Set(d, c.hr))))),
                    hn::Set(d, 1 - c.hr));
                up = hn::IfThenElse(hn::Ge(z, hn::Set(d, x2)), one,
                                    hn::IfThenElse(hn::Lt(z, hn::Set(d, x1)), hn::Mul(z, mm), inner));
            }
            below = hn::Mul(hn::Sub(one, up), yV);
        } else {
            const float x1 = c.reach / 1.5f + 0.00001f;
            const V straight = hn::NegMulAdd(hn::Sub(one, X), mm, one);
            V low2 = straight;
            if (c.reach >= 0.001f) {
                const float y1 = 1 - (1 - x1) * c.mm;
                const V q = hn::Sub(one, hn::Div(X, hn::Set(d, x1)));
                const V q2 = hn::Mul(q, q);
                const V toe = hn::NegMulAdd(hn::Set(d, 1 - c.mm), hn::Mul(q2, q2),
                                            hn::MulAdd(mm, hn::Sub(X, hn::Set(d, x1)), hn::Set(d, y1)));
                low2 = hn::IfThenElse(hn::Gt(X, hn::Set(d, x1)), straight, toe);
            }
            below = hn::Mul(yV, low2);
        }
        const V curved = c.raise ? hn::IfThenElse(hn::Le(yb, mV), below, linear)
                                 : hn::IfThenElse(hn::Gt(yb, mV), linear, below);
        const V gain = hn::IfThenElse(on, hn::Div(hn::Max(curved, zero), yb), one);
        hn::StoreU(hn::IfThenElse(on, hn::Mul(r, gain), r), d, rs + x);
        hn::StoreU(hn::IfThenElse(on, hn::Mul(g, gain), g), d, gs + x);
        hn::StoreU(hn::IfThenElse(on, hn::Mul(b, gain), b), d, bs + x);
    }
}

// The default curve's print of a row: scene exposure (interleaved rgba) and
// the map's channels to working RGB in rs, gs, bs.
void curveRow(const CurveSettings &c, int width, const float *rgba, const float *dbx, const float *dby,
              float *rs, float *gs, float *bs)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V half = hn::Set(d, 0.5f);
    for (int x = 0; x < width; x += N) {
        V r, g, b;
        loadBalanced(d, rgba + 4 * x, c.balance, r, g, b);
        V slope = hn::Set(d, c.slope);
        if (c.mapped) {
            const V gain = sm::Exp2Term(d, hn::Neg(hn::LoadU(d, dbx + x)));
            r = hn::Mul(r, gain);
            g = hn::Mul(g, gain);
            b = hn::Mul(b, gain);
            const V weight =
                hn::NegMulAdd(hn::LoadU(d, dby + x), hn::Set(d, c.localWeight), hn::Set(d, 1.0f));
            slope = hn::Mul(slope, hn::Min(hn::Max(weight, hn::Set(d, 0.3f)), hn::Set(d, 3.0f)));
        }
        if (c.highlights != 0)
            HighlightPreGain(d, c.highlights, r, g, b);
        // Half per channel, half by luminance with the colour kept.
        const V y = Luminance(d, r, g, b);
        const V byLum = hn::IfThenZeroElse(hn::Le(y, hn::Set(d, 1e-8f)), hn::Div(ToneCurve(d, y, slope), y));
        V o0 = hn::Mul(half, hn::MulAdd(r, byLum, ToneCurve(d, r, slope)));
        V o1 = hn::Mul(half, hn::MulAdd(g, byLum, ToneCurve(d, g, slope)));
        V o2 = hn::Mul(half, hn::MulAdd(b, byLum, ToneCurve(d, b, slope)));
        if (c.highlightsGain != 0) {
            const V gain = sm::Exp2Term(
                d, hn::Mul(hn::Set(d, c.highlightsGain),
                           SmoothStep(d, c.highlightsFrom, c.highlightsTo, Seen(d, o0, o1, o2))));
            o0 = hn::Mul(o0, gain);
            o1 = hn::Mul(o1, gain);
            o2 = hn::Mul(o2, gain);
        }
        for (int i = 0; i < c.whites.passes; ++i) {
            const V gain =
                sm::Exp2Term(d, hn::Mul(hn::Set(d, c.whites.gain),
                                        SmoothStep(d, c.whites.from, c.whites.to, Seen(d, o0, o1, o2))));
            o0 = hn::Mul(o0, gain);
            o1 = hn::Mul(o1, gain);
            o2 = hn::Mul(o2, gain);
        }
        if (c.blacks != 0)
            Blacks(d, c.blacks, c.blacksReach, c.blacksClear, o0, o1, o2);
        if (c.vibrance != 0 || c.saturation != 1)
            Colour(d, c.vibrance, c.saturation, o0, o1, o2);
        hn::StoreU(o0, d, rs + x);
        hn::StoreU(o1, d, gs + x);
        hn::StoreU(o2, d, bs + x);
    }
}

// r, g, b (padded to whole groups of vectors) to the interleaved output:
// the first `whole` pixels (a multiple of 16) into out, the rest from the
// start of rest; rs, gs and bs are overwritten.
void finishRow(const DigitalFinish &f, int width, float *rs, float *gs, float *bs, int whole, float *out,
               float *rest)
{
    const hn::ScalableTag<float> d;
    const int N = int(hn::Lanes(d));
    const auto m = [&](int i) { return hn::Set(d, f.toOutput[i]); };
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    for (int x = 0; x < width; x += N) {
        const auto r0 = hn::LoadU(d, rs + x), g0 = hn::LoadU(d, gs + x), b0 = hn::LoadU(d, bs + x);
        hn::StoreU(hn::MulAdd(m(6), b0, hn::MulAdd(m(3), g0, hn::Mul(m(0), r0))), d, rs + x);
        hn::StoreU(hn::MulAdd(m(7), b0, hn::MulAdd(m(4), g0, hn::Mul(m(1), r0))), d, gs + x);
        hn::StoreU(hn::MulAdd(m(8), b0, hn::MulAdd(m(5), g0, hn::Mul(m(2), r0))), d, bs + x);
    }
    // Colours shown to stay within the knee's threshold skip the search; the
    // rest search for the solved edge.
    if (f.gamut)
        sm::CompressGamutRow<decltype(d), false, true, true, true>(d, f.gamutParams, rs, gs, bs, width);
    for (int x = 0; x < width; x += N)
        hn::StoreInterleaved4(hn::Max(hn::LoadU(d, rs + x), zero), hn::Max(hn::LoadU(d, gs + x), zero),
                              hn::Max(hn::LoadU(d, bs + x), zero), one, d,
                              x < whole ? out + 4 * x : rest + 4 * (x - whole));
}

// The pure tone model with the lamp glow of model 5 (no second pure
// variant, no wide scene) over a row held channel by channel, in place.
void pureRow(int width, float bleach, float *rs, float *gs, float *bs)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    // y up to 0.9, then 0.9 + 0.1 (1 - e^(-(y - 0.9) / 0.1)).
    const auto pureCurve = [&](V y) {
        y = hn::Max(y, zero);
        const V e =
            sm::Exp2Term(d, hn::Mul(hn::Sub(y, hn::Set(d, 0.9f)), hn::Set(d, -10.0f * 1.4426950408889634f)));
        return hn::IfThenElse(hn::Le(y, hn::Set(d, 0.9f)), y,
                              hn::MulAdd(hn::Set(d, 0.1f), hn::Sub(one, e), hn::Set(d, 0.9f)));
    };
    // y up to 0.8, then a shoulder towards 1.
    const auto shoulder = [&](V y) {
        y = hn::Max(y, zero);
        const V x = hn::Sub(y, hn::Set(d, 0.8f));
        return hn::IfThenElse(
            hn::Le(y, hn::Set(d, 0.8f)), y,
            hn::MulAdd(hn::Set(d, 0.2f), hn::Div(x, hn::Add(x, hn::Set(d, 0.2f))), hn::Set(d, 0.8f)));
    };
    const auto mix = [](V a, V b, V t) { return hn::MulAdd(hn::Sub(b, a), t, a); };
    for (int x = 0; x < width; x += N) {
        const V r = hn::LoadU(d, rs + x), g = hn::LoadU(d, gs + x), b = hn::LoadU(d, bs + x);
        const V Y = hn::Max(Luminance(d, r, g, b), zero);
        const V top = hn::Max(r, hn::Max(g, b));
        const auto dark = hn::Le(Y, hn::Set(d, 1e-9f));
        // Up to 0.9 the curve gives its input back, and the colour is kept.
        if (hn::AllTrue(d, hn::Le(hn::Max(top, Y), hn::Set(d, 0.9f)))) {
            hn::StoreU(hn::IfThenZeroElse(dark, r), d, rs + x);
            hn::StoreU(hn::IfThenZeroElse(dark, g), d, gs + x);
            hn::StoreU(hn::IfThenZeroElse(dark, b), d, bs + x);
            continue;
        }
        const V byY = hn::Div(pureCurve(Y), Y);
        const V t = hn::Mul(hn::Set(d, bleach), SmoothStep(d, 0.9f, 1.4f, top));
        V o0 = hn::IfThenZeroElse(dark, mix(hn::Mul(r, byY), pureCurve(r), t));
        V o1 = hn::IfThenZeroElse(dark, mix(hn::Mul(g, byY), pureCurve(g), t));
        V o2 = hn::IfThenZeroElse(dark, mix(hn::Mul(b, byY), pureCurve(b), t));
        // The lamp glow: far past white the channels take the shoulder.
        const V far = SmoothStep(d, 0.14f, 4.64f, sm::Log2Poly(d, hn::Max(top, hn::Set(d, 1e-6f))));
        const auto glows = hn::Gt(far, zero);
        o0 = hn::IfThenElse(glows, mix(o0, shoulder(r), far), o0);
        o1 = hn::IfThenElse(glows, mix(o1, shoulder(g), far), o1);
        o2 = hn::IfThenElse(glows, mix(o2, shoulder(b), far), o2);
        hn::StoreU(o0, d, rs + x);
        hn::StoreU(o1, d, gs + x);
        hn::StoreU(o2, d, bs + x);
    }
}

// The matched curve's knots 0..17 and the steps from each to the next,
// padded for whole vectors: read through lane permutes, which cost far
// less than gathers.
struct KnotTables {
    alignas(64) float value[32] = {};
    alignas(64) float step[32] = {};
    explicit KnotTables(const MatchedSettings &m)
    {
        for (int i = 0; i < 18; ++i) {
            value[i] = m.knots[i];
            step[i] = m.knots[i + 1] - m.knots[i];
        }
    }
};

// table[i] for i in 0..17, lane by lane: each vector's worth of the table
// permuted by i's low bits, the last one that i reaches kept.
template <class D, class VI, class V = hn::Vec<D>> HWY_INLINE V KnotAt(D d, const float *table, VI i)
{
    const hn::RebindToSigned<D> di;
    const int N = int(hn::Lanes(d));
    const auto lanes = hn::IndicesFromVec(d, hn::And(i, hn::Set(di, N - 1)));
    V out = hn::TableLookupLanes(hn::LoadU(d, table), lanes);
    for (int t = N; t < 18; t += N)
        out = hn::IfThenElse(hn::RebindMask(d, hn::Gt(i, hn::Set(di, t - 1))),
                             hn::TableLookupLanes(hn::LoadU(d, table + t), lanes), out);
    return out;
}

// The matched curve of one channel: 18 x^(1/2.2) / lastInput between the
// knots (pure2's shoulder past the first high knot), then ^2.2.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V MatchedCurve(D d, const MatchedSettings &m, const KnotTables &tables, V x)
{
    const hn::RebindToSigned<D> di;
    const V zero = hn::Zero(d);
    const V g =
        hn::Mul(sm::PowPoly(d, hn::Max(x, zero), hn::Set(d, 1.0f / 2.2f)), hn::Set(d, 18 / m.lastInput));
    const V at = hn::Min(hn::Max(hn::Floor(g), zero), hn::Set(d, 17.0f));
    const auto i = hn::ConvertTo(di, at);
    const V k0 = KnotAt(d, tables.value, i);
    V y = hn::MulAdd(KnotAt(d, tables.step, i), hn::Sub(g, at), k0);
    y = hn::IfThenElse(hn::Lt(g, hn::Set(d, 18.0f)), y, hn::Set(d, m.knots[18]));
    if (m.pure2) {
        const int j = m.firstHighKnot;
        const float y0 = m.knots[j];
        const float s0 = std::clamp(m.knots[j] - m.knots[j - 1], 0.002f, 0.08f);
        const V room = hn::Set(d, 1 - y0);
        const V t = hn::Mul(hn::Set(d, s0), hn::Sub(g, hn::Set(d, float(j))));
        const V shoulder = hn::MulAdd(room, hn::Div(t, hn::Add(t, room)), hn::Set(d, y0));
        y = hn::IfThenElse(hn::Gt(g, hn::Set(d, float(j))), shoulder, y);
    }
    return sm::PowPoly(d, hn::Max(y, zero), hn::Set(d, 2.2f));
}

// Which of r, g, b is the highest, the lowest and the middle one, decided
// as the scalar orderOf decides it (r >= g, g >= b, r >= b), ties included.
// Every outcome of the three comparisons (NaN's too) names each channel
// exactly once, so a channel that is neither the highest nor the middle one
// is the lowest.
template <class D> struct ChannelOrder {
    hn::Mask<D> hiR, hiG, loB, loG, midR, midG, midB;
};

template <class D, class V = hn::Vec<D>> HWY_INLINE ChannelOrder<D> OrderOf(V r, V g, V b)
{
    const auto rg = hn::Ge(r, g), gb = hn::Ge(g, b), rb = hn::Ge(r, b);
    ChannelOrder<D> o;
    o.midG = hn::Or(hn::And(rg, gb), hn::AndNot(rg, hn::AndNot(rb, hn::Not(gb))));
    o.midB = hn::Or(hn::And(rg, hn::AndNot(gb, rb)), hn::AndNot(rg, hn::AndNot(rb, gb)));
    o.midR = hn::Not(hn::Or(o.midG, o.midB));
    o.hiR = hn::And(rg, hn::Or(gb, rb));
    o.hiG = hn::AndNot(rg, hn::Or(rb, gb));
    o.loB = hn::Or(hn::And(rg, gb), hn::AndNot(rg, rb));
    o.loG = hn::AndNot(gb, rg);
    return o;
}

// The middle channel's result placed between the highest's and the
// lowest's (pMax, pMin) as its input lies between theirs, so the hue holds.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V PlacedMiddle(D d, const ChannelOrder<D> &o, V r, V g, V b, V pMax, V pMin)
{
    const V hi = hn::IfThenElse(o.hiR, r, hn::IfThenElse(o.hiG, g, b));
    const V lo = hn::IfThenElse(o.loB, b, hn::IfThenElse(o.loG, g, r));
    const V mid = hn::IfThenElse(o.midG, g, hn::IfThenElse(o.midB, b, r));
    const V span = hn::Sub(hi, lo);
    const auto flat = hn::Eq(hi, lo);
    return hn::IfThenElse(flat, pMin,
                          hn::MulAdd(hn::Sub(pMax, pMin),
                                     hn::Div(hn::Sub(mid, lo), hn::IfThenElse(flat, hn::Set(d, 1.0f), span)),
                                     pMin));
}

// A channel-wise curve of r, g, b with the middle channel's result placed
// between the others' (PlacedMiddle), so the hue holds. The middle
// channel's own result would be replaced, so the curve is taken of the
// highest and the lowest input alone (two curves for three): the same bits
// as taking it of every channel, since the curve works lane by lane. The
// highest and lowest results are left in pHi and pLo, the order in order.
template <class D, class F, class V = hn::Vec<D>>
HWY_INLINE void CurveHueKept(D d, V r, V g, V b, const F &curve, V &o0, V &o1, V &o2, V &pHi, V &pLo,
                             ChannelOrder<D> &order)
{
    order = OrderOf<D>(r, g, b);
    const ChannelOrder<D> &o = order;
    pHi = curve(hn::IfThenElse(o.hiR, r, hn::IfThenElse(o.hiG, g, b)));
    pLo = curve(hn::IfThenElse(o.loB, b, hn::IfThenElse(o.loG, g, r)));
    const V placed = PlacedMiddle(d, o, r, g, b, pHi, pLo);
    o0 = hn::IfThenElse(o.midR, placed, hn::IfThenElse(o.hiR, pHi, pLo));
    o1 = hn::IfThenElse(o.midG, placed, hn::IfThenElse(o.hiG, pHi, pLo));
    o2 = hn::IfThenElse(o.midB, placed, hn::IfThenElse(o.loB, pLo, pHi));
}

// atan2(y, x) from Highway's atan of a ratio at most 1; (0, 0) gives 0.
template <class D, class V = hn::Vec<D>> HWY_INLINE V Atan2(D d, V y, V x)
{
    const V ax = hn::Abs(x), ay = hn::Abs(y);
    const V big = hn::Max(ax, ay), small = hn::Min(ax, ay);
    const V ratio = hn::IfThenZeroElse(hn::Eq(big, hn::Zero(d)), hn::Div(small, big));
    V t = hn::Atan(d, ratio);
    t = hn::IfThenElse(hn::Gt(ay, ax), hn::Sub(hn::Set(d, 1.57079632679489662f), t), t);
    t = hn::IfThenElse(hn::Lt(x, hn::Zero(d)), hn::Sub(hn::Set(d, 3.14159265358979324f), t), t);
    return hn::CopySign(t, y);
}

// Oranges turned a little towards red and made a little richer (pure2's
// last step), in Oklab over Rec. 2020 LMS; other colours pass unchanged.
template <class D, class V = hn::Vec<D>> HWY_INLINE void WarmOranges(D d, V &r, V &g, V &b)
{
    const V zero = hn::Zero(d);
    const auto k = [&](float v) { return hn::Set(d, v); };
    const auto dot = [&](float a, V x, float bb, V y, float c, V z) {
        return hn::MulAdd(k(c), z, hn::MulAdd(k(bb), y, hn::Mul(k(a), x)));
    };
    const V cr = hn::Max(r, zero), cg = hn::Max(g, zero), cb = hn::Max(b, zero);
    const V l = dot(0.6166884f, cr, 0.3601591f, cg, 0.0230433f, cb);
    const V m = dot(0.2651402f, cr, 0.6358565f, cg, 0.0990302f, cb);
    const V s = dot(0.1001506f, cr, 0.2040043f, cg, 0.6963247f, cb);
    // Greys and cooler colours, whose S is their largest cone value, have
    // B = 0.0259 q0 + 0.7828 q1 - 0.8087 q2 at most 4e-8 q2 (the weights'
    // sum) plus the roots' and the sum's rounding: below 1e-4 while S is at
    // most 1e5 (q2 at most 47), where no colour of chroma 0.0099 lies
    // within the turned hues (B at least sin 31 degrees of the chroma).
    if (hn::AllTrue(d, hn::And(hn::And(hn::Ge(s, l), hn::Ge(s, m)), hn::Le(s, k(1e5f)))))
        return;
    const V q0 = sm::CbrtNewton(d, l), q1 = sm::CbrtNewton(d, m), q2 = sm::CbrtNewton(d, s);
    const V L = dot(0.2104542553f, q0, 0.7936177850f, q1, -0.0040720468f, q2);
    const V A = dot(1.9779984951f, q0, -2.4285922050f, q1, 0.4505937099f, q2);
    const V B = dot(0.0259040371f, q0, 0.7827717662f, q1, -0.8086757660f, q2);
    // Only colours of some chroma (past 0.01) with hues between 32 and 102
    // degrees turn. Where every lane lies clearly outside (less chroma, or a
    // hue a degree or more past either end, far beyond the roundings of the
    // angle below) none turns, and the angle is not taken.
    const V chroma2 = hn::MulAdd(A, A, hn::Mul(B, B));
    const float from = 31.0f * 3.14159265358979f / 180.0f, to = 103.0f * 3.14159265358979f / 180.0f;
    const auto pastFrom = hn::Ge(hn::NegMulAdd(k(std::sin(from)), A, hn::Mul(k(std::cos(from)), B)), zero);
    const auto beforeTo = hn::Ge(hn::NegMulAdd(k(std::cos(to)), B, hn::Mul(k(std::sin(to)), A)), zero);
    if (hn::AllFalse(d, hn::And(hn::Ge(chroma2, k(0.0099f * 0.0099f)), hn::And(pastFrom, beforeTo))))
        return;
    const V C = hn::Sqrt(chroma2);
    const V h = hn::Mul(Atan2(d, B, A), k(180.0f / 3.14159265358979f));
    const V one = k(1.0f);
    const V w = hn::Mul(hn::Mul(SmoothStep(d, 32, 52, h), hn::Sub(one, SmoothStep(d, 82, 102, h))),
                        hn::Mul(SmoothStep(d, 0.01f, 0.05f, C), hn::Sub(one, SmoothStep(d, 0.8f, 0.95f, L))));
    const auto turned = hn::And(hn::Ge(C, k(0.00001f)), hn::Gt(w, zero));
    if (hn::AllFalse(d, turned))
        return;
    // (C cos h, C sin h) is (A, B): turn it by 10 w degrees back and scale it.
    const V angle = hn::Mul(w, k(10.0f * 3.14159265358979f / 180.0f));
    const V grow = hn::MulAdd(w, k(0.07f), one);
    const V cs = hn::Mul(hn::Cos(d, angle), grow), sn = hn::Mul(hn::Sin(d, angle), grow);
    const V A2 = hn::MulAdd(A, cs, hn::Mul(B, sn));
    const V B2 = hn::NegMulAdd(A, sn, hn::Mul(B, cs));
    const auto cube = [](V v) { return hn::Mul(hn::Mul(v, v), v); };
    const V l2 = cube(dot(1.0f, L, 0.3963377774f, A2, 0.2158037573f, B2));
    const V m2 = cube(dot(1.0f, L, -0.1055613458f, A2, -0.0638541728f, B2));
    const V s2 = cube(dot(1.0f, L, -0.0894841775f, A2, -1.2914855480f, B2));
    r = hn::IfThenElse(turned, hn::Max(dot(2.1401403f, l2, -1.2463559f, m2, 0.1064317f, s2), zero), r);
    g = hn::IfThenElse(turned, hn::Max(dot(-0.8848324f, l2, 2.1631727f, m2, -0.2783616f, s2), zero), g);
    b = hn::IfThenElse(turned, hn::Max(dot(-0.0485791f, l2, -0.4544909f, m2, 1.5023563f, s2), zero), b);
}

// The camera-matched model without hue fixes over a row held channel by
// channel, in place. The digital print's share of each detail render and
// export of the default RAW look is mostly this model: as vectors it keeps
// the zoom's edits within their 300 ms.
void matchedRow(const MatchedSettings &settings, int width, float *rs, float *gs, float *bs)
{
    // A copy the row's stores cannot alias: its values stay in registers.
    const MatchedSettings m = settings;
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto mix = [](V a, V b, V t) { return hn::MulAdd(hn::Sub(b, a), t, a); };
    const KnotTables tables(m);
    for (int x = 0; x < width; x += N) {
        V r = hn::LoadU(d, rs + x), g = hn::LoadU(d, gs + x), b = hn::LoadU(d, bs + x);
        if (m.wideScene) {
            const V y = hn::Min(
                hn::Mul(hn::Max(Luminance(d, r, g, b), hn::Set(d, 1e-7f)), hn::Set(d, 1.0f / 32)), one);
            const V gain = sm::PowPoly(d, y, hn::Set(d, m.wideGamma));
            r = hn::Mul(r, gain);
            g = hn::Mul(g, gain);
            b = hn::Mul(b, gain);
        }
        const auto curve = [&](V v) { return MatchedCurve(d, m, tables, v); };
        V o0, o1, o2, pHi, pLo;
        ChannelOrder<hn::ScalableTag<float>> order;
        CurveHueKept(d, r, g, b, curve, o0, o1, o2, pHi, pLo, order);
        if (m.kept) {
            const V inv = hn::Set(d, 1 / m.kg), kg = hn::Set(d, m.kg);
            const V r1 = hn::Mul(r, inv), g1 = hn::Mul(g, inv), b1 = hn::Mul(b, inv);
            V k0, k1, k2, kHi, kLo;
            ChannelOrder<hn::ScalableTag<float>> keptOrder;
            CurveHueKept(d, r1, g1, b1, curve, k0, k1, k2, kHi, kLo, keptOrder);
            k0 = hn::Mul(k0, kg);
            k1 = hn::Mul(k1, kg);
            k2 = hn::Mul(k2, kg);
            const V fade = hn::Sub(one, SmoothStep(d, 0, 0.55f, Seen(d, k0, k1, k2)));
            const V gain = sm::Exp2(d, hn::Mul(hn::Set(d, m.log2kg * 0.4f), fade));
            const V t = SmoothStep(d, 0.5f, 0.9f, Seen(d, o0, o1, o2));
            o0 = mix(hn::Mul(k0, gain), o0, t);
            o1 = mix(hn::Mul(k1, gain), o1, t);
            o2 = mix(hn::Mul(k2, gain), o2, t);
        }
        if (m.pure2) {
            // Where t is 0 in every lane the mix gives o back (o and the
            // curves are finite and never -0, or o is NaN and stays so), and
            // the middle channel's own curve is not needed. Up to 0.48 the
            // power gives at most 0.7163, far short of the step's 0.72 for
            // its rounding: t is 0 without taking it.
            const V brightest = sm::Clamp01(d, hn::Max(o0, hn::Max(o1, o2)));
            const V top = hn::AllTrue(d, hn::Le(brightest, hn::Set(d, 0.48f)))
                              ? zero
                              : sm::PowPoly(d, brightest, hn::Set(d, 1.0f / 2.2f));
            const V t = hn::Mul(hn::Set(d, 0.85f), SmoothStep(d, 0.72f, 0.98f, top));
            if (!hn::AllFalse(d, hn::Gt(t, zero))) {
                const V pMid = curve(hn::IfThenElse(order.midG, g, hn::IfThenElse(order.midB, b, r)));
                const V pr = hn::IfThenElse(order.midR, pMid, hn::IfThenElse(order.hiR, pHi, pLo));
                const V pg = hn::IfThenElse(order.midG, pMid, hn::IfThenElse(order.hiG, pHi, pLo));
                const V pb = hn::IfThenElse(order.midB, pMid, hn::IfThenElse(order.loB, pLo, pHi));
                o0 = mix(o0, pr, t);
                o1 = mix(o1, pg, t);
                o2 = mix(o2, pb, t);
            }
            WarmOranges(d, o0, o1, o2);
        } else if (m.glow) {
            const V top = hn::Max(r, hn::Max(g, b));
            const V far = SmoothStep(d, 0.14f, 4.64f, sm::Log2Poly(d, hn::Max(top, hn::Set(d, 1e-6f))));
            if (!hn::AllFalse(d, hn::Gt(far, zero))) {
                const auto shoulder = [&](V v) {
                    v = hn::Max(v, zero);
                    const V over = hn::Sub(v, hn::Set(d, 0.8f));
                    return hn::IfThenElse(hn::Le(v, hn::Set(d, 0.8f)), v,
                                          hn::MulAdd(hn::Set(d, 0.2f),
                                                     hn::Div(over, hn::Add(over, hn::Set(d, 0.2f))),
                                                     hn::Set(d, 0.8f)));
                };
                o0 = mix(o0, shoulder(r), far);
                o1 = mix(o1, shoulder(g), far);
                o2 = mix(o2, shoulder(b), far);
            }
        }
        hn::StoreU(o0, d, rs + x);
        hn::StoreU(o1, d, gs + x);
        hn::StoreU(o2, d, bs + x);
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(finishRow);
HWY_EXPORT(curveRow);
HWY_EXPORT(tailRow);
HWY_EXPORT(pureRow);
HWY_EXPORT(matchedRow);
HWY_EXPORT(frontRow);
HWY_EXPORT(deepnessRow);
HWY_EXPORT(tailCurves);

namespace {

using V3 = std::array<float, 3>;
constexpr float kPi = 3.14159265358979f;

using maths::smoothstep;
float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}
V3 mix3(const V3 &a, const V3 &b, float t)
{
    return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)};
}
V3 operator*(V3 v, float k)
{
    return {v[0] * k, v[1] * k, v[2] * k};
}
float lum(const V3 &c)
{
    return maths::luminance<float>(c[0], c[1], c[2]);
}
float seen(const V3 &c)
{
    return std::pow(std::clamp(lum(c), 0.0f, 1.0f), 1.0f / 2.2f);
}
float maxOf(const V3 &c)
{
    return std::max(c[0], std::max(c[1], c[2]));
}
float minOf(const V3 &c)
{
    return std::min(c[0], std::min(c[1], c[2]));
}
float cbrtSigned(float x)
{
    return std::copysign(std::cbrt(std::abs(x)), x);
}
// Matrix by columns c0, c1, c2.
V3 apply(const float4 &c0, const float4 &c1, const float4 &c2, const V3 &v)
{
    return {c0.x * v[0] + c1.x * v[1] + c2.x * v[2], c0.y * v[0] + c1.y * v[1] + c2.y * v[2],
            c0.z * v[0] + c1.z * v[1] + c2.z * v[2]};
}
V3 labOfLMS(const V3 &lms)
{
    const V3 q{cbrtSigned(lms[0]), cbrtSigned(lms[1]), cbrtSigned(lms[2])};
    return {0.2104542553f * q[0] + 0.7936177850f * q[1] - 0.0040720468f * q[2],
            1.9779984951f * q[0] - 2.4285922050f * q[1] + 0.4505937099f * q[2],
            0.0259040371f * q[0] + 0.7827717662f * q[1] - 0.8086757660f * q[2]};
}
V3 lmsOfLab(const V3 &lab)
{
    const V3 q{lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2],
               lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2],
               lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2]};
    return {q[0] * q[0] * q[0], q[1] * q[1] * q[1], q[2] * q[2] * q[2]};
}
// Working Rec. 2020 RGB to and from Oklab's LMS, for the hue tools.
V3 toLMS2020(const V3 &c)
{
    return apply({0.6166884f, 0.2651402f, 0.1001506f}, {0.3601591f, 0.6358565f, 0.2040043f},
                 {0.0230433f, 0.0990302f, 0.6963247f}, c);
}
V3 fromLMS2020(const V3 &c)
{
    return apply({2.1401403f, -0.8848324f, -0.0485791f}, {-1.2463559f, 2.1631727f, -0.4544909f},
                 {0.1064317f, -0.2783616f, 1.5023563f}, c);
}

// Channel order by value, decided by r >= g, g >= b, r >= b.
struct Order {
    int hi, mid, lo;
};
Order orderOf(const V3 &c)
{
    const bool rg = c[0] >= c[1], gb = c[1] >= c[2], rb = c[0] >= c[2];
    if (rg)
        return gb ? Order{0, 1, 2} : rb ? Order{0, 2, 1} : Order{2, 0, 1};
    return rb ? Order{1, 0, 2} : gb ? Order{1, 2, 0} : Order{2, 1, 0};
}

// Per-channel results p of inputs i, the middle one placed so the hue holds.
V3 hueKept(const V3 &i, V3 p)
{
    const Order o = orderOf(i);
    const float hi = i[std::size_t(o.hi)], mid = i[std::size_t(o.mid)], lo = i[std::size_t(o.lo)];
    const float pMax = p[std::size_t(o.hi)], pMin = p[std::size_t(o.lo)];
    p[std::size_t(o.mid)] = hi == lo ? pMin : pMin + (pMax - pMin) * (mid - lo) / (hi - lo);
    return p;
}

// ---- Tone controls ----------------------------------------------------------------

// Deepness of strength b with shoulder reach sr: the base curve's constants.
DeepnessSettings deepnessOf(float b, float sr)
{
    DeepnessSettings c;
    c.raise = b > 0;
    c.b = b;
    if (b < 0) {
        c.m = 0.5f;
        c.slope = 1 + b;
        c.y = -b + c.m * c.slope;
        c.mm = c.slope * c.m / c.y;
        c.reach = 2 - sr;
        return c;
    }
    c.slope = 1 / (1 - b);
    c.m = b + 0.25f * (1 - b);
    c.y = (c.m - b) * c.slope;
    c.mm = c.slope * c.m / c.y;
    c.hr = sr;
    c.n2 = sr > 1 ? 2 * (sr - 1) / c.mm : 0.0f;
    c.k = std::sqrt((c.mm - 1) * (c.mm - c.n2) * 0.5f) / (1 - c.n2);
    c.l = (c.mm - c.n2) / (1 - c.n2) + c.k;
    return c;
}

// ---- Tone models --------------------------------------------------------------------

float shoulder(float y)
{
    y = std::max(y, 0.0f);
    if (y <= 0.8f)
        return y;
    const float x = y - 0.8f;
    return 0.8f + 0.2f * x / (x + 0.2f);
}
float pureCurve(float y)
{
    y = std::max(y, 0.0f);
    return y <= 0.9f ? y : 0.9f + 0.1f * (1 - std::exp(-(y - 0.9f) / 0.1f));
}

class Print {
public:
    explicit Print(const DigitalUniforms &uniforms) : u(uniforms)
    {
        std::copy_n(&u.mapper.x, 20, knots);
        for (int i = 0; i < 48; ++i) {
            hue[4 * i] = u.hueFix[std::size_t(i)].x;
            hue[4 * i + 1] = u.hueFix[std::size_t(i)].y;
            hue[4 * i + 2] = u.hueFix[std::size_t(i)].z;
            hue[4 * i + 3] = u.hueFix[std::size_t(i)].w;
        }
        model = u.flags.z;
        model5 = u.flags.w == 1;
        pure2 = u.tone4.w > 0.5f;
        for (int i = 1; i <= 17; ++i)
            if (knots[i] >= 0.78f) {
                firstHighKnot = i;
                break;
            }
        wideScene = u.tone5.x < 0 && (model5 || model == 0);
    }

    // The front (balance, map, highlight pre-gain) runs in frontRow and
    // deepness in deepnessRow before tonedByModel, the controls after it in
    // tailRow.
    FrontSettings frontSettings() const
    {
        FrontSettings c;
        const float4 *columns[3] = {&u.balance0, &u.balance1, &u.balance2};
        for (int i = 0; i < 3; ++i) {
            c.balance[3 * i] = columns[i]->x;
            c.balance[3 * i + 1] = columns[i]->y;
            c.balance[3 * i + 2] = columns[i]->z;
        }
        c.mapped = u.flags.x != 0;
        c.highlights = model5 ? 0.0f : u.tone.y;
        return c;
    }

    // The plain pure model of model 5 (no second variant, no wide scene),
    // which pureRow does a row at a time in vectors.
    bool purePlain() const { return model == 5 && model5 && !pure2 && !wideScene; }

    // The camera-matched model without hue fixes, which matchedRow does a
    // row at a time in vectors.
    bool matchedPlain() const { return model == 4 && !(u.hueFixOn.x > 0.5f); }
    MatchedSettings matchedSettings() const
    {
        MatchedSettings m;
        std::copy_n(knots, 20, m.knots);
        m.lastInput = u.spline3.w;
        m.firstHighKnot = firstHighKnot;
        m.pure2 = pure2;
        m.glow = model5 && !pure2;
        m.kg = u.tone4.z;
        m.kept = m.kg > 0 && m.kg < 0.999f;
        m.log2kg = m.kept ? std::log2(m.kg) : 0.0f;
        m.wideScene = wideScene;
        m.wideGamma = 0.8f * u.tone5.x * 0.69314718f / -5.18053436279296875f;
        return m;
    }

    // Wide scene and the tone model, after deepness (deepnessRow).
    V3 tonedByModel(V3 rgb, float dby) const
    {
        // Wide scene.
        if (wideScene) {
            const float g1 = 0.8f * u.tone5.x * 0.69314718f / -5.18053436279296875f;
            rgb = rgb * std::pow(std::min(std::max(lum(rgb), 1e-7f) / 32, 1.0f), g1);
        }

        // The tone model.
        const float slope = u.tone.x * std::clamp(1 - dby * u.tone2.w, 0.3f, 3.0f);
        V3 out;
        if (model == 1) {
            out = sigmoid(rgb);
        } else if (model == 2) {
            out = filmic(rgb);
        } else if (model == 3) {
            out =
                hueKept(rgb, {toneCurve(rgb[0], slope), toneCurve(rgb[1], slope), toneCurve(rgb[2], slope)});
        } else if (model == 5) {
            out = pure(rgb, pure2 ? 0.25f : 0.5f);
        } else if (model == 4) {
            out = matched(rgb);
            const float kg = u.tone4.z;
            if (kg > 0 && kg < 0.999f) {
                V3 kept = matched(rgb * (1 / kg)) * kg;
                kept = kept * std::exp2(std::log2(kg) * 0.4f * (1 - smoothstep(0, 0.55f, seen(kept))));
                out = mix3(kept, out, smoothstep(0.5f, 0.9f, seen(out)));
            }
            if (u.hueFixOn.x > 0.5f)
                out = cameraHues(out);
            if (pure2) {
                const V3 per{matchedCurve(rgb[0]), matchedCurve(rgb[1]), matchedCurve(rgb[2])};
                const float top = std::pow(std::clamp(maxOf(out), 0.0f, 1.0f), 1.0f / 2.2f);
                out = mix3(out, per, 0.85f * smoothstep(0.72f, 0.98f, top));
            }
        } else {
            const float Y = lum(rgb);
            const float byLum = Y <= 1e-8f ? 0.0f : toneCurve(Y, slope) / Y;
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = 0.5f * toneCurve(rgb[c], slope) + 0.5f * (rgb[c] * byLum);
        }
        if (model5 && !(model == 4 && pure2))
            out = lampGlow(out, rgb);
        if (pure2)
            out = warmOranges(out);

        return out;
    }

private:
    static float toneCurve(float x, float c)
    {
        const float xc = std::pow(std::max(x, 0.0f) / 0.18f, c);
        return xc / (xc + 4.5555553436279296875f);
    }

    V3 sigmoid(const V3 &rgb) const
    {
        V3 p;
        for (std::size_t c = 0; c < 3; ++c) {
            const float f = std::pow(u.mapper.z + std::max(rgb[c], 0.0f), u.mapper.x);
            p[c] = std::pow(f / (u.mapper.w + f), u.mapper.y);
        }
        const Order o = orderOf(rgb);
        const auto hiI = std::size_t(o.hi), midI = std::size_t(o.mid), loI = std::size_t(o.lo);
        const float hi = rgb[hiI], mid = rgb[midI], lo = rgb[loI];
        const float pMax = p[hiI], pMid = p[midI], pMin = p[loI];
        const float chroma = hi - lo;
        const float ms = chroma == 0 ? 0.0f : (mid - lo) / chroma;
        const float naiveMid = pMin + (pMax - pMin) * ms;
        const float perChannel = pMin + pMid + pMax;
        const float naive = pMin + naiveMid + pMax;
        const float blend = lo + mid == 0 ? 0.0f : 2 * lo / (lo + mid);
        const float target = blend * perChannel + (1 - blend) * naive;
        V3 o3;
        if (naiveMid <= pMid) {
            const float m = (ms * pMax + (1 - ms) * (target - pMax)) / (2 - ms);
            o3[loI] = target - pMax - m;
            o3[midI] = m;
            o3[hiI] = pMax;
        } else {
            const float m = (pMin * (1 - ms) + ms * (target - pMin)) / (1 + ms);
            o3[loI] = pMin;
            o3[midI] = m;
            o3[hiI] = target - pMin - m;
        }
        return o3;
    }

    float spline(float x) const
    {
        const float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
        if (x < u.spline3.x)
            return u.spline0.x + u.spline0.y * x + u.spline0.z * x2 + u.spline0.w * x3 + u.spline1.x * x4;
        if (x > u.spline3.y)
            return u.spline1.y + u.spline1.z * x + u.spline1.w * x2 + u.spline2.x * x3 + u.spline2.y * x4;
        return u.spline2.z + u.spline2.w * x;
    }

    V3 filmic(const V3 &rgb) const
    {
        const V3 a{std::abs(rgb[0]), std::abs(rgb[1]), std::abs(rgb[2])};
        const float cubes = a[0] * a[0] * a[0] + a[1] * a[1] * a[1] + a[2] * a[2] * a[2];
        const float squares = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        const float norm = std::max(cubes / std::max(squares, 1e-12f), 1.0f / 65536.0f);
        V3 ratios = {rgb[0] / norm, rgb[1] / norm, rgb[2] / norm};
        const float least = minOf(ratios);
        if (least < 0)
            for (float &v : ratios)
                v -= least;
        const float x =
            std::clamp((std::log2(norm / u.mapper.x) - u.mapper.y) / u.mapper.z, 1.0f / 65536.0f, 1.0f);
        const float y = std::clamp(spline(x), u.spline3.z, u.spline3.w);
        return ratios * std::pow(y, u.mapper.w);
    }

    static V3 pure(const V3 &rgb, float bleach)
    {
        const float Y = std::max(lum(rgb), 0.0f);
        if (Y <= 1e-9f)
            return {0, 0, 0};
        const V3 l = rgb * (pureCurve(Y) / Y);
        const V3 per{pureCurve(rgb[0]), pureCurve(rgb[1]), pureCurve(rgb[2])};
        return mix3(l, per, bleach * smoothstep(0.9f, 1.4f, maxOf(rgb)));
    }

    float matchedCurve(float x) const
    {
        const float g = 18 * std::pow(std::max(x, 0.0f), 1.0f / 2.2f) / u.spline3.w;
        if (pure2 && g > float(firstHighKnot)) {
            const int j = firstHighKnot;
            const float y0 = knots[j];
            const float s0 = std::clamp(knots[j] - knots[j - 1], 0.002f, 0.08f);
            const float room = 1 - y0;
            const float t = s0 * (g - float(j));
            return std::pow(std::max(y0 + room * t / (t + room), 0.0f), 2.2f);
        }
        if (!(g < 18))
            return std::pow(std::max(knots[18], 0.0f), 2.2f);
        const int i = std::clamp(int(std::floor(g)), 0, 17);
        return std::pow(std::max(mixf(knots[i], knots[i + 1], g - float(i)), 0.0f), 2.2f);
    }

    V3 matched(const V3 &rgb) const
    {
        return hueKept(rgb, {matchedCurve(rgb[0]), matchedCurve(rgb[1]), matchedCurve(rgb[2])});
    }

    float hueBin(int level, int bin, int part) const
    {
        return hue[(16 * level + ((bin % 16) + 16) % 16) * 3 + part];
    }

    float catmullRom(int level, float t, int part) const
    {
        if (!(t >= 0.0f && t <= 16.0f)) // a NaN hue (from a NaN colour) reads the first bin
            t = 0.0f;
        const int i = int(std::floor(t));
        const float f = t - float(i);
        const float p0 = hueBin(level, i - 1, part), p1 = hueBin(level, i, part);
        const float p2 = hueBin(level, i + 1, part), p3 = hueBin(level, i + 2, part);
        return p1 +
               0.5f * f * ((p2 - p0) + f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + f * (3 * (p1 - p2) + p3 - p0)));
    }

    float hueCorrection(float t, float C, int part) const
    {
        constexpr float levels[4] = {0.02f, 0.07f, 0.13f, 0.20f};
        const int l = C > 0.13f ? 2 : (C > 0.07f ? 1 : 0);
        const float g = std::clamp((C - levels[l]) / (levels[l + 1] - levels[l]), 0.0f, 1.0f);
        return mixf(catmullRom(l, t, part), catmullRom(l + 1, t, part), g);
    }

    V3 cameraHues(const V3 &rgb) const
    {
        const V3 lab =
            labOfLMS(toLMS2020({std::max(rgb[0], 0.0f), std::max(rgb[1], 0.0f), std::max(rgb[2], 0.0f)}));
        const float C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
        if (C < 1e-6f || lab[0] <= 0)
            return rgb;
        float h = std::atan2(lab[2], lab[1]);
        if (h < 0)
            h += 2 * kPi;
        const float t = 16 * h / (2 * kPi);
        const float fade = smoothstep(0, 0.035f, C);
        const float gain = std::max(hueCorrection(t, C, 0), 0.0f);
        const float shift = hueCorrection(t, C, 1) * fade;
        const float light = mixf(1, hueCorrection(t, C, 2), fade);
        const float h2 = h + shift;
        return fromLMS2020(lmsOfLab({lab[0] * light, C * gain * std::cos(h2), C * gain * std::sin(h2)}));
    }

    static V3 warmOranges(const V3 &c)
    {
        const V3 lab =
            labOfLMS(toLMS2020({std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f)}));
        const float C = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
        if (C < 0.00001f)
            return c;
        const float h = std::atan2(lab[2], lab[1]) * (180.0f / kPi);
        const float w = smoothstep(32, 52, h) * (1 - smoothstep(82, 102, h)) * smoothstep(0.01f, 0.05f, C) *
                        (1 - smoothstep(0.8f, 0.95f, lab[0]));
        if (w <= 0)
            return c;
        const float h2 = (h - 10 * w) * (kPi / 180.0f);
        const float C2 = C * (1 + 0.07f * w);
        V3 o = fromLMS2020(lmsOfLab({lab[0], C2 * std::cos(h2), C2 * std::sin(h2)}));
        for (float &v : o)
            v = std::max(v, 0.0f);
        return o;
    }

    static V3 lampGlow(const V3 &mapped, const V3 &rgb)
    {
        const float far = smoothstep(0.14f, 4.64f, std::log2(std::max(maxOf(rgb), 1e-6f)));
        if (far <= 0)
            return mapped;
        return mix3(mapped, {shoulder(rgb[0]), shoulder(rgb[1]), shoulder(rgb[2])}, far);
    }

    const DigitalUniforms &u;
    float knots[20];
    float hue[192];
    int model = 0;
    bool model5 = false, pure2 = false, wideScene = false;
    int firstHighKnot = 18;
};

DigitalFinish finishOf(const DigitalUniforms &u)
{
    DigitalFinish f;
    const float4 *out[3] = {&u.workingToOutput0, &u.workingToOutput1, &u.workingToOutput2};
    const float4 *to[3] = {&u.gamutRGBToLMS0, &u.gamutRGBToLMS1, &u.gamutRGBToLMS2};
    const float4 *from[3] = {&u.gamutLMSToRGB0, &u.gamutLMSToRGB1, &u.gamutLMSToRGB2};
    for (int c = 0; c < 3; ++c) {
        const float4 *sets[3] = {out[c], to[c], from[c]};
        float *dsts[3] = {f.toOutput, f.gamutParams.toLms, f.gamutParams.fromLms};
        for (int k = 0; k < 3; ++k) {
            dsts[k][3 * c] = sets[k]->x;
            dsts[k][3 * c + 1] = sets[k]->y;
            dsts[k][3 * c + 2] = sets[k]->z;
        }
    }
    f.gamut = u.flags.y != 0;
    f.gamutParams.threshold = u.gamut.x;
    f.gamutParams.limit = u.gamut.y;
    f.gamutParams.power = u.gamut.z;
    return f;
}

// Past this value (its display value past the toe's reach, with room for
// the powers' rounding) Toe gives its input back.
float toeClear(float blacks, float reach0)
{
    const float a = std::abs(blacks);
    const float reach = blacks < 0 ? reach0 * (1 + 0.5f * a) : reach0 * (1 + 0.25f * a);
    return std::pow(reach, 2.2f) * 1.001f;
}

WhitesSettings whitesOf(const DigitalUniforms &u)
{
    WhitesSettings w;
    const float whites = u.tone.w;
    if (whites == 0)
        return w;
    const float t = 2 * std::clamp(u.tone.z, 0.0f, 1.0f);
    w.from = t <= 1 ? mixf(0.7f, 0.3f, t) : mixf(0.3f, -0.35f, t - 1);
    w.to = t <= 1 ? mixf(1.0f, 0.95f, t) : mixf(0.95f, 0.64f, t - 1);
    const float stops = std::min(1.4f, 0.8f / (0.315f * (1.5f / (w.to - w.from)) * 0.5f * (w.from + w.to)));
    w.passes = whites > 0 ? 1 : 2;
    w.gain = whites > 0 ? (whites / 0.6f) * stops : 0.5f * (whites / 0.6f) * stops;
    return w;
}

// The default curve's settings when the recipe uses nothing else.
std::optional<CurveSettings> curveSettingsOf(const DigitalUniforms &u)
{
    if (u.flags.z != 0 || u.flags.w == 1 || u.tone4.w > 0.5f || u.tone3.z != 0 || u.tone5.x != 0 ||
        u.tone5.y != 0 || u.tone5.z != 0 || u.tone4.x != 0 || u.tone3.x != 0)
        return std::nullopt;
    CurveSettings c;
    const float4 *columns[3] = {&u.balance0, &u.balance1, &u.balance2};
    for (int i = 0; i < 3; ++i) {
        c.balance[3 * i] = columns[i]->x;
        c.balance[3 * i + 1] = columns[i]->y;
        c.balance[3 * i + 2] = columns[i]->z;
    }
    c.mapped = u.flags.x != 0;
    c.highlights = u.tone.y;
    c.slope = u.tone.x; // by the map's local contrast where there is one
    c.localWeight = u.tone2.w;
    if (u.tone.y != 0) {
        const float k = std::clamp(u.tone3.w, 0.0f, 1.0f);
        c.highlightsGain = u.tone.y * 1.6f * (1 + 1.3f * k) * (1 + std::clamp(u.tone5.w, 0.0f, 1.0f));
        c.highlightsFrom = mixf(0.3f, 0.12f, k);
        c.highlightsTo = mixf(0.8f, 0.92f, k);
    }
    c.whites = whitesOf(u);
    if (u.tone2.x != 0) {
        const float br = std::clamp(u.tone3.y, 0.0f, 1.0f) - 0.5f;
        c.blacks = u.tone2.x;
        c.blacksReach = 0.4f * std::exp2(1.36f * br + 1.5f * std::max(br, 0.0f) * std::max(br, 0.0f));
        c.blacksClear = toeClear(c.blacks, c.blacksReach);
    }
    c.vibrance = u.tone2.z;
    c.saturation = std::max(1 + u.tone2.y, 0.0f);
    return c;
}

TailSettings tailSettingsOf(const DigitalUniforms &u)
{
    TailSettings c;
    const bool model5 = u.flags.w == 1;
    const bool wideScene = u.tone5.x < 0 && (model5 || u.flags.z == 0);
    c.contrast = model5;
    c.toneSlope = u.tone.x;
    c.localWeight = u.tone2.w;
    const float highlights = u.tone.y;
    const float k = std::clamp(u.tone3.w, 0.0f, 1.0f);
    if (model5 && highlights > 0) {
        const float more = 1 + std::clamp(u.tone5.w, 0.0f, 1.0f);
        c.highlightsMode = 1;
        c.hlA = 0.8f * (1 - std::exp(-3 * (1 + 0.5f * (more - 1)) * std::min(highlights / 0.45f, 1.0f)));
        c.hlFrom = 0.25f - 0.15f * (more - 1);
        c.hlTo = 0.8f - 0.15f * (more - 1);
    } else if (highlights != 0) {
        const bool own = model5 && highlights < 0;
        c.highlightsMode = 2;
        c.hlReach = own ? 0.3f * k : 1.0f;
        c.hlFrom = own ? mixf(0.6f, 0.4f, k) : mixf(0.3f, 0.12f, k);
        c.hlTo = own ? 0.97f : mixf(0.8f, 0.92f, k);
        c.hlGain = highlights * 1.6f * (1 + (own ? 3.5f : 1.3f) * k) *
                   (own ? 1.0f : 1 + std::clamp(u.tone5.w, 0.0f, 1.0f));
    }
    if (u.tone5.x != 0 && !wideScene) {
        const float target = std::clamp(0.46f * std::exp2(u.tone5.x / 2.2f), 0.06f, 0.9f);
        c.wide = true;
        c.wideGamma = std::log(target) / -0.776528775691986083984375f;
    }
    const float broad = u.tone5.y;
    if (broad != 0) {
        c.broadPasses = broad > 0 ? 1 : 2;
        c.broadGain = broad > 0 ? 1.3f * broad : 0.55f * broad;
    }
    c.whites = whitesOf(u);
    if (u.tone5.z != 0) {
        c.deepen = true;
        c.deepenK = u.tone5.z > 0 ? u.tone5.z * 7.5f : u.tone5.z * 7.0f;
    }
    if (u.tone4.x != 0) {
        c.midHighlights = true;
        c.midK = 0.5f * u.tone4.x;
        c.midPower = u.tone4.y > 0 ? u.tone4.y : 3.0f;
    }
    if (u.tone3.x != 0) {
        const float br = u.tone3.x;
        c.lightness = true;
        if (br > 0) {
            c.toeX = 0.1f;
            c.toeY = 0.1f + br / 150.0f;
            c.shoulderX = 0.7f;
            c.shoulderY = std::min(1.0f, 0.7f + br / 300.0f);
        } else {
            c.toeX = std::max(0.0f, 0.1f - br / 150.0f);
            c.toeY = 0.1f;
            c.shoulderX = 0.7f - br / 300.0f;
            c.shoulderY = 0.7f;
        }
        c.middleX = (c.toeX + c.shoulderX) * 0.5f;
        c.middleY = (c.toeY + c.shoulderY) * 0.5f;
    }
    if (u.tone2.x != 0) {
        const float br = std::clamp(u.tone3.y, 0.0f, 1.0f) - 0.5f;
        c.blacks = u.tone2.x;
        c.blacksReach = 0.4f * std::exp2(1.36f * br + 1.5f * std::max(br, 0.0f) * std::max(br, 0.0f));
        c.blacksClear = toeClear(c.blacks, c.blacksReach);
    }
    c.vibrance = u.tone2.z;
    c.saturation = std::max(1 + u.tone2.y, 0.0f);
    return c;
}

} // namespace

void digital_print(const CpuDispatch &dispatch, int firstRow, int lastRow)
{
    const CpuImage &exposed = dispatch.sampled(0);
    const CpuImage &dst = dispatch.storageImage(1);
    const CpuImage &dodgeBurn = dispatch.sampled(2);
    const DigitalUniforms &u = dispatch.uniform<DigitalUniforms>(3);
    const Shape &shape = dispatch.uniform<Shape>(4);
    const bool mapped = u.flags.x != 0;
    if (mapped && (dodgeBurn.width < 1 || dodgeBurn.height < 1))
        throw std::runtime_error("the print's dodge & burn map is empty");
    const int width = std::min(dispatch.size.width(), dst.width);
    if (exposed.width < width || exposed.height < std::min(lastRow, dst.height))
        throw std::runtime_error("the print's input is smaller than its output");

    const Print print(u);
    const std::optional<CurveSettings> curve = curveSettingsOf(u);
    const TailSettings tail = tailSettingsOf(u);
    const DigitalFinish finish = finishOf(u);
    const FrontSettings frontSettings = print.frontSettings();
    const DeepnessSettings deepness = deepnessOf(u.tone3.z, u.flags.w == 1 ? 1.0f : 0.75f);
    const TailCurves curves = curve ? TailCurves{} : HWY_DYNAMIC_DISPATCH(tailCurves)(tail, mapped);
    std::optional<MatchedSettings> matched;
    if (print.matchedPlain())
        matched = print.matchedSettings();
    // Rows padded past the widest vector.
    const std::size_t padded = std::size_t(width) + 64;
    thread_local std::vector<float> rgba, rs, gs, bs, dbx, dby;
    rgba.assign(padded * 4, 0.0f);
    rs.assign(padded, 0.0f);
    gs.assign(padded, 0.0f);
    bs.assign(padded, 0.0f);
    dbx.assign(padded, 0.0f);
    dby.assign(padded, 0.0f);
    float *mapRows[2] = {dbx.data(), dby.data()};
    std::optional<MapSampler> sampler;
    if (mapped)
        sampler.emplace(dodgeBurn, shape, dst.width, dst.height);
    // Pixels in whole groups of 16 read from and written to the pictures in
    // place where they hold four floats a pixel; the rest go through rgba.
    const bool direct = exposed.format == PixelFormat::RGBA32F && dst.format == PixelFormat::RGBA32F;
    const int whole = direct ? width - width % 16 : 0;
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        exposed.loadRow(y, whole, width - whole, rgba.data());
        const float *in = direct ? exposed.rowF32(y) : nullptr;
        if (sampler)
            sampler->row(y, width, 2, mapRows);
        // The front over the pixels in place, then over the rest.
        const auto front = [&](const auto &part) {
            if (whole > 0)
                part(whole, in, 0);
            if (width > whole)
                part(width - whole, rgba.data(), whole);
        };
        if (curve) {
            front([&](int count, const float *from, int at) {
                HWY_DYNAMIC_DISPATCH(curveRow)
                (*curve, count, from, dbx.data() + at, dby.data() + at, rs.data() + at, gs.data() + at,
                 bs.data() + at);
            });
        } else {
            front([&](int count, const float *from, int at) {
                HWY_DYNAMIC_DISPATCH(frontRow)
                (frontSettings, count, from, dbx.data() + at, rs.data() + at, gs.data() + at, bs.data() + at);
            });
            if (u.tone3.z != 0)
                HWY_DYNAMIC_DISPATCH(deepnessRow)(deepness, width, rs.data(), gs.data(), bs.data());
            if (print.purePlain()) {
                HWY_DYNAMIC_DISPATCH(pureRow)(width, 0.5f, rs.data(), gs.data(), bs.data());
            } else if (matched) {
                HWY_DYNAMIC_DISPATCH(matchedRow)(*matched, width, rs.data(), gs.data(), bs.data());
            } else {
                for (int x = 0; x < width; ++x) {
                    const auto i = std::size_t(x);
                    const V3 o = print.tonedByModel({rs[i], gs[i], bs[i]}, dby[i]);
                    rs[i] = o[0];
                    gs[i] = o[1];
                    bs[i] = o[2];
                }
            }
            HWY_DYNAMIC_DISPATCH(tailRow)(tail, curves, width, dby.data(), rs.data(), gs.data(), bs.data());
        }
        HWY_DYNAMIC_DISPATCH(finishRow)
        (finish, width, rs.data(), gs.data(), bs.data(), whole, direct ? dst.rowF32(y) : nullptr,
         rgba.data());
        dst.storeRow(y, whole, width - whole, rgba.data());
    }
}

} // namespace compute::kernels
#endif
