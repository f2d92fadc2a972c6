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

#include <array>
#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace compute::simd::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Fills t with f (vectors of values in 0..1 to the curve's values there) at
// its knots and below the first; the curve should give 0 for 0 and be
// smooth near it.
template <class D, class F> HWY_INLINE void FillCurveTable(D d, compute::simd::CurveTable &t, const F &f)
{
    const hn::RebindToSigned<D> di;
    const int N = int(hn::Lanes(d));
    alignas(64) std::array<float, kCurveSlots> at;
    for (int j = 0; j < kCurveSlots; j += N) {
        const auto bits =
            hn::Add(hn::Set(di, kCurveFirstBits), hn::ShiftLeft<23 - kCurveStepBits>(hn::Iota(di, j)));
        hn::Store(f(hn::Min(hn::BitCast(d, bits), hn::Set(d, 1.0f))), d, at.data() + j);
    }
    for (std::size_t j = 0; j < std::size_t(kCurveSlots); ++j) {
        t.pairs[2 * j] = at[j];
        t.pairs[2 * j + 1] = j + 1 < std::size_t(kCurveKnots) ? at[j + 1] - at[j] : 0.0f;
    }
    // v (below + bend v) through (x0, f(x0)) and (x0 / 8, f(x0 / 8)).
    const float x0 = 1.0f / float(1 << kCurveOctaves);
    const float s0 = at[0] / x0, s8 = hn::GetLane(f(hn::Set(d, x0 / 8))) / (x0 / 8);
    t.bend = (s0 - s8) / (x0 - x0 / 8);
    t.below = s0 - t.bend * x0;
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
    V at, rise;
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // A knot's pair as one double: half as many lanes to gather, and gathers
    // cost by the lane.
    const hn::Repartition<double, D> dd;
    const hn::Repartition<std::int64_t, D> dl;
    const hn::Half<decltype(di)> dh;
    const double *pairs = reinterpret_cast<const double *>(t.pairs.data());
    const V low = hn::BitCast(d, hn::GatherIndex(dd, pairs, hn::PromoteTo(dl, hn::LowerHalf(dh, knot))));
    const V high = hn::BitCast(d, hn::GatherIndex(dd, pairs, hn::PromoteTo(dl, hn::UpperHalf(dh, knot))));
    at = hn::ConcatEven(d, high, low);
    rise = hn::ConcatOdd(d, high, low);
#else
    const auto twice = hn::Add(knot, knot);
    at = hn::GatherIndex(d, t.pairs.data(), twice);
    rise = hn::GatherIndex(d, t.pairs.data() + 1, twice);
#endif
    const V inside = hn::MulAdd(between, rise, at);
    return hn::IfThenElse(hn::Lt(v, hn::Set(d, 1.0f / float(1 << kCurveOctaves))),
                          hn::Mul(v, hn::MulAdd(v, hn::Set(d, t.bend), hn::Set(d, t.below))), inside);
}

} // namespace compute::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
