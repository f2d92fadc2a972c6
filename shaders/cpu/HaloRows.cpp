#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/cpu/HaloRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

#include "platform/ScalarMaths.h"
#include "shaders/cpu/HaloRows.h"

#include <algorithm>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace compute::expose {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// smoothstep(e0, e1, x), 0 for NaN; the span's division is a multiply by
// its reciprocal (a float step from the quotient at most).
HWY_INLINE VF smoothstepOf(DF df, float e0, float e1, VF x)
{
    const VF t =
        hn::Min(hn::Max(hn::Mul(hn::Sub(x, hn::Set(df, e0)), hn::Set(df, 1.0f / (e1 - e0))), hn::Zero(df)),
                hn::Set(df, 1.0f));
    return hn::Mul(hn::Mul(t, t), hn::Sub(hn::Set(df, 3.0f), hn::Mul(hn::Set(df, 2.0f), t)));
}

HWY_INLINE VF lumaOf(DF df, VF r, VF g, VF b)
{
    return hn::Add(
        hn::Add(hn::Mul(r, hn::Set(df, maths::lumaRed<>)), hn::Mul(g, hn::Set(df, maths::lumaGreen<>))),
        hn::Mul(b, hn::Set(df, maths::lumaBlue<>)));
}

// max(v, floor), the floor for NaN.
HWY_INLINE VF MaxOf(VF v, VF floor)
{
    return hn::IfThenElse(hn::Gt(v, floor), v, floor);
}

// max(v, 0), 0 for NaN.
HWY_INLINE VF Positive(DF df, VF v)
{
    return hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), v);
}

// a / b for b > 0 from the processor's reciprocal estimate and one Newton
// step: within a float step or two of the quotient, at a fraction of a
// division's cost; the halo takes three per pixel and offset.
HWY_INLINE VF Quotient(DF df, VF a, VF b)
{
    VF r = hn::ApproximateReciprocal(b);
    r = hn::MulAdd(r, hn::NegMulAdd(b, r, hn::Set(df, 1.0f)), r);
    return hn::Mul(a, r);
}

HWY_INLINE VF lengthOf(VF r, VF g, VF b)
{
    return hn::Sqrt(hn::Add(hn::Add(hn::Mul(r, r), hn::Mul(g, g)), hn::Mul(b, b)));
}

// The sky weight of colours with negatives cut.
HWY_INLINE VF skyWeight(DF df, VF r, VF g, VF b, VF exposure)
{
    const VF blue = hn::Div(hn::Sub(b, r), MaxOf(hn::Add(b, r), hn::Set(df, 1e-6f)));
    return hn::Mul(smoothstepOf(df, 0.12f, 0.38f, blue),
                   smoothstepOf(df, 0.06f, 0.25f, hn::Mul(lumaOf(df, r, g, b), exposure)));
}

// Loads `count` RGBA pixels from `at` on (count <= lanes), zero past them.
HWY_INLINE void loadPixels(DF df, const float *at, int count, float *pad, VF &r, VF &g, VF &b, VF &a)
{
    const int lanes = int(hn::Lanes(df));
    if (count < lanes) {
        std::fill(pad, pad + 4 * lanes, 0.0f);
        std::copy_n(at, std::size_t(count) * 4, pad);
        at = pad;
    }
    hn::LoadInterleaved4(df, at, r, g, b, a);
}

void HaloPlanesRowImpl(const float *rgba, int count, float exposure, float *const planes[5])
{
    const DF df;
    const int lanes = int(hn::Lanes(df));
    HWY_ALIGN float pad[4 * hn::MaxLanes(df)];
    HWY_ALIGN float out[5][hn::MaxLanes(df)];
    const VF e = hn::Set(df, exposure);
    for (int x = 0; x < count; x += lanes) {
        const int n = std::min(lanes, count - x);
        VF r, g, b, a;
        loadPixels(df, rgba + std::size_t(x) * 4, n, pad, r, g, b, a);
        r = Positive(df, r), g = Positive(df, g), b = Positive(df, b);
        const VF values[5] = {r, g, b, skyWeight(df, r, g, b, e), lumaOf(df, r, g, b)};
        for (int k = 0; k < 5; ++k) {
            if (n == lanes) {
                hn::StoreU(values[k], df, planes[k] + x);
            } else {
                hn::Store(values[k], df, out[k]);
                std::copy_n(out[k], n, planes[k] + x);
            }
        }
    }
}

