// Filling and reading a CurveTable (CurveTable.h) per Highway target.
// Included once per target from a body that uses foreach_target.
#if defined(HALVEX_CURVE_TABLE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HALVEX_CURVE_TABLE_INL_H_
#undef HALVEX_CURVE_TABLE_INL_H_
#else
#define HALVEX_CURVE_TABLE_INL_H_
#endif

#include "shaders/cpu/CurveTable.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace compute::simd::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Fills t with f (vectors of values in 0..1 to the curve's values there) at
// its knots; the curve should give 0 for 0.
template <class D, class F> HWY_INLINE void FillCurveTable(D d, compute::simd::CurveTable &t, const F &f)
{
    const hn::RebindToSigned<D> di;
    const int N = int(hn::Lanes(d));
    for (int j = 0; j < kCurveSlots; j += N) {
        const auto bits =
            hn::Add(hn::Set(di, kCurveFirstBits), hn::ShiftLeft<23 - kCurveStepBits>(hn::Iota(di, j)));
        hn::Store(f(hn::Min(hn::BitCast(d, bits), hn::Set(d, 1.0f))), d, t.at.data() + j);
    }
    for (int j = 0; j < kCurveSlots; ++j)
        t.rise[std::size_t(j)] = j + 1 < kCurveKnots ? t.at[std::size_t(j) + 1] - t.at[std::size_t(j)] : 0.0f;
    t.below = t.at[0] * float(1 << kCurveOctaves);
}

// The tabulated curve at v, which must lie in 0..1 (not NaN).
template <class D, class V = hn::Vec<D>> HWY_INLINE V CurveAt(D d, const compute::simd::CurveTable &t, V v)
{
    const hn::RebindToSigned<D> di;
    constexpr int kFractionBits = 23 - kCurveStepBits;
    // Past the first knot the float's bits count knots in their high part
    // and the place between two knots in their low part.
    const auto past = hn::Sub(hn::BitCast(di, v), hn::Set(di, kCurveFirstBits));
    const auto knot = hn::Max(hn::ShiftRight<kFractionBits>(past), hn::Zero(di));
    const V between = hn::Mul(hn::ConvertTo(d, hn::And(past, hn::Set(di, (1 << kFractionBits) - 1))),
                              hn::Set(d, 1.0f / float(1 << kFractionBits)));
    const V inside =
        hn::MulAdd(between, hn::GatherIndex(d, t.rise.data(), knot), hn::GatherIndex(d, t.at.data(), knot));
    return hn::IfThenElse(hn::Lt(v, hn::Set(d, 1.0f / float(1 << kCurveOctaves))), hn::Mul(v, hn::Set(d, t.below)),
                          inside);
}

} // namespace compute::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
