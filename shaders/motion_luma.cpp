// C++ body of motion_luma.comp: the export's 10-bit Y' plane, a vector of
// pixels at a time (Highway).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/motion_luma.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/blocks/MotionBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/VideoEncode-inl.h"

#include <algorithm>
#include <cstdint>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::motionluma::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

// `count` RGBA pixels (readable up to a whole vector past count) to Y' codes
// 64 + 876 Y', rounded to the nearest integer, in codes.
void LumaRowImpl(const float *HWY_RESTRICT rgba, int count, bool srgb, float inverseGamma,
                 float *HWY_RESTRICT codes)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V wr = hn::Set(d, 0.2126f), wg = hn::Set(d, 0.7152f), wb = hn::Set(d, 0.0722f);
    const V c64 = hn::Set(d, 64.0f), c876 = hn::Set(d, 876.0f), half = hn::Set(d, 0.5f);
    const sm::VideoEncoder encode(d, srgb, inverseGamma);
    for (int x = 0; x < count; x += N) {
        V r, g, b, a;
        hn::LoadInterleaved4(d, rgba + std::size_t(x) * 4, r, g, b, a);
        const V luma =
            hn::Add(hn::Add(hn::Mul(wr, encode(r)), hn::Mul(wg, encode(g))), hn::Mul(wb, encode(b)));
        hn::StoreU(hn::Floor(hn::Add(hn::Add(c64, hn::Mul(c876, luma)), half)), d, codes + x);
    }
}

} // namespace compute::kernels::motionluma::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {
namespace motionluma {
HWY_EXPORT(LumaRowImpl);
// Rows are padded to whole vectors of the widest target.
constexpr int kPad = 64;
} // namespace motionluma

void motion_luma(const CpuDispatch &d, int firstRow, int lastRow)
{
    using namespace motionluma;
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const MotionEncodeBlock &u = d.uniform<MotionEncodeBlock>(2);
    const bool srgb = u.coding.y > 0.5f;
    const int width = std::min({d.size.width(), dst.width, src.width});
    if (width < 1)
        return;
    std::vector<float> row((std::size_t(width) + kPad) * 4, 0.0f);
    std::vector<float> codes(std::size_t(width) + kPad);
    std::vector<float> texels(dst.format == PixelFormat::R16 ? 0 : std::size_t(width) * 4, 0.0f);
    const auto lumaRow = HWY_DYNAMIC_DISPATCH(LumaRowImpl);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        src.loadRow(y, 0, width, row.data());
        lumaRow(row.data(), width, srgb, u.coding.x, codes.data());
        if (dst.format == PixelFormat::R16) {
            // The code is the 16-bit texel's integer value (code / 65535 stored).
            auto *out = reinterpret_cast<std::uint16_t *>(dst.row(y));
            for (int x = 0; x < width; ++x)
                out[x] = std::uint16_t(std::clamp(codes[std::size_t(x)], 0.0f, 65535.0f));
        } else {
            for (int x = 0; x < width; ++x)
                texels[std::size_t(x) * 4] = codes[std::size_t(x)] / 65535.0f;
            dst.storeRow(y, 0, width, texels.data());
        }
    }
}

} // namespace compute::kernels
#endif