void PolariseRowImpl(float amount, float exposure, const float *best, const float *edge, const float *rgba,
                     int width, float *out)
{
    const DF df;
    const int lanes = int(hn::Lanes(df));
    HWY_ALIGN float pad[4 * hn::MaxLanes(df)];
    HWY_ALIGN float padOut[4 * hn::MaxLanes(df)];
    HWY_ALIGN float padHalo[2][hn::MaxLanes(df)];
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f), tiny = hn::Set(df, 1e-6f);
    const VF e = hn::Set(df, exposure);
    const VF tintGain = hn::Set(df, 0.84f * amount), skyCut = hn::Set(df, 0.86f * amount);
    const VF blueGain = hn::Set(df, 0.17f * amount), sheenGain = hn::Set(df, 0.7f * amount);
    const VF liftPower = hn::Set(df, 1.0f + 0.42f * amount), spreadGain = hn::Set(df, 0.28f * amount);
    const VF half = hn::Set(df, 0.5f);
    const auto mixOf = [](VF x, VF y, VF t) { return hn::Add(x, hn::Mul(hn::Sub(y, x), t)); };
    for (int x = 0; x < width; x += lanes) {
        const int n = std::min(lanes, width - x);
        VF r, g, b, alpha;
        loadPixels(df, rgba + std::size_t(x) * 4, n, pad, r, g, b, alpha);
        VF haloBest = zero, haloEdge = zero;
        if (best) {
            if (n == lanes) {
                haloBest = hn::LoadU(df, best + x);
                haloEdge = hn::LoadU(df, edge + x);
            } else {
                std::fill(padHalo[0], padHalo[0] + lanes, 0.0f);
                std::fill(padHalo[1], padHalo[1] + lanes, 0.0f);
                std::copy_n(best + x, n, padHalo[0]);
                std::copy_n(edge + x, n, padHalo[1]);
                haloBest = hn::Load(df, padHalo[0]);
                haloEdge = hn::Load(df, padHalo[1]);
            }
        }
        r = Positive(df, r), g = Positive(df, g), b = Positive(df, b);
        const VF Y = lumaOf(df, r, g, b);
        const VF mx = hn::Max(r, hn::Max(g, b)), mn = hn::Min(r, hn::Min(g, b));
        const VF sky = hn::Max(skyWeight(df, r, g, b, e), haloBest);
        const VF tint = hn::Mul(sky, hn::Sub(one, haloEdge));
        const VF chroma = hn::Div(hn::Sub(mx, mn), MaxOf(mx, tiny));
        const VF glare = hn::Mul(smoothstepOf(df, 0.04f, 0.25f, chroma), hn::Sub(one, sky));
        const VF spread = hn::Add(one, hn::Mul(tintGain, tint));
        const VF dim = hn::Sub(one, hn::Mul(skyCut, sky));
        VF orr = hn::Mul(mixOf(Y, r, spread), dim), og = hn::Mul(mixOf(Y, g, spread), dim);
        VF ob = hn::Mul(mixOf(Y, b, spread), dim);
        ob = hn::Mul(ob, hn::Add(one, hn::Mul(blueGain, tint)));
        const VF sheen = hn::Mul(hn::Mul(sheenGain, glare), mn);
        const VF fr = Positive(df, hn::Sub(r, sheen)), fg = Positive(df, hn::Sub(g, sheen));
        const VF fb = Positive(df, hn::Sub(b, sheen));
        const VF back = hn::IfThenElse(
            hn::Gt(Y, tiny), mixOf(one, hn::Div(Y, MaxOf(lumaOf(df, fr, fg, fb), tiny)), half), one);
        orr = mixOf(orr, hn::Mul(fr, back), glare);
        og = mixOf(og, hn::Mul(fg, back), glare);
        ob = mixOf(ob, hn::Mul(fb, back), glare);
        const VF Yo = MaxOf(lumaOf(df, orr, og, ob), tiny);
        const VF Ye = hn::Mul(Yo, e);
        const VF lifted = hn::Div(
            hn::Mul(hn::Set(df, 0.18f), sm::Pow(df, MaxOf(hn::Div(Ye, hn::Set(df, 0.18f)), tiny), liftPower)),
            e);
        const VF lift = mixOf(one, hn::Div(lifted, Yo), smoothstepOf(df, 0.002f, 0.02f, Ye));
        orr = hn::Mul(orr, lift), og = hn::Mul(og, lift), ob = hn::Mul(ob, lift);
        const VF Y2 = lumaOf(df, orr, og, ob);
        const VF vivid = hn::Add(one, hn::Mul(spreadGain, hn::Sub(one, haloEdge)));
        orr = Positive(df, mixOf(Y2, orr, vivid));
        og = Positive(df, mixOf(Y2, og, vivid));
        ob = Positive(df, mixOf(Y2, ob, vivid));
        float *o = out + std::size_t(x) * 4;
        if (n == lanes) {
            hn::StoreInterleaved4(orr, og, ob, one, df, o);
        } else {
            hn::StoreInterleaved4(orr, og, ob, one, df, padOut);
            std::copy_n(padOut, std::size_t(n) * 4, o);
        }
    }
}

