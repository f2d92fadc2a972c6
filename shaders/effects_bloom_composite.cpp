// C++ body of effects_bloom_composite.comp: the blurred bloom layer laid on
// the picture in sRGB-encoded values (lighten, screen or add), back to linear.
// A row goes through in one pass of vectors of pixels (Highway's dynamic
// dispatch), the powers from the shared vector maths on the colour channels
// only.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/effects_bloom_composite.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

#ifndef HALVEX_BLOOM_COMPOSITE_ONCE
#define HALVEX_BLOOM_COMPOSITE_ONCE
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#include <algorithm>
#include <cstddef>
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// x^y for x > 0.
HWY_INLINE VF PositivePow(DF d, VF x, float y)
{
    return sm::Exp2(d, hn::Mul(sm::Log2(d, x), hn::Set(d, y)));
}

// sRGB encoding, negatives mirrored.
HWY_INLINE VF Encode(DF d, VF v)
{
    const VF a = hn::Abs(v);
    return hn::CopySign(sm::SrgbEncodeFrom(d, a, PositivePow(d, hn::Max(a, hn::Set(d, 1e-30f)), 1.0f / 2.4f)),
                        v);
}

// sRGB decoding, negatives mirrored.
HWY_INLINE VF Decode(DF d, VF v)
{
    const VF a = hn::Abs(v);
    const VF base = hn::MulAdd(a, hn::Set(d, 1.0f / 1.055f), hn::Set(d, 0.055f / 1.055f));
    return hn::CopySign(sm::SrgbDecodeFrom(d, a, PositivePow(d, base, 2.4f)), v);
}

// std::max(v, 0): NaN stays NaN, as the scalar form gives.
HWY_INLINE VF NotBelowZero(DF d, VF v)
{
    return hn::IfThenZeroElse(hn::Lt(v, hn::Zero(d)), v);
}

// One row in place: `row` holds the picture, `over` the layer, `count`
// pixels padded to whole vectors.
void BloomRow(float *row, const float *over, int count, float amount, int mode)
{
    const DF d;
    const int N = int(hn::Lanes(d));
    const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f), amountV = hn::Set(d, amount);
    for (int x = 0; x < count; x += N) {
        float *p = row + std::size_t(x) * 4;
        VF r, g, b, a, lr, lg, lb, la;
        hn::LoadInterleaved4(d, p, r, g, b, a);
        hn::LoadInterleaved4(d, over + std::size_t(x) * 4, lr, lg, lb, la);
        r = Encode(d, r), g = Encode(d, g), b = Encode(d, b);
        // How much of the layer shows: amount * mask, or past one
        // 1 - (1 - mask)^amount.
        VF k;
        if (amount <= 1.0f) {
            k = hn::Mul(amountV, la);
        } else {
            const VF rest = hn::IfThenElseZero(hn::Gt(hn::Sub(one, la), zero), hn::Sub(one, la));
            const VF powered = hn::IfThenZeroElse(hn::Le(rest, zero),
                                                  PositivePow(d, hn::Max(rest, hn::Set(d, 1e-30f)), amount));
            k = hn::Sub(one, powered);
        }
        const auto lit = hn::Gt(la, hn::Set(d, 0.00001f));
        const auto lay = [&](VF base, VF layer) {
            if (mode != 0 && mode != 1)
                return hn::Add(base, hn::Mul(layer, amountV));
            const VF colour = hn::IfThenElseZero(lit, hn::Div(layer, la));
            if (mode == 0)
                return hn::Add(base, hn::Mul(NotBelowZero(d, hn::Sub(colour, base)), k));
            return hn::Add(base, hn::Mul(hn::Mul(colour, k), NotBelowZero(d, hn::Sub(one, base))));
        };
        r = Decode(d, lay(r, lr)), g = Decode(d, lay(g, lg)), b = Decode(d, lay(b, lb));
        hn::StoreInterleaved4(r, g, b, one, d, p);
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(BloomRow);

void effects_bloom_composite(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &base = d.sampled(0);
    const CpuImage &layer = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const EffectBlock &effect = d.uniform<EffectBlock>(3);
    const int width = std::min(d.size.width(), dst.width);
    const int rows = std::min(lastRow, dst.height);
    pixel::requireCovers(base, width, rows);
    pixel::requireCovers(layer, width, rows);
    if (width <= 0)
        return;
    // Whole vectors of pixels; the padding past the row stays zero.
    const int padded = (width + 63) / 64 * 64;
    float *row = pixel::scratch(0, std::size_t(padded) * 4);
    float *over = pixel::scratch(1, std::size_t(padded) * 4);
    std::fill(row + std::size_t(width) * 4, row + std::size_t(padded) * 4, 0.0f);
    std::fill(over + std::size_t(width) * 4, over + std::size_t(padded) * 4, 0.0f);
    for (int y = firstRow; y < rows; ++y) {
        base.loadRow(y, 0, width, row);
        layer.loadRow(y, 0, width, over);
        HWY_DYNAMIC_DISPATCH(BloomRow)(row, over, padded, effect.a.x, effect.flags.x);
        dst.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
#endif // HWY_ONCE
