#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/cpu/HaloRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/cpu/HaloRows.h"

#include <algorithm>
#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace compute::expose {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

HWY_INLINE VF smoothstepOf(DF df, float e0, float e1, VF x)
{
    const VF t = hn::Min(hn::Max(hn::Div(hn::Sub(x, hn::Set(df, e0)), hn::Set(df, e1 - e0)), hn::Zero(df)),
                         hn::Set(df, 1.0f));
    return hn::Mul(hn::Mul(t, t), hn::Sub(hn::Set(df, 3.0f), hn::Mul(hn::Set(df, 2.0f), t)));
}

HWY_INLINE VF lumaOf(DF df, VF r, VF g, VF b)
{
    return hn::Add(hn::Add(hn::Mul(r, hn::Set(df, 0.2627f)), hn::Mul(g, hn::Set(df, 0.6780f))),
                   hn::Mul(b, hn::Set(df, 0.0593f)));
}

HWY_INLINE VF lengthOf(VF r, VF g, VF b)
{
    return hn::Sqrt(hn::Add(hn::Add(hn::Mul(r, r), hn::Mul(g, g)), hn::Mul(b, b)));
}

void HaloRowImpl(const HaloMap &map, const HaloOffset *offsets, int count, int y, const float *centre,
                 int width, float scale, float *best, float *edge)
{
    const DF df;
    const int lanes = int(hn::Lanes(df));
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f), tiny = hn::Set(df, 1e-6f);
    HWY_ALIGN float pad[4 * hn::MaxLanes(df)];
    HWY_ALIGN float outBest[hn::MaxLanes(df)], outEdge[hn::MaxLanes(df)];
    auto rowOf = [&](int row) {
        row = std::clamp(row, 0, map.height - 1);
        return std::size_t(row - map.firstRow) * std::size_t(map.stride) + std::size_t(map.margin);
    };
    for (int x = 0; x < width; x += lanes) {
        const int n = std::min(lanes, width - x);
        const float *in = centre + std::size_t(x) * 4;
        if (n < lanes) {
            std::fill(pad, pad + 4 * lanes, 0.0f);
            std::copy_n(in, std::size_t(n) * 4, pad);
            in = pad;
        }
        VF cr, cg, cb, ca;
        hn::LoadInterleaved4(df, in, cr, cg, cb, ca);
        cr = hn::Max(cr, zero), cg = hn::Max(cg, zero), cb = hn::Max(cb, zero);
        const VF Y = lumaOf(df, cr, cg, cb);
        const VF lengthC = lengthOf(cr, cg, cb);
        VF bestV = zero, edgeV = zero;
        for (int i = 0; i < count; ++i) {
            const HaloOffset &o = offsets[i];
            const std::size_t at = rowOf(y + o.y) + std::size_t(x + o.x);
            const std::size_t bt = rowOf(y - o.y) + std::size_t(x - o.x);
            const VF ar = hn::LoadU(df, map.planes[0] + at), ag = hn::LoadU(df, map.planes[1] + at),
                     ab = hn::LoadU(df, map.planes[2] + at), sky = hn::LoadU(df, map.planes[3] + at),
                     Ya = hn::LoadU(df, map.planes[4] + at);
            const VF br = hn::LoadU(df, map.planes[0] + bt), bg = hn::LoadU(df, map.planes[1] + bt),
                     bb = hn::LoadU(df, map.planes[2] + bt), skyB = hn::LoadU(df, map.planes[3] + bt),
                     Yb = hn::LoadU(df, map.planes[4] + bt);
            const VF dark =
                hn::Mul(hn::Sub(one, skyB),
                        hn::Sub(one, smoothstepOf(df, 0.55f, 0.85f, hn::Div(Yb, hn::Max(Ya, tiny)))));
            const VF share =
                hn::Min(hn::Max(hn::Div(hn::Sub(Y, Yb), hn::Max(hn::Sub(Ya, Yb), tiny)), zero), one);
            const VF mr = hn::Add(br, hn::Mul(hn::Sub(ar, br), share));
            const VF mg = hn::Add(bg, hn::Mul(hn::Sub(ag, bg), share));
            const VF mb = hn::Add(bb, hn::Mul(hn::Sub(ab, bb), share));
            const VF off = hn::Div(lengthOf(hn::Sub(cr, mr), hn::Sub(cg, mg), hn::Sub(cb, mb)),
                                   hn::Max(hn::Add(lengthC, lengthOf(mr, mg, mb)), tiny));
            const VF like = hn::Sub(one, smoothstepOf(df, 0.12f, 0.40f, off));
            const VF skyDark = hn::Mul(sky, dark);
            const VF g = hn::Mul(hn::Mul(skyDark, share), like);
            // NaN strengths are passed over.
            bestV = hn::IfThenElse(g == g, hn::Max(bestV, g), bestV);
            if (o.nearest)
                edgeV = hn::IfThenElse(skyDark == skyDark, hn::Max(edgeV, skyDark), edgeV);
        }
        hn::Store(hn::Mul(bestV, hn::Set(df, scale)), df, outBest);
        hn::Store(hn::Mul(edgeV, hn::Set(df, scale)), df, outEdge);
        std::copy_n(outBest, n, best + x);
        std::copy_n(outEdge, n, edge + x);
    }
}

} // namespace HWY_NAMESPACE
} // namespace compute::expose
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::expose {

HWY_EXPORT(HaloRowImpl);

void haloRow(const HaloMap &map, const HaloOffset *offsets, int count, int y, const float *centre, int width,
             float scale, float *best, float *edge)
{
    HWY_DYNAMIC_DISPATCH(HaloRowImpl)(map, offsets, count, y, centre, width, scale, best, edge);
}

} // namespace compute::expose
#endif
