// C++ body of encode_display.comp: the 8-bit display image, encoded,
// optionally masked to the shape (premultiplied, anti-aliased edge) and
// dithered with triangular noise of one level.
//
// A row runs as vectors of pixels (Highway's dynamic dispatch): the encoding
// with the shared vector powers, the dither's integer hash in 32-bit lanes,
// and the four levels of a pixel packed into one 32-bit word, so the row is
// written as whole vectors of bytes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/encode_display.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "shaders/cpu/SimdMath-inl.h"

#ifndef HALVEX_ENCODE_DISPLAY_ONCE
#define HALVEX_ENCODE_DISPLAY_ONCE
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowAccess.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VU = hn::Vec<DU>;

// The dither's hash of pixel (x, y) for one salt, in 0..1; `rowPart` holds
// y * 22695477 + salt * 2654435761.
HWY_INLINE VF Hash(DF d, VU x, std::uint32_t rowPart)
{
    const DU du;
    VU h = hn::Add(hn::Mul(x, hn::Set(du, 1664525u)), hn::Set(du, rowPart));
    h = hn::Xor(h, hn::ShiftRight<15>(h));
    h = hn::Mul(h, hn::Set(du, 2246822519u));
    h = hn::Xor(h, hn::ShiftRight<13>(h));
    h = hn::Mul(h, hn::Set(du, 3266489917u));
    h = hn::Xor(h, hn::ShiftRight<16>(h));
    const hn::RebindToSigned<DF> di;
    return hn::Div(hn::ConvertTo(d, hn::BitCast(di, hn::And(h, hn::Set(du, 65535u)))), hn::Set(d, 65535.0f));
}

using sm::Clamp01;

// v in 0..1 to its level: truncation is floor here.
HWY_INLINE VU Level(DF d, VF v)
{
    const hn::RebindToSigned<DF> di;
    return hn::BitCast(DU(), hn::ConvertTo(di, hn::MulAdd(v, hn::Set(d, 255.0f), hn::Set(d, 0.5f))));
}

// One row y: `rgba` holds `count` pixels (a whole number of vectors), `out`
// takes one packed RGBA8 word per pixel.
void encodeRow(const Encode &e, int y, const float *rgba, int count, std::uint32_t *out)
{
    const DF d;
    const DU du;
    const int N = int(hn::Lanes(d));
    const int mode = e.modes.x;
    const bool masked = e.modes.y == 1, dithered = e.modes.z == 1;
    const VF zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const float oy = float(y) + 0.5f;
    const auto uy = std::uint32_t(y);
    std::uint32_t rowParts[6];
    for (std::uint32_t s = 0; s < 6; ++s)
        rowParts[s] = uy * 22695477u + (s + 1) * 2654435761u;
    const VF offset = hn::Add(hn::Iota(d, 0.0f), hn::Set(d, 0.5f));
    for (int x = 0; x < count; x += N) {
        VF r, g, b, a;
        hn::LoadInterleaved4(d, rgba + std::size_t(x) * 4, r, g, b, a);
        VF c[3] = {r, g, b};
        for (VF &v : c) {
            v = hn::IfThenElseZero(hn::Gt(v, zero), v); // NaN too
            if (mode == 1) {
                v = sm::SrgbEncode(d, v);
            } else if (mode == 2) {
                v = sm::Pow(d, v, hn::Set(d, 0.55531454f));
            }
        }
        VF alpha = one;
        if (masked) {
            const VF ox = hn::Add(offset, hn::Set(d, float(x)));
            const VF sx = hn::Add(hn::Add(hn::Mul(hn::Set(d, e.columns.x), ox), hn::Set(d, e.columns.z * oy)),
                                  hn::Set(d, e.offsetSize.x));
            const VF sy = hn::Add(hn::Add(hn::Mul(hn::Set(d, e.columns.y), ox), hn::Set(d, e.columns.w * oy)),
                                  hn::Set(d, e.offsetSize.y));
            const VF inside = hn::Min(hn::Min(sx, sy), hn::Min(hn::Sub(hn::Set(d, e.offsetSize.z), sx),
                                                               hn::Sub(hn::Set(d, e.offsetSize.w), sy)));
            alpha = Clamp01(d, hn::Add(inside, hn::Set(d, 0.5f)));
        }
        const VU ux = hn::Add(hn::Iota(du, 0u), hn::Set(du, std::uint32_t(x)));
        VU packed = hn::ShiftLeft<24>(Level(d, alpha));
        for (int i = 0; i < 3; ++i) {
            VF v = hn::Mul(Clamp01(d, c[i]), alpha);
            if (dithered) {
                const VF n =
                    hn::Sub(hn::Add(Hash(d, ux, rowParts[2 * i]), Hash(d, ux, rowParts[2 * i + 1])), one);
                v = Clamp01(d, hn::Add(v, hn::Div(n, hn::Set(d, 255.0f))));
            }
            const VU level = Level(d, v);
            packed = hn::Or(packed, i == 0   ? level
                                    : i == 1 ? hn::ShiftLeft<8>(level)
                                             : hn::ShiftLeft<16>(level));
        }
        hn::StoreU(packed, du, out + x);
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(encodeRow);

void encode_display(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const Encode &encoding = d.uniform<Encode>(2);
    const int width = std::min(d.size.width(), dst.width);
    const int rowsEnd = std::min(lastRow, dst.height);
    if (width <= 0 || firstRow >= rowsEnd)
        return;
    pixel::requireCovers(src, width, rowsEnd);
    // Whole vectors of pixels; the padding past the row is never written out.
    const int padded = (width + 63) / 64 * 64;
    float *row = pixel::scratch(0, std::size_t(padded) * 4);
    std::fill(row + std::size_t(width) * 4, row + std::size_t(padded) * 4, 0.0f);
    auto *words = reinterpret_cast<std::uint32_t *>(pixel::scratch(1, std::size_t(padded)));
    for (int y = firstRow; y < rowsEnd; ++y) {
        src.loadRow(y, 0, width, row);
        HWY_DYNAMIC_DISPATCH(encodeRow)(encoding, y, row, padded, words);
        if (dst.format == PixelFormat::RGBA8) {
            std::memcpy(dst.row(y), words, std::size_t(width) * 4);
        } else {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(words);
            float *levels = pixel::scratch(2, std::size_t(width) * 4);
            for (std::size_t i = 0; i < std::size_t(width) * 4; ++i)
                levels[i] = float(bytes[i]) / 255.0f;
            dst.storeRow(y, 0, width, levels);
        }
    }
}

} // namespace compute::kernels
#endif // HWY_ONCE
