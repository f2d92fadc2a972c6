#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/detail/CubeRoots.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "ops/detail/CubeRoots.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace cuberoots {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The roots of values from 2^-100 to 2^100 with multiplications only: 1 /
// cbrt(a) from the bits and two Newton steps in floats (within 2^-16 of it),
// then a r^2 times the series of (a r^3)^(-2/3) to its cubic term in doubles,
// within 2^-49 of the exact root. That root rounds to the exact root's float
// unless its bits below a float's lie within 2^13 of the half-way point; those
// few, and values outside the range, are worked out the sure way.
//
// The float steps run on a whole vector of floats and the double steps on its
// two halves: floats in vectors only as wide as the doubles' left half of
// each float step's lanes idle, in a loop the colour noise's guide spends a
// large share of the open in.

// The root in doubles of each value a, from r within 2^-16 of 1 / cbrt(a).
template <class DD, class VF> HWY_INLINE hn::Vec<DD> rootSeries(DD dd, VF a, VF r)
{
    const auto one = hn::Set(dd, 1.0), c1 = hn::Set(dd, 2.0 / 3.0), c2 = hn::Set(dd, 5.0 / 9.0),
               c3 = hn::Set(dd, 40.0 / 81.0);
    const auto R = hn::PromoteTo(dd, r), A = hn::PromoteTo(dd, a);
    const auto ar2 = hn::Mul(hn::Mul(A, R), R);
    const auto e = hn::Sub(one, hn::Mul(ar2, R));
    const auto series = hn::Mul(e, hn::Add(c1, hn::Mul(e, hn::Add(c2, hn::Mul(e, c3)))));
    return hn::Add(ar2, hn::Mul(ar2, series));
}

// Roots whose bits below a float's lie within 2^13 of the half-way point.
template <class DD> HWY_INLINE hn::Mask<hn::RebindToUnsigned<DD>> nearTies(DD, hn::Vec<DD> root)
{
    const hn::RebindToUnsigned<DD> du;
    const auto bits = hn::BitCast(du, root);
    return hn::Eq(hn::And(hn::Add(bits, hn::Set(du, 0x2000)), hn::Set(du, 0x1FFFC000)),
                  hn::Set(du, 0x10000000));
}

#if HWY_TARGET == HWY_SCALAR
// One lane has no halves: every value the sure way.
void InPlace(float *values, int n)
{
    for (int x = 0; x < n; ++x)
        values[x] = of(values[x]);
}
#else
void InPlace(float *values, int n)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Half<decltype(df)> dh;
    const hn::Rebind<double, decltype(dh)> dd; // as many doubles as half the floats
    const hn::RebindToUnsigned<decltype(dd)> du;
    const int N = int(hn::Lanes(df));
    const auto third = hn::Set(df, 1.0f / 3.0f), four = hn::Set(df, 4.0f);
    const auto lowest = hn::Set(df, 0x1p-100f), highest = hn::Set(df, 0x1p100f);
    const auto zero = hn::Zero(df), infinity = hn::Set(df, std::numeric_limits<float>::infinity());
    int x = 0;
    for (; x + N <= n; x += N) {
        const auto v = hn::LoadU(df, values + x);
        const auto a = hn::Abs(v);
        const auto guess = hn::ConvertTo(di, hn::Mul(hn::ConvertTo(df, hn::BitCast(di, a)), third));
        auto r = hn::BitCast(df, hn::Sub(hn::Set(di, 0x54A2FA8C), guess));
        for (int k = 0; k < 2; ++k)
            r = hn::Mul(hn::Mul(r, hn::Sub(four, hn::Mul(a, hn::Mul(hn::Mul(r, r), r)))), third);
        const auto low = rootSeries(dd, hn::LowerHalf(dh, a), hn::LowerHalf(dh, r));
        const auto high = rootSeries(dd, hn::UpperHalf(dh, a), hn::UpperHalf(dh, r));
        // Zeros, infinities and NaNs are kept as they are.
        const auto change = hn::And(hn::Lt(zero, a), hn::Lt(a, infinity));
        const auto inRange = hn::And(hn::Le(lowest, a), hn::Lt(a, highest));
        const bool sure = hn::AllTrue(df, hn::Or(hn::Not(change), inRange)) &&
                          hn::AllFalse(du, nearTies(dd, low)) && hn::AllFalse(du, nearTies(dd, high));
        if (HWY_LIKELY(sure)) {
            const auto roots = hn::Combine(df, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low));
            hn::StoreU(hn::IfThenElse(change, hn::CopySignToAbs(roots, v), v), df, values + x);
            continue;
        }
        // A rare vector with a lane in doubt: all of its lanes the sure way,
        // which keeps zeros, infinities and NaNs as they are too.
        for (int i = 0; i < N; ++i)
            values[x + i] = of(values[x + i]);
    }
    for (; x < n; ++x)
        values[x] = of(values[x]);
}
#endif

} // namespace HWY_NAMESPACE
} // namespace cuberoots
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace cuberoots {

namespace {

// Halley's steps in doubles from a guess out of the upper half of the
// double's bits (a third of its exponent): they agree with std::cbrt to well
// under a float's precision.
double rootOf(double a)
{
    const int32_t high = int32_t(std::bit_cast<uint64_t>(a) >> 32);
    const int32_t third = int32_t(float(high) * (1.0f / 3.0f)) + 0x2A9F7893;
    const double guess = std::bit_cast<double>(uint64_t(uint32_t(third)) << 32);
    const auto halley = [a](double y) {
        const double y3 = y * y * y;
        return y * ((y3 + 2.0 * a) / (2.0 * y3 + a));
    };
    return halley(halley(halley(guess)));
}

} // namespace

float of(float v)
{
    const uint32_t raw = std::bit_cast<uint32_t>(v), magnitude = raw & 0x7FFFFFFFu;
    if (magnitude - 1u >= 0x7F7FFFFFu) // zero, or not finite
        return v;
    const float root = float(rootOf(double(std::bit_cast<float>(magnitude))));
    return std::bit_cast<float>(std::bit_cast<uint32_t>(root) | (raw & 0x80000000u));
}

HWY_EXPORT(InPlace);

void inPlace(float *values, int n)
{
    HWY_DYNAMIC_DISPATCH(InPlace)(values, n);
}

} // namespace cuberoots
#endif
