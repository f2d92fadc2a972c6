#include "raw/LogRows.h"

#include <cmath>
#include <cstdint>

#include <immintrin.h>

namespace {

// The C library's single-precision logarithm, where the processor has fused
// multiply-add, works in double: the float is split into 2^k times z, z near
// one of sixteen centres c, and log(z / c) comes from a short polynomial in
// r = z / c - 1. Worked the same way four lanes at a time, with its table and
// coefficients and the same fused steps, each lane gives the bits of its
// scalar call (the test of this file sweeps the floats against std::log);
// one call at a time, three logarithms a pixel were most of the coloured
// glow's measuring pass.
alignas(32) const double kInverseCentre[16] = {0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0,
                                               0x1.49539f0f010b0p+0, 0x1.3c995b0b80385p+0,
                                               0x1.30d190c8864a5p+0, 0x1.25e227b0b8ea0p+0,
                                               0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
                                               0x1.0953f419900a7p+0, 0x1.0p+0,
                                               0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aa0p-1,
                                               0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1,
                                               0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
alignas(32) const double kLogCentre[16] = {-0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2,
                                           -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
                                           -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c8100p-3,
                                           -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
                                           -0x1.252f438e10c1ep-5, 0x0.0p+0,
                                           0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
                                           0x1.526e57720db08p-3,  0x1.bc2860d224770p-3,
                                           0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kPoly[3] = {-0x1.00ea348b88334p-2, 0x1.5575b0be00b6ap-2, -0x1.ffffef20a4123p-2};

// Four lanes of positive normal floats (bits in `ix`).
[[gnu::target("avx2,fma")]] inline __m128 logFour(__m128i ix)
{
    const __m128i tmp = _mm_sub_epi32(ix, _mm_set1_epi32(0x3f330000));
    const __m128i i = _mm_and_si128(_mm_srli_epi32(tmp, 19), _mm_set1_epi32(15));
    const __m128i k = _mm_srai_epi32(tmp, 23);
    const __m128i iz = _mm_sub_epi32(ix, _mm_and_si128(tmp, _mm_set1_epi32(int(0xff800000u))));
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
    // Every lane gathered (the masked form: the plain one leaves the
    // compiler reading an unset register).
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d invc = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kInverseCentre, i, all, 8);
    const __m256d logc = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kLogCentre, i, all, 8);
    const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_fmadd_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(kLn2), logc);
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(_mm256_set1_pd(kPoly[1]), r, _mm256_set1_pd(kPoly[2]));
    y = _mm256_fmadd_pd(_mm256_set1_pd(kPoly[0]), r2, y);
    y = _mm256_fmadd_pd(y, r2, _mm256_add_pd(y0, r));
    return _mm256_cvtpd_ps(y);
}

[[gnu::target("avx2,fma")]] void logInPlaceWide(float *values, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i ix = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i));
        // Zero, subnormals, negatives, infinities and NaN take the scalar
        // call: outside the positive normals the split above does not hold.
        const __m128i offset = _mm_sub_epi32(ix, _mm_set1_epi32(0x00800000));
        const __m128i outside = _mm_cmpgt_epi32(_mm_xor_si128(offset, _mm_set1_epi32(int(0x80000000u))),
                                                _mm_set1_epi32(int(0x7f000000u ^ 0x80000000u) - 1));
        if (!_mm_testz_si128(outside, outside)) {
            for (int j = i; j < i + 4; ++j)
                values[j] = std::log(values[j]);
            continue;
        }
        _mm_storeu_ps(values + i, logFour(ix));
    }
    for (; i < n; ++i)
        values[i] = std::log(values[i]);
}

void logInPlacePlain(float *values, int n)
{
    for (int i = 0; i < n; ++i)
        values[i] = std::log(values[i]);
}

} // namespace

namespace logrows {

void logInPlace(float *values, int n)
{
    // The library's own choice: its fused version runs where the processor
    // has both, and only that one's bits are matched here.
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    (wide ? logInPlaceWide : logInPlacePlain)(values, n);
}

} // namespace logrows
