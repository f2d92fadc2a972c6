/*
 * Maps rows of float RGBA pixels through a square table of four-float texels, filtered with a 4x4
 * Mitchell kernel and built once per Highway target. A 3x3 matrix turns each pixel into X, Y, Z;
 * their sum is kept as brightness, while the ratios to it pick the table position. Vector code
 * computes kernel weights and texel offsets for a whole block and stores them in arrays, which a
 * per-pixel loop then reads to gather texels. The exported entry point picks the target at run
 * time.
 */
#undef HWY_TARGET_INCLUDE
// foreach_target.h re-includes this path for each target, so it has to match the file's real
// location.
#define HWY_TARGET_INCLUDE "shaders/cpu/TcLutRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/cpu/TcLutRows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace compute::expose {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

// Mitchell-Netravali, B = C = 1/3, with the kernel's branches.
HWY_INLINE VF mitchell(DF df, VF t)
{
    const VF x = hn::Abs(t);
    const VF x2 = hn::Mul(x, x);
    // For x below 1: gives 8/9 at 0 and 1/18 at 1, where it meets the outer branch.
    const VF inner = hn::Div(hn::Add(hn::Sub(hn::Mul(hn::Mul(hn::Mul(hn::Set(df, 7.0f), x), x), x),
                                             hn::Mul(hn::Set(df, 12.0f), x2)),
                                     hn::Set(df, 16.0f / 3.0f)),
                             hn::Set(df, 6.0f));
    // For 1 <= x < 2: falls from 1/18 at 1 to 0 at 2, so cutting off there leaves no jump.
    const VF outer =
        hn::Div(hn::Add(hn::Sub(hn::Add(hn::Mul(hn::Mul(hn::Mul(hn::Set(df, -7.0f / 3.0f), x), x), x),
                                        hn::Mul(hn::Set(df, 12.0f), x2)),
                                hn::Mul(hn::Set(df, 20.0f), x)),
                        hn::Set(df, 32.0f / 3.0f)),
                hn::Set(df, 6.0f));
    const VF one = hn::Set(df, 1.0f), two = hn::Set(df, 2.0f);
    return hn::IfThenElse(x < one, inner, hn::IfThenElseZero(x < two, outer));
}

// Reflects about the edge texels without repeating them: with L = 5, -1 becomes 1 and 5 becomes 3.
// One reflection is enough because callers pass only -1 to L, which needs L >= 2.
HWY_INLINE VI mirrorIndex(DI di, VI k, int L)
{
    const VI zero = hn::Zero(di);
    k = hn::IfThenElse(k < zero, hn::Neg(k), k);
    const VI size = hn::Set(di, L);
    return hn::IfThenElse(hn::Not(k < size), hn::Sub(hn::Set(di, 2 * (L - 1)), k), k);
}

