#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/detail/SharpenRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "ops/detail/SharpenRows.h"

HWY_BEFORE_NAMESPACE();
namespace sharpenrows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The kernel's taps in locals: a loop that stores would otherwise load every
// tap again after each store, as the store might have changed it.
struct Taps {
    float w[kTaps];

    explicit Taps(const float *kernel)
    {
        for (int k = 0; k < kTaps; ++k)
            w[k] = kernel[k];
    }

    // The sum over the taps' values, from zero, in order from tap 0.
    template <class D, class Load> HWY_INLINE hn::Vec<D> sum(D d, const Load &load) const
    {
        auto s = hn::Zero(d);
#pragma GCC unroll 8
        for (int k = 0; k < kTaps; ++k)
            s = hn::Add(s, hn::Mul(hn::Set(d, w[k]), load(k)));
        return s;
    }
    template <class Load> HWY_INLINE float sum(const Load &load) const
    {
        float s = 0.0f;
#pragma GCC unroll 8
        for (int k = 0; k < kTaps; ++k)
            s += w[k] * load(k);
        return s;
    }
};

// Values [x, end) by body(d, x) in whole vectors of d; returns where they stop.
template <class D, class Body> HWY_INLINE int InVectors(D d, int x, int end, const Body &body)
{
    const int n = int(hn::Lanes(d));
    for (; x + n <= end; x += n)
        body(d, x);
    return x;
}

// Full vectors, then narrower ones for the row's last values (a row's length
// is seldom a multiple of sixteen), then single values.
template <class Body, class One> HWY_INLINE void Each(int first, int end, const Body &body, const One &one)
{
    int x = InVectors(hn::ScalableTag<float>(), first, end, body);
    x = InVectors(hn::CappedTag<float, 8>(), x, end, body);
    x = InVectors(hn::CappedTag<float, 4>(), x, end, body);
    for (; x < end; ++x)
        one(x);
}

void BlurAlong(const float *row, float *out, int first, int last, const float *kernel)
{
    // first >= kTaps / 2: every value read lies in the row.
    const Taps taps(kernel);
    Each(
        first, last,
        [&](auto d, int x) {
            const float *from = row + (x - kTaps / 2);
            hn::StoreU(taps.sum(d, [&](int k) { return hn::LoadU(d, from + k); }), d, out + x);
        },
        [&](int x) { out[x] = taps.sum([&](int k) { return row[x - kTaps / 2 + k]; }); });
}

// The kernel's sums down rows[0 .. 6] at each of `width` values, handed on
// with the value's place: finish(d, x, sums) for vectors, finishOne(x, sum)
// for single values.
template <class Finish, class FinishOne>
HWY_INLINE void SumsDown(const float *const *rows, const float *kernel, int width, const Finish &finish,
                         const FinishOne &finishOne)
{
    const Taps taps(kernel);
    const float *row[kTaps];
    for (int k = 0; k < kTaps; ++k)
        row[k] = rows[k];
    Each(
        0, width,
        [&](auto d, int x) { finish(d, x, taps.sum(d, [&](int k) { return hn::LoadU(d, row[k] + x); })); },
        [&](int x) { finishOne(x, taps.sum([&](int k) { return row[k][x]; })); });
}

void RatiosDown(const float *const *rows, const float *kernel, const float *observed, float *out, int width)
{
    // max(1e-6, sum) as the plain loop takes it: the floor for a NaN.
    SumsDown(
        rows, kernel, width,
        [&](auto d, int x, auto sum) {
            const auto floor = hn::Set(d, 1e-6f);
            const auto divisor = hn::IfThenElse(hn::Lt(floor, sum), sum, floor);
            hn::StoreU(hn::Div(hn::LoadU(d, observed + x), divisor), d, out + x);
        },
        [&](int x, float sum) { out[x] = observed[x] / (1e-6f < sum ? sum : 1e-6f); });
}

void ProductsDown(const float *const *rows, const float *kernel, const float *was, float *out, int width)
{
    SumsDown(
        rows, kernel, width,
        [&](auto d, int x, auto sum) { hn::StoreU(hn::Mul(hn::LoadU(d, was + x), sum), d, out + x); },
        [&](int x, float sum) { out[x] = was[x] * sum; });
}

} // namespace HWY_NAMESPACE
} // namespace sharpenrows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace sharpenrows {

HWY_EXPORT(BlurAlong);
HWY_EXPORT(RatiosDown);
HWY_EXPORT(ProductsDown);

void blurAlong(const float *row, float *out, int first, int last, const float *kernel)
{
    HWY_DYNAMIC_DISPATCH(BlurAlong)(row, out, first, last, kernel);
}

void ratiosDown(const float *const *rows, const float *kernel, const float *observed, float *out, int width)
{
    HWY_DYNAMIC_DISPATCH(RatiosDown)(rows, kernel, observed, out, width);
}

void productsDown(const float *const *rows, const float *kernel, const float *was, float *out, int width)
{
    HWY_DYNAMIC_DISPATCH(ProductsDown)(rows, kernel, was, out, width);
}

} // namespace sharpenrows
#endif
