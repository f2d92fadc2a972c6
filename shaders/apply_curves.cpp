// C++ body of apply_curves.comp: point curves looked up on encoded values,
// in place, with an optional luma curve after the three colour curves.
//
// A row runs as vectors of pixels (Highway's dynamic dispatch): encodings
// with the shared vector powers, the curves' lookups as gathers.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/apply_curves.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

#ifndef HALVEX_APPLY_CURVES_ONCE
#define HALVEX_APPLY_CURVES_ONCE
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#include <algorithm>
#include <limits>

namespace compute::kernels {

struct CurveTables {
    const float *table;
    int samples;
    bool gamma18;
    bool withLuma;
};

} // namespace compute::kernels
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

using sm::Positive;

using sm::Clamp01;

// Encodes values at least 0.
HWY_INLINE VF Encode(DF d, const CurveTables &c, VF v)
{
    if (c.gamma18)
        return sm::Pow(d, v, hn::Set(d, 0.55531454f));
    return sm::SrgbEncode(d, v);
}

// Decodes; values below 0 (a table may hold them) take the device's road:
// linear below the sRGB knee, and pow (NaN) for gamma 1.8.
HWY_INLINE VF Decode(DF d, const CurveTables &c, VF v)
{
    if (c.gamma18)
        return hn::IfThenElse(hn::Lt(v, hn::Zero(d)), hn::Set(d, std::numeric_limits<float>::quiet_NaN()),
                              sm::Pow(d, v, hn::Set(d, 1.80078125f)));
    const VF curve =
        sm::Pow(d, hn::Div(hn::Add(v, hn::Set(d, 0.055f)), hn::Set(d, 1.055f)), hn::Set(d, 2.4f));
    return hn::IfThenElse(hn::Le(v, hn::Set(d, 0.04045f)), hn::Div(v, hn::Set(d, 12.92f)), curve);
}

// The curve's value at encoded e, clamped to 0..1 first.
HWY_INLINE VF Lookup(DF d, const CurveTables &c, int curve, VF e)
{
    const hn::RebindToSigned<DF> di;
    const VF x = hn::Mul(Clamp01(d, e), hn::Set(d, float(c.samples - 1)));
    const auto i = hn::Min(hn::ConvertTo(di, hn::Floor(x)), hn::Set(di, c.samples - 2));
    const VF f = hn::Sub(x, hn::ConvertTo(d, i));
    const float *t = c.table + std::size_t(curve) * std::size_t(c.samples);
    const VF a = hn::GatherIndex(d, t, i), b = hn::GatherIndex(d, t + 1, i);
    return hn::Add(hn::Mul(a, hn::Sub(hn::Set(d, 1.0f), f)), hn::Mul(b, f));
}

// std::max(a, b): a unless a < b (NaN a stays).
HWY_INLINE VF MaxOf(VF a, VF b)
{
    return hn::IfThenElse(hn::Lt(a, b), b, a);
}

// One row in place, `count` pixels (a whole number of vectors).
void curvesRow(const CurveTables &c, float *rgba, int count)
{
    const DF d;
    const int N = int(hn::Lanes(d));
    const VF one = hn::Set(d, 1.0f);
    for (int x = 0; x < count; x += N) {
        float *at = rgba + std::size_t(x) * 4;
        VF r, g, b, a;
        hn::LoadInterleaved4(d, at, r, g, b, a);
        VF p[3] = {r, g, b};
        for (int ch = 0; ch < 3; ++ch)
            p[ch] = Decode(d, c, Lookup(d, c, ch, Encode(d, c, Positive(d, p[ch]))));
        if (c.withLuma) {
            const VF Y = hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.2126f), Positive(d, p[0])),
                                         hn::Mul(hn::Set(d, 0.7152f), Positive(d, p[1]))),
                                 hn::Mul(hn::Set(d, 0.0722f), Positive(d, p[2])));
            const VF Y2 = Decode(d, c, Lookup(d, c, 3, Encode(d, c, Y)));
            const auto lit = hn::Gt(Y, hn::Set(d, 0.000001f));
            const VF gain = hn::Div(Y2, Y);
            for (VF &v : p)
                v = hn::IfThenElse(lit, hn::Mul(v, gain), Y2);
            // Bring an over-range colour back towards white, keeping Y2.
            const VF top = MaxOf(p[0], MaxOf(p[1], p[2]));
            const auto over = hn::Gt(top, one);
            const VF share = hn::Div(Y2, top);
            const VF t =
                Clamp01(d, hn::Div(hn::Sub(Y2, share), MaxOf(hn::Sub(one, share), hn::Set(d, 0.000001f))));
            for (VF &v : p) {
                const VF scaled = hn::Div(v, top);
                v = hn::IfThenElse(over, hn::Add(hn::Mul(scaled, hn::Sub(one, t)), t), v);
            }
        }
        hn::StoreInterleaved4(p[0], p[1], p[2], a, d, at);
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(curvesRow);

void apply_curves(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const CpuBuffer &table = d.storage(1);
    const CurvesBlock &block = d.uniform<CurvesBlock>(2);
    const bool withLuma = block.modes.z == 1;
    const CurveTables curves{table.as<float>(), block.modes.y, block.modes.x == 2, withLuma};
    if (curves.samples < 2 ||
        table.count<float>() / std::size_t(curves.samples) < std::size_t(withLuma ? 4 : 3))
        throw std::runtime_error("a curve table is shorter than its curves");
    const int width = std::min(d.size.width(), print.width);
    if (width <= 0)
        return;
    // Whole vectors of pixels; the padding past the row is never written out.
    const int padded = (width + 63) / 64 * 64;
    float *row = pixel::scratch(0, std::size_t(padded) * 4);
    std::fill(row + std::size_t(width) * 4, row + std::size_t(padded) * 4, 0.0f);
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        HWY_DYNAMIC_DISPATCH(curvesRow)(curves, row, padded);
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
#endif // HWY_ONCE
