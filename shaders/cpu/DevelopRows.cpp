/*
 * Turns rows of RGBA floats into log exposure and then into densities read from sampled curves, a
 * vector of pixels at a time. forVectors walks the row and hands each row function's lambda its
 * pointers; the lambda splits the pixels into channels, works on the first three and writes 1 as
 * the fourth. lookup does the curve reading for both develop functions. Highway compiles the part
 * inside HWY_NAMESPACE once per target, and the plain functions at the end pick the target at run
 * time.
 */
#undef HWY_TARGET_INCLUDE
// foreach_target includes this path again for each further target, so it must keep naming this
// very file.
#define HWY_TARGET_INCLUDE "shaders/cpu/DevelopRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "shaders/cpu/DevelopRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace compute::develop {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// Runs body(in pointers, out) over the row a vector of pixels at a time; the
// last partial vector reads and writes through zero-padded copies.
template <int Inputs, class Body>
HWY_INLINE void forVectors(const float *const (&inputs)[Inputs], int width, float *out, const Body &body)
{
    // Each step covers as many pixels as a vector has lanes, hence 4 * lanes floats per input.
    const DF df;
    const int lanes = int(hn::Lanes(df));
    HWY_ALIGN float pad[Inputs][4 * hn::MaxLanes(df)];
    HWY_ALIGN float padOut[4 * hn::MaxLanes(df)];
    for (int x = 0; x < width; x += lanes) {
        const std::size_t at = std::size_t(x) * 4;
        const float *in[Inputs];
        // With 8 lanes and a width of 10, the second step starts at pixel 8 and is not whole: 2
        // pixels (8 floats) go through the pads, and only those 2 are copied back, so nothing
        // outside the row is touched.
        const bool whole = x + lanes <= width;
        for (int k = 0; k < Inputs; ++k) {
            // An absent input stays null for the body to test; no offset is added to it.
            if (!inputs[k]) {
                in[k] = nullptr;
            } else if (whole) {
                in[k] = inputs[k] + at;
            } else {
                std::fill(pad[k], pad[k] + 4 * lanes, 0.0f);
                std::copy_n(inputs[k] + at, std::size_t(width - x) * 4, pad[k]);
                in[k] = pad[k];
            }
        }
        body(in, whole ? out + at : padOut);
        if (!whole)
            std::copy_n(padOut, std::size_t(width - x) * 4, out + at);
    }
}

HWY_INLINE VF lookup(const Curve &curve, int c, VF x)
{
    const DF df;
    const hn::RebindToSigned<DF> di;
    const VF last = hn::Set(df, float(curve.samples - 1));
    // (x * gamma - first) / step, clamped; NaN goes to the start (max returns its second operand).
    const VF raw = hn::Div(hn::Sub(hn::Mul(x, hn::Set(df, curve.gamma[c])), hn::Set(df, curve.first)),
                           hn::Set(df, curve.step));
    const VF pos = hn::Min(hn::Max(raw, hn::Zero(df)), last);
    // pos is never negative here, so truncation is the floor. At the last sample i1 is held to i0
    // and the fraction is 0, so the read stays inside the table.
    const auto i0 = hn::ConvertTo(di, pos);
    const auto i1 = hn::Min(hn::Add(i0, hn::Set(di, 1)), hn::Set(di, curve.samples - 1));
    const auto three = hn::Set(di, 3);
    const auto channel = hn::Set(di, c);
    const VF a = hn::GatherIndex(df, curve.values, hn::Add(hn::Mul(i0, three), channel));
    const VF b = hn::GatherIndex(df, curve.values, hn::Add(hn::Mul(i1, three), channel));
    return hn::Add(a, hn::Mul(hn::Sub(b, a), hn::Sub(pos, hn::ConvertTo(df, i0))));
}

