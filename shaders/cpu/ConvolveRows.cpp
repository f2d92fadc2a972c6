#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/cpu/ConvolveRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/cpu/ConvolveRows.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace compute::convolve {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Blocks of outputs side by side across a row: each loaded vector of the
// padded row feeds kBlocks multiply-adds, each with its own block's tap.
constexpr int kBlocks = 8;

void SumAcross(const float *padded, const float *w, int taps, std::size_t floats, float *out)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t j = 0;
    // Vectors hold whole pixels (a multiple of four lanes), or are not used.
    const int shift = int(n / 4); // taps between neighbouring blocks
    if (n % 4 == 0 && (kBlocks - 1) * shift <= kMargin) {
        const int span = taps + (kBlocks - 1) * shift;
        for (; j + kBlocks * n <= floats; j += kBlocks * n) {
            hn::Vec<decltype(d)> a[kBlocks];
            for (auto &v : a)
                v = hn::Zero(d);
            const float *p = padded + j;
            // The vector at tap t serves block k as its tap t - k shift.
            for (int t = 0; t < span; ++t, p += 4) {
                const auto v = hn::LoadU(d, p);
                for (int k = 0; k < kBlocks; ++k)
                    a[k] = hn::MulAdd(hn::LoadDup128(d, w + 4 * (t - k * shift)), v, a[k]);
            }
            for (int k = 0; k < kBlocks; ++k)
                hn::StoreU(a[k], d, out + j + std::size_t(k) * n);
        }
        for (; j + n <= floats; j += n) {
            auto a = hn::Zero(d);
            for (int t = 0; t < taps; ++t)
                a = hn::MulAdd(hn::LoadDup128(d, w + 4 * t), hn::LoadU(d, padded + j + 4 * std::size_t(t)),
                               a);
            hn::StoreU(a, d, out + j);
        }
    }
    for (; j < floats; ++j) {
        float a = 0.0f;
        for (int t = 0; t < taps; ++t)
            a += w[4 * t + int(j & 3)] * padded[j + 4 * std::size_t(t)];
        out[j] = a;
    }
}

void SumDown(const float *const *rows, const float *w, int taps, int outputs, std::size_t floats,
             float *const *out)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t j = 0;
    if (n % 4 == 0) {
        for (; j + n <= floats; j += n) {
            hn::Vec<decltype(d)> a[kRowBlock];
            for (auto &v : a)
                v = hn::Zero(d);
            // Source row s reaches output k with tap s - k.
            for (int s = 0; s < taps + kRowBlock - 1; ++s) {
                const auto v = hn::LoadU(d, rows[s] + j);
                for (int k = 0; k < kRowBlock; ++k)
                    a[k] = hn::MulAdd(hn::LoadDup128(d, w + 4 * (s - k)), v, a[k]);
            }
            for (int k = 0; k < outputs; ++k)
                hn::StoreU(a[k], d, out[k] + j);
        }
    }
    // Floats short of a whole vector.
    for (int k = 0; k < outputs; ++k)
        for (std::size_t i = j; i < floats; ++i) {
            float a = 0.0f;
            for (int t = 0; t < taps; ++t)
                a += w[4 * t + int(i & 3)] * rows[k + t][i];
            out[k][i] = a;
        }
}

} // namespace HWY_NAMESPACE
} // namespace compute::convolve
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::convolve {

HWY_EXPORT(SumAcross);
HWY_EXPORT(SumDown);

TapWeights TapWeights::shared(const float *weights, int taps)
{
    TapWeights w;
    w.count = std::max(taps, 0);
    w.table.assign(std::size_t(w.count + 2 * kMargin) * 4, 0.0f);
    for (int t = 0; t < w.count; ++t)
        std::fill_n(w.table.begin() + std::ptrdiff_t(4 * (kMargin + t)), 4, weights[t]);
    return w;
}

TapWeights TapWeights::perChannel(const float *weights4, int taps)
{
    TapWeights w;
    w.count = std::max(taps, 0);
    w.table.assign(std::size_t(w.count + 2 * kMargin) * 4, 0.0f);
    std::copy_n(weights4, std::size_t(w.count) * 4, w.table.begin() + 4 * kMargin);
    return w;
}

void sumAcross(const float *padded, const TapWeights &w, std::size_t floats, float *out)
{
    HWY_DYNAMIC_DISPATCH(SumAcross)(padded, w.first(), w.taps(), floats, out);
}

void sumDown(const float *const *rows, const TapWeights &w, int outputs, std::size_t floats,
             float *const *out)
{
    HWY_DYNAMIC_DISPATCH(SumDown)(rows, w.first(), w.taps(), outputs, floats, out);
}

} // namespace compute::convolve
#endif