// What a chunk's centres are to the halo: colour with negatives cut, luma
// and length, pixel by pixel.
struct Centres {
    const float *r, *g, *b, *Y, *length;
};

// The strength of the halo across neighbours `a` (the sky side) and `b` at
// the centres from x on, given sky(a) * dark(b): how much of the way from b to
// a the centre's luma lies, if its colour lies on that way too.
HWY_INLINE VF strengthOf(DF df, const Centres &c, int x, VF skyDark, VF ar, VF ag, VF ab, VF Ya, VF br, VF bg,
                         VF bb, VF Yb)
{
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f), tiny = hn::Set(df, 1e-6f);
    const VF cr = hn::Load(df, c.r + x), cg = hn::Load(df, c.g + x), cb = hn::Load(df, c.b + x);
    const VF Y = hn::Load(df, c.Y + x), lengthC = hn::Load(df, c.length + x);
    const VF share =
        hn::Min(hn::Max(Quotient(df, hn::Sub(Y, Yb), hn::Max(hn::Sub(Ya, Yb), tiny)), zero), one);
    const VF mr = hn::Add(br, hn::Mul(hn::Sub(ar, br), share));
    const VF mg = hn::Add(bg, hn::Mul(hn::Sub(ag, bg), share));
    const VF mb = hn::Add(bb, hn::Mul(hn::Sub(ab, bb), share));
    const VF off = Quotient(df, lengthOf(hn::Sub(cr, mr), hn::Sub(cg, mg), hn::Sub(cb, mb)),
                            hn::Max(hn::Add(lengthC, lengthOf(mr, mg, mb)), tiny));
    const VF like = hn::Sub(one, smoothstepOf(df, 0.12f, 0.40f, off));
    return hn::Mul(hn::Mul(skyDark, share), like);
}

// sky(a) * dark(b): a is sky and b, no sky, is well darker than a.
HWY_INLINE VF skyDarkOf(DF df, VF skyA, VF Ya, VF skyB, VF Yb)
{
    const VF one = hn::Set(df, 1.0f), tiny = hn::Set(df, 1e-6f);
    const VF dark =
        hn::Mul(hn::Sub(one, skyB),
                hn::Sub(one, smoothstepOf(df, 0.55f, 0.85f, Quotient(df, Yb, hn::Max(Ya, tiny)))));
    return hn::Mul(skyA, dark);
}

