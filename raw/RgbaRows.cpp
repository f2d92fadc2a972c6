/*
 * Interleaves three colour rows into scaled RGBA pixels with one vector routine that Highway
 * compiles for several processor targets: foreach_target.h includes the source named here again
 * for each of them. The exported table then lets the plain function at the end pick a target at
 * run time. A row is written in three steps: single pixels up to a vector boundary, whole streamed
 * vectors, and single pixels for the rest.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "raw/RgbaRows.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "raw/RgbaRows.h"

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace rgbarows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void StoreScaled(const float *red, const float *green, const float *blue, float *dst, int n, float scale)
{
    const hn::ScalableTag<float> d;
    const int N = int(hn::Lanes(d));
    const size_t vectorBytes = size_t(N) * sizeof(float);
    const auto scaledOut = [scale](float v) {
        // NaN fails the comparison and becomes 0, just as the vector path's mask does, so both
        // paths treat it alike.
        const float scaled = v * scale;
        return scaled > 0.0f ? scaled : 0.0f;
    };
    const auto one = [&](int x) {
        float *px = dst + 4 * size_t(x);
        px[0] = scaledOut(red[x]);
        px[1] = scaledOut(green[x]);
        px[2] = scaledOut(blue[x]);
        px[3] = 1.0f;
    };
    // Pixels one at a time up to a vector boundary: from there N pixels make
    // four whole vectors.
    int x = 0;
    // Streamed stores need an aligned address: with 32-byte vectors and dst 16 bytes past a
    // boundary, one pixel goes first.
    for (; x < n && reinterpret_cast<uintptr_t>(dst + 4 * size_t(x)) % vectorBytes != 0; ++x)
        one(x);
    const auto factor = hn::Set(d, scale), zero = hn::Zero(d), alpha = hn::Set(d, 1.0f);
    const auto out = [&](const float *from, int at) {
        const auto scaled = hn::Mul(hn::LoadU(d, from + at), factor);
        return hn::IfThenElseZero(hn::Gt(scaled, zero), scaled);
    };
    // Aligned room for four vectors of the widest target, from which whole vectors are streamed.
    HWY_ALIGN float pixels[4 * HWY_MAX_BYTES / sizeof(float)];
    for (; x + N <= n; x += N) {
        hn::StoreInterleaved4(out(red, x), out(green, x), out(blue, x), alpha, d, pixels);
        float *to = dst + 4 * size_t(x);
        for (int k = 0; k < 4; ++k)
            hn::Stream(hn::Load(d, pixels + k * N), d, to + k * N);
    }
    for (; x < n; ++x)
        one(x);
    // The streamed stores are seen by other threads only after a fence.
    hwy::FlushStream();
}

} // namespace HWY_NAMESPACE
} // namespace rgbarows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace rgbarows {

HWY_EXPORT(StoreScaled);

void storeScaled(const float *red, const float *green, const float *blue, float *dst, int n, float scale)
{
    HWY_DYNAMIC_DISPATCH(StoreScaled)(red, green, blue, dst, n, scale);
}

} // namespace rgbarows
#endif
