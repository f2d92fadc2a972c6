/*
 * Compiles four per-pixel loops once for each instruction set Highway targets and picks one
 * version at run time. foreach_target.h includes this source again per target through
 * HWY_TARGET_INCLUDE, so the code between the namespace macros is built repeatedly, while the
 * HWY_ONCE part with the export tables and plain entry points is built once. The loops take whole
 * vectors first and finish the remaining elements in scalar code with the same operations in the
 * same order, so a value does not depend on which loop made it.
 */
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ui/canvas/DustKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "ui/canvas/DustKernels.h"

#include <algorithm>
#include <cmath>

// Built with -ffp-contract=off (CMakeLists.txt): a multiply and a subtract
// fused into one instruction would round once where the scalar code rounds
// twice.

HWY_BEFORE_NAMESPACE();
namespace dustview::kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void DivideSums(const double *sums, const double *counts, float *dst, std::size_t n)
{
    const hn::ScalableTag<double> dd;
    // Rebind gives the float vector as many lanes as the double one, so a step reads and writes
    // the same number of elements.
    const hn::Rebind<float, decltype(dd)> df;
    const std::size_t lanes = hn::Lanes(dd);
    std::size_t i = 0;
    // Only full vectors enter here, so no load passes the end: n = 10 with 4 lanes covers 0..7 and
    // leaves 8 and 9 to the scalar loop.
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::DemoteTo(df, hn::Div(hn::LoadU(dd, sums + i), hn::LoadU(dd, counts + i))), df,
                   dst + i);
    for (; i < n; ++i)
        dst[i] = float(sums[i] / counts[i]);
}

// The flags settle at compile time what would otherwise be tested per element. A pointer whose
// flag is false is not read, so it may be null.
template <bool Add, bool Drop>
void ColumnStepWith(double *sums, float *dst, const float *in, const float *gone, std::size_t n, double count)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const std::size_t lanes = hn::Lanes(dd);
    const auto c = hn::Set(dd, count);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        auto s = hn::LoadU(dd, sums + i);
        // Stored before the sum moves on: sum 30, count 3, in 8, gone 5 writes 10 and leaves 33
        // for the next row. Adding before subtracting matters too, since each step rounds.
        hn::StoreU(hn::DemoteTo(df, hn::Div(s, c)), df, dst + i);
        if constexpr (Add)
            s = hn::Add(s, hn::PromoteTo(dd, hn::LoadU(df, in + i)));
        if constexpr (Drop)
            s = hn::Sub(s, hn::PromoteTo(dd, hn::LoadU(df, gone + i)));
        hn::StoreU(s, dd, sums + i);
    }
    for (; i < n; ++i) {
        dst[i] = float(sums[i] / count);
        if constexpr (Add)
            sums[i] += in[i];
        if constexpr (Drop)
            sums[i] -= gone[i];
    }
}

// Near the top of a picture there is no row to drop, near the bottom none to add, and a short
// picture can lack both.
void ColumnStep(double *sums, float *dst, const float *in, const float *gone, std::size_t n, double count)
{
    if (in && gone)
        ColumnStepWith<true, true>(sums, dst, in, gone, n, count);
    else if (in)
        ColumnStepWith<true, false>(sums, dst, in, gone, n, count);
    else if (gone)
        ColumnStepWith<false, true>(sums, dst, in, gone, n, count);
    else
        ColumnStepWith<false, false>(sums, dst, in, gone, n, count);
}

void BytesToFloats(const std::uint8_t *bytes, float *dst, std::size_t n)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<std::uint8_t, decltype(df)> d8;
    const std::size_t lanes = hn::Lanes(df);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        hn::StoreU(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, bytes + i))), df, dst + i);
    for (; i < n; ++i)
        dst[i] = bytes[i];
}

void MapRow(const std::uint8_t *grey, const float *blurred, float gain, std::uint8_t *dst, std::size_t n)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<std::uint8_t, decltype(df)> d8;
    const std::size_t lanes = hn::Lanes(df);
    const auto g = hn::Set(df, gain), offset = hn::Set(df, 12.0f), top = hn::Set(df, 255.0f),
               zero = hn::Zero(df);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto grey32 = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, grey + i)));
        const auto v = hn::Sub(hn::Mul(hn::Abs(hn::Sub(grey32, hn::LoadU(df, blurred + i))), g), offset);
        // The clamp must precede the conversion, because a float outside 0..255 does not fit the
        // byte. Grey 100, blurred 90 and gain 6 give 10 * 6 - 12 = 48.
        const auto clamped = hn::Min(hn::Max(v, zero), top);
        hn::StoreU(hn::DemoteTo(d8, hn::ConvertTo(di, clamped)), d8, dst + i);
    }
    for (; i < n; ++i) {
        const float v = std::abs(float(grey[i]) - blurred[i]) * gain - 12.0f;
        dst[i] = std::uint8_t(std::clamp(v, 0.0f, 255.0f));
    }
}

} // namespace HWY_NAMESPACE
} // namespace dustview::kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dustview::kernels {

// Each export builds the table of per-target versions that HWY_DYNAMIC_DISPATCH looks up under the
// same name.
HWY_EXPORT(DivideSums);
HWY_EXPORT(ColumnStep);
HWY_EXPORT(BytesToFloats);
HWY_EXPORT(MapRow);

void divideSums(const double *sums, const double *counts, float *dst, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH(DivideSums)(sums, counts, dst, n);
}

void columnStep(double *sums, float *dst, const float *in, const float *gone, std::size_t n, double count)
{
    HWY_DYNAMIC_DISPATCH(ColumnStep)(sums, dst, in, gone, n, count);
}

void bytesToFloats(const std::uint8_t *bytes, float *dst, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH(BytesToFloats)(bytes, dst, n);
}

void mapRow(const std::uint8_t *grey, const float *blurred, float gain, std::uint8_t *dst, std::size_t n)
{
    HWY_DYNAMIC_DISPATCH(MapRow)(grey, blurred, gain, dst, n);
}

} // namespace dustview::kernels
#endif
