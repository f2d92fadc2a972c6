// C++ body of motion_chroma.comp: the export's 10-bit Cb and Cr planes, a
// vector of pixels at a time (Highway).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/motion_chroma.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/blocks/MotionBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/VideoEncode-inl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::motionchroma::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

// `count` RGBA pixels (readable up to a whole vector past count) to the
// differences B' - Y' and R' - Y' of their encoded colour; the divisors of
// Cb and Cr are left to the codes.
void DifferenceRowImpl(const float *HWY_RESTRICT rgba, int count, bool srgb, float inverseGamma,
                       float *HWY_RESTRICT blue, float *HWY_RESTRICT red)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V wr = hn::Set(d, 0.2126f), wg = hn::Set(d, 0.7152f), wb = hn::Set(d, 0.0722f);
    const sm::VideoEncoder encode(d, srgb, inverseGamma);
    for (int x = 0; x < count; x += N) {
        V r, g, b, a;
        hn::LoadInterleaved4(d, rgba + std::size_t(x) * 4, r, g, b, a);
        r = encode(r);
        g = encode(g);
        b = encode(b);
        const V luma = hn::Add(hn::Add(hn::Mul(wr, r), hn::Mul(wg, g)), hn::Mul(wb, b));
        hn::StoreU(hn::Sub(b, luma), d, blue + x);
        hn::StoreU(hn::Sub(r, luma), d, red + x);
    }
}

// Samples u in [0, count) of one source row of differences, held from
// x = -1 on with its edge values repeated past both ends: the difference at
// u itself, or with `halve` at x = 2u filtered 1/4, 1/2, 1/4 across. The
// first source row starts the sums, later ones add to them.
void TapRowImpl(const float *HWY_RESTRICT diff, int count, bool halve, bool first, float *HWY_RESTRICT sums)
{
    const hn::ScalableTag<float> d;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V quarter = hn::Set(d, 0.25f), half = hn::Set(d, 0.5f);
    const float *at = diff + 1; // x = 0
    for (int u = 0; u < count; u += N) {
        V v;
        if (halve) {
            V left, centre, centre2, right;
            hn::LoadInterleaved2(d, at + 2 * std::size_t(u) - 1, left, centre);
            hn::LoadInterleaved2(d, at + 2 * std::size_t(u), centre2, right);
            v = hn::Add(hn::Add(hn::Mul(quarter, left), hn::Mul(half, centre)), hn::Mul(quarter, right));
        } else {
            v = hn::LoadU(d, at + u);
        }
        hn::StoreU(first ? v : hn::Add(hn::LoadU(d, sums + u), v), d, sums + u);
    }
}

// Sums of differences to codes 512 + factor * sum rounded to the nearest
// integer, factor taking in the divisor, the rows averaged and the span 896.
void CodeRowImpl(const float *HWY_RESTRICT sums, int count, float factor, std::uint16_t *HWY_RESTRICT codes)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const hn::Rebind<std::uint16_t, decltype(d)> du16;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V f = hn::Set(d, factor), middle = hn::Set(d, 512.5f);
    for (int u = 0; u < count; u += N) {
        const V code = hn::Floor(hn::MulAdd(f, hn::LoadU(d, sums + u), middle));
        hn::StoreU(hn::DemoteTo(du16, hn::ConvertTo(di, code)), du16, codes + u);
    }
}

} // namespace compute::kernels::motionchroma::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {
namespace motionchroma {
HWY_EXPORT(DifferenceRowImpl);
HWY_EXPORT(TapRowImpl);
HWY_EXPORT(CodeRowImpl);
// Rows are padded to whole vectors of the widest target.
constexpr int kPad = 64;
} // namespace motionchroma

void motion_chroma(const CpuDispatch &d, int firstRow, int lastRow)
{
    using namespace motionchroma;
    const CpuImage &src = d.sampled(0);
    const CpuImage &cbPlane = d.storageImage(1);
    const CpuImage &crPlane = d.storageImage(2);
    const MotionEncodeBlock &u = d.uniform<MotionEncodeBlock>(3);
    const bool srgb = u.coding.y > 0.5f;
    const int shiftX = u.chroma.x, shiftY = u.chroma.y;
    if (shiftX < 0 || shiftX > 1 || shiftY < 0 || shiftY > 1)
        throw std::runtime_error("chroma is subsampled by at most two each way");
    if (cbPlane.format != PixelFormat::R16 || crPlane.format != PixelFormat::R16)
        throw std::runtime_error("the chroma planes are not 16-bit code planes");
    const int rows = 1 << shiftY;
    const int width = std::min({d.size.width(), cbPlane.width, crPlane.width});
    const int lastY = std::min({lastRow, cbPlane.height, crPlane.height});
    if (width < 1 || src.width < 1 || src.height < 1 || firstRow >= lastY)
        return;
    // Differences from x = -1 to past the last source pixel a padded chroma
    // row reads, beyond the source's width when its edge is repeated.
    const std::size_t reach = std::size_t(std::max(src.width + kPad, ((width + kPad) << shiftX) + 2)) + 1;
    // A float picture is read in place up to its last whole padding step,
    // the rest (and any other format) through a padded copy.
    const int direct = src.format == PixelFormat::RGBA32F ? src.width - src.width % kPad : 0;
    std::vector<float> line((std::size_t(src.width - direct) + kPad) * 4, 0.0f);
    std::vector<float> blue(reach), red(reach);
    std::vector<float> cbSums(std::size_t(width) + kPad), crSums(std::size_t(width) + kPad);
    std::vector<std::uint16_t> cbCodes(std::size_t(width) + kPad), crCodes(std::size_t(width) + kPad);
    const auto differenceRow = HWY_DYNAMIC_DISPATCH(DifferenceRowImpl);
    const auto tapRow = HWY_DYNAMIC_DISPATCH(TapRowImpl);
    const auto codeRow = HWY_DYNAMIC_DISPATCH(CodeRowImpl);
    const auto repeatEdges = [&](std::vector<float> &diff) {
        diff[0] = diff[1];
        std::fill(diff.begin() + 1 + src.width, diff.end(), diff[std::size_t(src.width)]);
    };
    for (int y = firstRow; y < lastY; ++y) {
        for (int k = 0; k < rows; ++k) {
            const int r = std::clamp(y * rows + k, 0, src.height - 1);
            if (direct > 0)
                differenceRow(src.rowF32(r), direct, srgb, u.coding.x, blue.data() + 1, red.data() + 1);
            src.loadRow(r, direct, src.width - direct, line.data());
            differenceRow(line.data(), src.width - direct, srgb, u.coding.x, blue.data() + 1 + direct,
                          red.data() + 1 + direct);
            repeatEdges(blue);
            repeatEdges(red);
            tapRow(blue.data(), width, shiftX != 0, k == 0, cbSums.data());
            tapRow(red.data(), width, shiftX != 0, k == 0, crSums.data());
        }
        codeRow(cbSums.data(), width, 896.0f / (1.8556f * float(rows)), cbCodes.data());
        codeRow(crSums.data(), width, 896.0f / (1.5748f * float(rows)), crCodes.data());
        // A code is its 16-bit texel's integer value (code / 65535 stored).
        std::memcpy(cbPlane.row(y), cbCodes.data(), std::size_t(width) * 2);
        std::memcpy(crPlane.row(y), crCodes.data(), std::size_t(width) * 2);
    }
}

} // namespace compute::kernels
#endif
