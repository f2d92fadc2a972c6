#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/cpu/ConvolveRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/cpu/ConvolveRows.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace compute::convolve {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SumTaps(const float *const *rows, const float *weights, int taps, int floats, float *out)
{
    const hn::ScalableTag<float> df;
    const int n = int(hn::Lanes(df));
    // Vectors hold whole pixels (a multiple of four lanes) or are not used.
    const int vectorFloats = n % 4 == 0 ? floats : 0;
    int j = 0;
    // Four vectors at a time, their sums kept in registers over all taps.
    for (; j + 4 * n <= vectorFloats; j += 4 * n) {
        auto a0 = hn::Zero(df), a1 = hn::Zero(df), a2 = hn::Zero(df), a3 = hn::Zero(df);
        for (int t = 0; t < taps; ++t) {
            const auto w = hn::LoadDup128(df, weights + 4 * t);
            const float *r = rows[t] + j;
            a0 = hn::MulAdd(w, hn::LoadU(df, r), a0);
            a1 = hn::MulAdd(w, hn::LoadU(df, r + n), a1);
            a2 = hn::MulAdd(w, hn::LoadU(df, r + 2 * n), a2);
            a3 = hn::MulAdd(w, hn::LoadU(df, r + 3 * n), a3);
        }
        hn::StoreU(a0, df, out + j);
        hn::StoreU(a1, df, out + j + n);
        hn::StoreU(a2, df, out + j + 2 * n);
        hn::StoreU(a3, df, out + j + 3 * n);
    }
    for (; j + n <= vectorFloats; j += n) {
        auto a = hn::Zero(df);
        for (int t = 0; t < taps; ++t)
            a = hn::MulAdd(hn::LoadDup128(df, weights + 4 * t), hn::LoadU(df, rows[t] + j), a);
        hn::StoreU(a, df, out + j);
    }
    // The last few floats, one at a time (fused like the vectors where the vectors fuse).
    for (; j < floats; ++j) {
        float a = 0.0f;
        for (int t = 0; t < taps; ++t)
#if HWY_NATIVE_FMA
            a = std::fma(weights[4 * t + (j & 3)], rows[t][j], a);
#else
            a += weights[4 * t + (j & 3)] * rows[t][j];
#endif
        out[j] = a;
    }
}

void SumTapsFour(const float *const *rows, const float *weights, int taps, int floats, float *const *out)
{
    const hn::ScalableTag<float> df;
    const int n = int(hn::Lanes(df));
    const int vectorFloats = n % 4 == 0 ? floats : 0;
    int j = 0;
    for (; j + n <= vectorFloats; j += n) {
        hn::Vec<decltype(df)> a[4] = {hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
        // Source row r feeds output k with tap r - k.
        for (int r = 0; r < taps + 3; ++r) {
            const auto v = hn::LoadU(df, rows[r] + j);
            for (int k = 0; k < 4; ++k) {
                const int t = r - k;
                if (t >= 0 && t < taps)
                    a[k] = hn::MulAdd(hn::LoadDup128(df, weights + 4 * t), v, a[k]);
            }
        }
        for (int k = 0; k < 4; ++k)
            hn::StoreU(a[k], df, out[k] + j);
    }
    for (; j < floats; ++j)
        for (int k = 0; k < 4; ++k) {
            float a = 0.0f;
            for (int t = 0; t < taps; ++t)
#if HWY_NATIVE_FMA
                a = std::fma(weights[4 * t + (j & 3)], rows[k + t][j], a);
#else
                a += weights[4 * t + (j & 3)] * rows[k + t][j];
#endif
            out[k][j] = a;
        }
}

} // namespace HWY_NAMESPACE
} // namespace compute::convolve
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::convolve {

HWY_EXPORT(SumTaps);
HWY_EXPORT(SumTapsFour);

void sumTapsFour(const float *const *rows, const float *weights, int taps, int floats, float *const *out)
{
    HWY_DYNAMIC_DISPATCH(SumTapsFour)(rows, weights, taps, floats, out);
}

void sumTaps(const float *const *rows, const float *weights, int taps, int floats, float *out)
{
    HWY_DYNAMIC_DISPATCH(SumTaps)(rows, weights, taps, floats, out);
}

} // namespace compute::convolve
#endif