// max(v, g), NaN strengths passed over.
HWY_INLINE VF StrongerOf(VF v, VF g)
{
    return hn::IfThenElse(hn::Eq(g, g), hn::Max(v, g), v);
}

// The row goes through in chunks, each offset over a whole chunk in turn:
// an offset's reads then run along ten rows of the planes, which the
// processor streams in, where all offsets at one pixel would touch a hundred
// rows at once and wait on memory. Strengths meet by max, so neither the
// chunking nor the order of offsets changes the result.
//
// Offsets come in mirrored pairs (o, -o), which read the same two
// neighbours with the sides swapped, and the halo is nil where sky(a) *
// dark(b) is: that needs b darker than 0.85 a, so at most one side of a pair
// counts at a pixel (both only where both lumas are below 1e-6). Each pixel
// then works out the strength once, for its own live side, and a vector
// where no side is live takes none.
void HaloRowImpl(const HaloMap &map, const HaloOffset *offsets, int count, int y, const float *centre,
                 int width, float scale, float *best, float *edge)
{
    constexpr int kChunk = 256;
    const DF df;
    const int lanes = int(hn::Lanes(df));
    const VF zero = hn::Zero(df);
    HWY_ALIGN float pad[4 * hn::MaxLanes(df)];
    HWY_ALIGN float cR[kChunk], cG[kChunk], cB[kChunk], cY[kChunk], cLength[kChunk];
    HWY_ALIGN float chunkBest[kChunk], chunkEdge[kChunk];
    const Centres centres{cR, cG, cB, cY, cLength};
    auto rowOf = [&](int row) {
        row = std::clamp(row, 0, map.height - 1);
        return std::size_t(row - map.firstRow) * std::size_t(map.stride) + std::size_t(map.margin);
    };
    for (int x0 = 0; x0 < width; x0 += kChunk) {
        const int pixels = std::min(kChunk, width - x0);
        // The chunk's centres, negatives cut, with their luma and length.
        for (int x = 0; x < pixels; x += lanes) {
            const int n = std::min(lanes, pixels - x);
            const float *in = centre + std::size_t(x0 + x) * 4;
            if (n < lanes) {
                std::fill(pad, pad + 4 * lanes, 0.0f);
                std::copy_n(in, std::size_t(n) * 4, pad);
                in = pad;
            }
            VF cr, cg, cb, ca;
            hn::LoadInterleaved4(df, in, cr, cg, cb, ca);
            cr = hn::Max(cr, zero), cg = hn::Max(cg, zero), cb = hn::Max(cb, zero);
            hn::Store(cr, df, cR + x);
            hn::Store(cg, df, cG + x);
            hn::Store(cb, df, cB + x);
            hn::Store(lumaOf(df, cr, cg, cb), df, cY + x);
            hn::Store(lengthOf(cr, cg, cb), df, cLength + x);
            hn::Store(zero, df, chunkBest + x);
            hn::Store(zero, df, chunkEdge + x);
        }
        for (int i = 0; i < count; ++i) {
            const HaloOffset &o = offsets[i];
            const bool paired = i + 1 < count && offsets[i + 1].x == -o.x && offsets[i + 1].y == -o.y &&
                                offsets[i + 1].nearest == o.nearest;
            const std::size_t aRow = rowOf(y + o.y) + std::size_t(x0 + o.x);
            const std::size_t bRow = rowOf(y - o.y) + std::size_t(x0 - o.x);
            for (int x = 0; x < pixels; x += lanes) {
                const std::size_t at = aRow + std::size_t(x), bt = bRow + std::size_t(x);
                const VF skyA = hn::LoadU(df, map.planes[3] + at), skyB = hn::LoadU(df, map.planes[3] + bt);
                // Without sky on the far side of an offset, its strengths are 0.
                if (hn::AllTrue(df, hn::Eq(paired ? hn::Max(skyA, skyB) : skyA, zero)))
                    continue;
                const VF Ya = hn::LoadU(df, map.planes[4] + at), Yb = hn::LoadU(df, map.planes[4] + bt);
                const VF skyDarkAB = skyDarkOf(df, skyA, Ya, skyB, Yb);
                const VF skyDarkBA = paired ? skyDarkOf(df, skyB, Yb, skyA, Ya) : zero;
                if (o.nearest) {
                    VF edgeV = StrongerOf(hn::Load(df, chunkEdge + x), skyDarkAB);
                    if (paired)
                        edgeV = StrongerOf(edgeV, skyDarkBA);
                    hn::Store(edgeV, df, chunkEdge + x);
                }
                const auto liveAB = hn::Gt(skyDarkAB, zero), liveBA = hn::Gt(skyDarkBA, zero);
                if (hn::AllFalse(df, hn::Or(liveAB, liveBA)))
                    continue;
                const VF ar = hn::LoadU(df, map.planes[0] + at), ag = hn::LoadU(df, map.planes[1] + at),
                         ab = hn::LoadU(df, map.planes[2] + at);
                const VF br = hn::LoadU(df, map.planes[0] + bt), bg = hn::LoadU(df, map.planes[1] + bt),
                         bb = hn::LoadU(df, map.planes[2] + bt);
                // Each lane takes its live side as a (a dead side's strength is 0).
                const auto swap = liveBA;
                VF bestV = hn::Load(df, chunkBest + x);
                bestV =
                    StrongerOf(bestV, strengthOf(df, centres, x, hn::IfThenElse(swap, skyDarkBA, skyDarkAB),
                                                 hn::IfThenElse(swap, br, ar), hn::IfThenElse(swap, bg, ag),
                                                 hn::IfThenElse(swap, bb, ab), hn::IfThenElse(swap, Yb, Ya),
                                                 hn::IfThenElse(swap, ar, br), hn::IfThenElse(swap, ag, bg),
                                                 hn::IfThenElse(swap, ab, bb), hn::IfThenElse(swap, Ya, Yb)));
                if (!hn::AllFalse(df, hn::And(liveAB, liveBA)))
                    bestV = StrongerOf(bestV,
                                       strengthOf(df, centres, x, skyDarkAB, ar, ag, ab, Ya, br, bg, bb, Yb));
                hn::Store(bestV, df, chunkBest + x);
            }
            if (paired)
                ++i;
        }
        const VF s = hn::Set(df, scale);
        for (int x = 0; x < pixels; x += lanes) {
            hn::Store(hn::Mul(hn::Load(df, chunkBest + x), s), df, chunkBest + x);
            hn::Store(hn::Mul(hn::Load(df, chunkEdge + x), s), df, chunkEdge + x);
        }
        std::copy_n(chunkBest, pixels, best + x0);
        std::copy_n(chunkEdge, pixels, edge + x0);
    }
}

} // namespace HWY_NAMESPACE
} // namespace compute::expose
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::expose {

HWY_EXPORT(HaloRowImpl);
HWY_EXPORT(HaloPlanesRowImpl);
HWY_EXPORT(PolariseRowImpl);

void haloRow(const HaloMap &map, const HaloOffset *offsets, int count, int y, const float *centre, int width,
             float scale, float *best, float *edge)
{
    HWY_DYNAMIC_DISPATCH(HaloRowImpl)(map, offsets, count, y, centre, width, scale, best, edge);
}

void haloPlanesRow(const float *rgba, int count, float exposure, float *const planes[5])
{
    HWY_DYNAMIC_DISPATCH(HaloPlanesRowImpl)(rgba, count, exposure, planes);
}

void polariseRow(float amount, float exposure, const float *best, const float *edge, const float *rgba,
                 int width, float *out)
{
    HWY_DYNAMIC_DISPATCH(PolariseRowImpl)(amount, exposure, best, edge, rgba, width, out);
}

} // namespace compute::expose
#endif