// Writes the base-10 logarithm of the first three channels; the input's fourth is loaded but
// unused.
void LogRow(const float *exposure, int width, float *out)
{
    const DF df;
    const float *const inputs[1] = {exposure};
    forVectors<1>(inputs, width, out, [&](const float *const *in, float *o) {
        VF e[4];
        hn::LoadInterleaved4(df, in[0], e[0], e[1], e[2], e[3]);
        VF l[3];
        for (int c = 0; c < 3; ++c) {
            // Negative exposure counts as zero, and the small offset keeps the logarithm finite:
            // zero exposure comes out near -10.
            const VF v = hn::Add(hn::Max(e[c], hn::Zero(df)), hn::Set(df, 1e-10f));
            // Infinity stays infinite, as the device's log2 leaves it.
            const VF inf = hn::Set(df, std::numeric_limits<float>::infinity());
            // 0.30103 is log10(2), which turns log2 into log10: 100 has a log2 of about 6.644 and
            // yields about 2.
            l[c] = hn::IfThenElse(v == inf, inf, hn::Mul(hn::Log2(df, v), hn::Set(df, 0.30103f)));
        }
        hn::StoreInterleaved4(l[0], l[1], l[2], hn::Set(df, 1.0f), df, o);
    });
}

void DevelopRow(const Curve &curve, const float *logE, int width, float *out)
{
    const DF df;
    const float *const inputs[1] = {logE};
    forVectors<1>(inputs, width, out, [&](const float *const *in, float *o) {
        VF x[4];
        hn::LoadInterleaved4(df, in[0], x[0], x[1], x[2], x[3]);
        hn::StoreInterleaved4(lookup(curve, 0, x[0]), lookup(curve, 1, x[1]), lookup(curve, 2, x[2]),
                              hn::Set(df, 1.0f), df, o);
    });
}

// Looks up each channel's density after subtracting a correction from its log exposure. logE and
// correction are required; local and edge may be null, and without local neither edge nor keep has
// any effect.
void DevelopCouplersRow(const Curve &fine, const Curve *edge, float keep, const float *logE,
                        const float *correction, const float *local, int width, float *out)
{
    const DF df;
    const float *const inputs[3] = {logE, correction, local};
    forVectors<3>(inputs, width, out, [&](const float *const *in, float *o) {
        VF x[4], k[4], l[4];
        hn::LoadInterleaved4(df, in[0], x[0], x[1], x[2], x[3]);
        hn::LoadInterleaved4(df, in[1], k[0], k[1], k[2], k[3]);
        if (in[2])
            hn::LoadInterleaved4(df, in[2], l[0], l[1], l[2], l[3]);
        VF density[3];
        for (int c = 0; c < 3; ++c) {
            VF amount = k[c];
            // Moves from local towards correction by the share kept: 1 gives correction, 0 gives
            // local. With correction 0.4, local 0.1 and keep 0.5 the amount is 0.25; an edge value
            // of 0.5 halves the share and makes it 0.175. The edge curve is read at the
            // uncorrected log exposure.
            if (in[2]) {
                VF kept = hn::Set(df, keep);
                if (edge)
                    kept = hn::Mul(kept, lookup(*edge, c, x[c]));
                amount = hn::Add(l[c], hn::Mul(kept, hn::Sub(amount, l[c])));
            }
            density[c] = lookup(fine, c, hn::Sub(x[c], amount));
        }
        hn::StoreInterleaved4(density[0], density[1], density[2], hn::Set(df, 1.0f), df, o);
    });
}

} // namespace HWY_NAMESPACE
} // namespace compute::develop
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::develop {

// Builds the table of per-target versions that HWY_DYNAMIC_DISPATCH chooses from. HWY_ONCE keeps
// this section to a single pass, or the tables and wrappers would be defined repeatedly.
HWY_EXPORT(LogRow);
HWY_EXPORT(DevelopRow);
HWY_EXPORT(DevelopCouplersRow);

void logRow(const float *exposure, int width, float *out)
{
    HWY_DYNAMIC_DISPATCH(LogRow)(exposure, width, out);
}

void developRow(const Curve &curve, const float *logE, int width, float *out)
{
    HWY_DYNAMIC_DISPATCH(DevelopRow)(curve, logE, width, out);
}

void developCouplersRow(const Curve &fine, const Curve *edge, float keep, const float *logE,
                        const float *correction, const float *local, int width, float *out)
{
    HWY_DYNAMIC_DISPATCH(DevelopCouplersRow)(fine, edge, keep, logE, correction, local, width, out);
}

} // namespace compute::develop
#endif