void TcLutRowImpl(const TcLutRow &p, const float *rgba, int width, float *out)
{
    const DF df;
    const DI di;
    const int lanes = int(hn::Lanes(df));
    // Lanes can be a run-time value, so the arrays are sized by its compile-time upper bound.
    constexpr std::size_t kMax = hn::MaxLanes(df);
    HWY_ALIGN float padIn[4 * kMax];
    HWY_ALIGN float wi[4][kMax], wj[4][kMax], scale[kMax];
    HWY_ALIGN std::int32_t rowAt[4][kMax], columnAt[4][kMax], lit[kMax];
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f);
    const VF lastF = hn::Set(df, float(p.L - 1));
    for (int x = 0; x < width; x += lanes) {
        const int count = std::min(lanes, width - x);
        const float *in = rgba + std::size_t(x) * 4;
        // The load always takes a full block, so a short tail is copied to a zeroed buffer to
        // avoid reading past the row.
        if (count < lanes) {
            std::fill(padIn, padIn + 4 * lanes, 0.0f);
            std::copy_n(in, std::size_t(count) * 4, padIn);
            in = padIn;
        }
        VF r, g, b, a;
        hn::LoadInterleaved4(df, in, r, g, b, a);
        const VF X =
            hn::Add(hn::Add(hn::Mul(r, hn::Set(df, at(p.m, 0, 0))), hn::Mul(g, hn::Set(df, at(p.m, 0, 1)))),
                    hn::Mul(b, hn::Set(df, at(p.m, 0, 2))));
        const VF Y =
            hn::Add(hn::Add(hn::Mul(r, hn::Set(df, at(p.m, 1, 0))), hn::Mul(g, hn::Set(df, at(p.m, 1, 1)))),
                    hn::Mul(b, hn::Set(df, at(p.m, 1, 2))));
        const VF Z =
            hn::Add(hn::Add(hn::Mul(r, hn::Set(df, at(p.m, 2, 0))), hn::Mul(g, hn::Set(df, at(p.m, 2, 1)))),
                    hn::Mul(b, hn::Set(df, at(p.m, 2, 2))));
        const VF bright = hn::Add(hn::Add(X, Y), Z);
        // Lit: finite and above zero (NaN fails both comparisons).
        const auto isLit =
            hn::And(bright > zero, bright < hn::Set(df, std::numeric_limits<float>::infinity()));
        // Keeps the divisions finite for black lanes, which are computed anyway and discarded
        // later through lit.
        const VF safe = hn::Max(bright, hn::Set(df, 1e-10f));
        VF cx = hn::Div(X, safe), cy = hn::Div(Y, safe);
        // Pulls the point along the line to white until x >= 0, y >= 0 and x + y <= 1; t is the
        // smallest fraction any crossed edge allows. With white (0.3, 0.3) and point (0.9, 0.3), t
        // = 0.4 / 0.6 and the result is (0.7, 0.3).
        if (p.intoGamut) {
            const VF wx = hn::Set(df, p.whiteX), wy = hn::Set(df, p.whiteY);
            const VF dx = hn::Sub(cx, wx), dy = hn::Sub(cy, wy);
            VF t = one;
            const VF sum = hn::Add(dx, dy);
            // min(t, candidate) keeps t when the candidate is NaN.
            t = hn::IfThenElse(sum > zero, hn::Min(hn::Div(hn::Sub(hn::Sub(one, wx), wy), sum), t), t);
            t = hn::IfThenElse(dx < zero, hn::Min(hn::Div(hn::Neg(wx), dx), t), t);
            t = hn::IfThenElse(dy < zero, hn::Min(hn::Div(hn::Neg(wy), dy), t), t);
            t = hn::Max(t, zero);
            cx = hn::Add(wx, hn::Mul(dx, t));
            cy = hn::Add(wy, hn::Mul(dy, t));
        }
        const VF oneMinusX = hn::Sub(one, cx);
        // Table axes are u = (1 - x)^2 and v = y / (1 - x), so x = y = 1/3 gives u = 4/9 and v =
        // 1/2. The floor on the divisor covers x = 1.
        const VF u = hn::Min(hn::Max(hn::Mul(oneMinusX, oneMinusX), zero), one);
        const VF v = hn::Min(hn::Max(hn::Div(cy, hn::Max(oneMinusX, hn::Set(df, 1e-10f))), zero), one);
        const VF coord[2] = {hn::Mul(u, lastF), hn::Mul(v, lastF)};
        VI base[2];
        VF frac[2];
        for (int k = 0; k < 2; ++k) {
            // The last coordinate uses cell L - 2 with fraction 1, keeping base + 2 within the
            // single reflection mirrorIndex handles.
            const auto atEnd = hn::Not(coord[k] < lastF);
            const VF floor = hn::Floor(coord[k]);
            base[k] =
                hn::IfThenElse(hn::RebindMask(di, atEnd), hn::Set(di, p.L - 2), hn::ConvertTo(di, floor));
            frac[k] = hn::IfThenElse(atEnd, one, hn::Sub(coord[k], hn::ConvertTo(df, base[k])));
        }
        for (int i = 0; i < 4; ++i) {
            // Tap i sits at base + i - 1, so its distance from the sample is frac + 1 - i.
            const VF shift = hn::Set(df, 1.0f - float(i));
            hn::Store(mitchell(df, hn::Add(frac[0], shift)), df, wi[i]);
            hn::Store(mitchell(df, hn::Add(frac[1], shift)), df, wj[i]);
            const VI step = hn::Set(di, i - 1);
            // Offsets count floats: u selects the row, L texels of four floats long, and v the
            // texel within it.
            hn::Store(hn::Mul(mirrorIndex(di, hn::Add(base[0], step), p.L), hn::Set(di, p.L * 4)), di,
                      rowAt[i]);
            hn::Store(hn::Mul(mirrorIndex(di, hn::Add(base[1], step), p.L), hn::Set(di, 4)), di, columnAt[i]);
        }
        hn::Store(bright, df, scale);
        hn::Store(hn::IfThenElseZero(hn::RebindMask(di, isLit), hn::Set(di, 1)), di, lit);

        // Stops at count, so padding lanes never reach out.
        for (int k = 0; k < count; ++k) {
            float *o = out + std::size_t(x + k) * 4;
            if (!lit[k]) {
                o[0] = o[1] = o[2] = 0.0f;
                o[3] = 1.0f;
                continue;
            }
            // Four lanes per texel (alpha rides along): the taps are 4-wide multiply-adds.
            float weights = 0;
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
            // HWY_SCALAR has no four-lane vector, so this branch does the same sum with plain
            // floats.
            float s[4] = {0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                const float *row = p.texels + rowAt[i][k];
                for (int j = 0; j < 4; ++j) {
                    const float w = wi[i][k] * wj[j][k];
                    const float *t = row + columnAt[j][k];
                    for (int c = 0; c < 4; ++c)
                        s[c] += t[c] * w;
                    weights += w;
                }
            }
#else
            const hn::Full128<float> d4;
            auto sum = hn::Zero(d4);
            for (int i = 0; i < 4; ++i) {
                const float *row = p.texels + rowAt[i][k];
                for (int j = 0; j < 4; ++j) {
                    const float w = wi[i][k] * wj[j][k];
                    sum = hn::MulAdd(hn::LoadU(d4, row + columnAt[j][k]), hn::Set(d4, w), sum);
                    weights += w;
                }
            }
            HWY_ALIGN float s[4];
            hn::Store(sum, d4, s);
#endif
            // Dividing by the summed weights removes rounding drift, so a constant table comes
            // back unchanged.
            const float norm = (weights != 0.0f ? 1.0f / weights : 1.0f);
            // The table was indexed by ratios alone, so brightness is multiplied back in here
            // along with gain.
            for (int c = 0; c < 3; ++c)
                o[c] = s[c] * norm * scale[k] * p.gain;
            o[3] = 1.0f;
        }
    }
}

} // namespace HWY_NAMESPACE
} // namespace compute::expose
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::expose {

// Builds the table of per-target functions, so it belongs in the HWY_ONCE section, compiled a
// single time.
HWY_EXPORT(TcLutRowImpl);

void tcLutRow(const TcLutRow &p, const float *rgba, int width, float *out)
{
    HWY_DYNAMIC_DISPATCH(TcLutRowImpl)(p, rgba, width, out);
}

} // namespace compute::expose
#endif
