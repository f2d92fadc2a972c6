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
void InPlace(float *values, int n)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df; // as many floats as doubles
    const hn::RebindToSigned<decltype(df)> di;
    const hn::RebindToUnsigned<decltype(dd)> du;
    const int N = int(hn::Lanes(dd));
    const auto third = hn::Set(df, 1.0f / 3.0f), four = hn::Set(df, 4.0f);
    const auto one = hn::Set(dd, 1.0), c1 = hn::Set(dd, 2.0 / 3.0), c2 = hn::Set(dd, 5.0 / 9.0),
               c3 = hn::Set(dd, 40.0 / 81.0);
    const auto lowest = hn::Set(dd, 0x1p-100), highest = hn::Set(dd, 0x1p100);
    const auto zero = hn::Zero(df), infinity = hn::Set(df, std::numeric_limits<float>::infinity());
    int x = 0;
    for (; x + N <= n; x += N) {
        const auto v = hn::LoadU(df, values + x);
        const auto a = hn::Abs(v);
        const auto guess = hn::ConvertTo(di, hn::Mul(hn::ConvertTo(df, hn::BitCast(di, a)), third));
        auto r = hn::BitCast(df, hn::Sub(hn::Set(di, 0x54A2FA8C), guess));
        for (int k = 0; k < 2; ++k)
            r = hn::Mul(hn::Mul(r, hn::Sub(four, hn::Mul(a, hn::Mul(hn::Mul(r, r), r)))), third);
        const auto R = hn::PromoteTo(dd, r), A = hn::PromoteTo(dd, a);
        const auto ar2 = hn::Mul(hn::Mul(A, R), R);
        const auto e = hn::Sub(one, hn::Mul(ar2, R));
        const auto series = hn::Mul(e, hn::Add(c1, hn::Mul(e, hn::Add(c2, hn::Mul(e, c3)))));
        const auto root = hn::Add(ar2, hn::Mul(ar2, series));
        // Zeros, infinities and NaNs are kept as they are.
        const auto change = hn::And(hn::Lt(zero, a), hn::Lt(a, infinity));
        const auto out = hn::IfThenElse(change, hn::CopySignToAbs(hn::DemoteTo(df, root), v), v);

        const auto bits = hn::BitCast(du, root);
        const auto nearTie = hn::Eq(hn::And(hn::Add(bits, hn::Set(du, 0x2000)), hn::Set(du, 0x1FFFC000)),
                                    hn::Set(du, 0x10000000));
        const auto inRange = hn::And(hn::Le(lowest, A), hn::Lt(A, highest));
        // The kept values again, in doubles: nothing to work out for them.
        const auto kept = hn::Not(hn::And(hn::Lt(hn::Zero(dd), A), hn::Lt(A, hn::Set(dd, HUGE_VAL))));
        const auto sure = hn::Or(kept, hn::AndNot(hn::RebindMask(dd, nearTie), inRange));
        if (HWY_LIKELY(hn::AllTrue(dd, sure))) {
            hn::StoreU(out, df, values + x);
            continue;
        }
        // The rare lanes in doubt from the values themselves, still in place.
        HWY_ALIGN uint64_t sureLanes[hn::MaxLanes(du)];
        HWY_ALIGN float roots[hn::MaxLanes(df)];
        hn::Store(hn::VecFromMask(du, hn::RebindMask(du, sure)), du, sureLanes);
        hn::StoreU(out, df, roots);
        for (int i = 0; i < N; ++i)
            if (!sureLanes[i])
                roots[i] = of(values[x + i]);
        std::copy_n(roots, N, values + x);
    }
    for (; x < n; ++x)
        values[x] = of(values[x]);
}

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
