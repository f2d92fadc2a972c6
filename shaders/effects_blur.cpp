// C++ body of effects_blur.comp: one direction of a separable blur of all
// four channels with the weights of the storage buffer, edges clamped.
//
// The blurs are the heaviest loops of the effects chain (hundreds of taps per
// pixel at the sizes recipes use), so both directions run as register-blocked
// multiply-adds over whole vectors of floats, compiled for each instruction
// set Highway knows and picked at run time. Across a row, the row is padded
// with its edge pixels once and every output float is a stride-4 dot product
// with the weights; down the picture, narrow column strips keep the rows a
// band reads in cache while every tap's row is added in.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/effects_blur.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#include <algorithm>
#include <cstddef>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[j] = sum over t < taps of weights[t] * rows[t][j], for j < count.
// Every rows[t] holds at least count floats.
HWY_ATTR void weightedSum(const float *const *rows, const float *weights, int taps, std::size_t count,
                          float *out)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t j = 0;
    for (; j + 4 * n <= count; j += 4 * n) {
        auto a0 = hn::Zero(d), a1 = hn::Zero(d), a2 = hn::Zero(d), a3 = hn::Zero(d);
        for (int t = 0; t < taps; ++t) {
            const auto w = hn::Set(d, weights[t]);
            const float *p = rows[t] + j;
            a0 = hn::MulAdd(w, hn::LoadU(d, p), a0);
            a1 = hn::MulAdd(w, hn::LoadU(d, p + n), a1);
            a2 = hn::MulAdd(w, hn::LoadU(d, p + 2 * n), a2);
            a3 = hn::MulAdd(w, hn::LoadU(d, p + 3 * n), a3);
        }
        hn::StoreU(a0, d, out + j);
        hn::StoreU(a1, d, out + j + n);
        hn::StoreU(a2, d, out + j + 2 * n);
        hn::StoreU(a3, d, out + j + 3 * n);
    }
    for (; j + n <= count; j += n) {
        auto a = hn::Zero(d);
        for (int t = 0; t < taps; ++t)
            a = hn::MulAdd(hn::Set(d, weights[t]), hn::LoadU(d, rows[t] + j), a);
        hn::StoreU(a, d, out + j);
    }
    for (; j < count; ++j) {
        float a = 0.0f;
        for (int t = 0; t < taps; ++t)
            a += weights[t] * rows[t][j];
        out[j] = a;
    }
}

// out[j] = sum over t < taps of weights[t] * padded[j + 4 t], for j < count.
HWY_ATTR void strideFourSum(const float *padded, const float *weights, int taps, std::size_t count, float *out)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t j = 0;
    for (; j + 4 * n <= count; j += 4 * n) {
        auto a0 = hn::Zero(d), a1 = hn::Zero(d), a2 = hn::Zero(d), a3 = hn::Zero(d);
        const float *p = padded + j;
        for (int t = 0; t < taps; ++t, p += 4) {
            const auto w = hn::Set(d, weights[t]);
            a0 = hn::MulAdd(w, hn::LoadU(d, p), a0);
            a1 = hn::MulAdd(w, hn::LoadU(d, p + n), a1);
            a2 = hn::MulAdd(w, hn::LoadU(d, p + 2 * n), a2);
            a3 = hn::MulAdd(w, hn::LoadU(d, p + 3 * n), a3);
        }
        hn::StoreU(a0, d, out + j);
        hn::StoreU(a1, d, out + j + n);
        hn::StoreU(a2, d, out + j + 2 * n);
        hn::StoreU(a3, d, out + j + 3 * n);
    }
    for (; j + n <= count; j += n) {
        auto a = hn::Zero(d);
        for (int t = 0; t < taps; ++t)
            a = hn::MulAdd(hn::Set(d, weights[t]), hn::LoadU(d, padded + j + 4 * t), a);
        hn::StoreU(a, d, out + j);
    }
    for (; j < count; ++j) {
        float a = 0.0f;
        for (int t = 0; t < taps; ++t)
            a += weights[t] * padded[j + 4 * t];
        out[j] = a;
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(weightedSum);
HWY_EXPORT(strideFourSum);

namespace {

// Column strips down the picture: narrow enough that the rows of a band and
// its reach stay in the core's cache.
constexpr int kStripPixels = 64;

void blurAcross(const CpuImage &src, const CpuImage &dst, const float *weights, int radius, int width,
                int firstRow, int lastRow)
{
    const int w = dst.width;
    const int taps = 2 * radius + 1;
    const std::size_t padFloats = std::size_t(w + 2 * radius) * 4;
    float *padded = pixel::scratch(0, padFloats);
    float *out = pixel::scratch(1, std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow; ++y) {
        float *centre = padded + std::size_t(radius) * 4;
        src.loadRow(y, 0, w, centre);
        for (int i = 0; i < radius; ++i) {
            std::copy(centre, centre + 4, padded + std::size_t(i) * 4);
            std::copy(centre + std::size_t(w - 1) * 4, centre + std::size_t(w) * 4,
                      centre + std::size_t(w + i) * 4);
        }
        HWY_DYNAMIC_DISPATCH(strideFourSum)(padded, weights, taps, std::size_t(width) * 4, out);
        dst.storeRow(y, 0, width, out);
    }
}

void blurDown(const CpuImage &src, const CpuImage &dst, const float *weights, int radius, int width,
              int firstRow, int lastRow)
{
    const int h = dst.height;
    const int taps = 2 * radius + 1;
    const int reach = lastRow - firstRow + 2 * radius; // source rows the band reads
    thread_local std::vector<const float *> rowsOf;
    rowsOf.resize(std::size_t(reach));
    const bool direct = src.format == PixelFormat::RGBA32F;
    // Other formats are converted strip by strip into floats first.
    float *strip = direct ? nullptr : pixel::scratch(0, std::size_t(reach) * kStripPixels * 4);
    float *out = pixel::scratch(1, std::size_t(kStripPixels) * 4);
    for (int x0 = 0; x0 < width; x0 += kStripPixels) {
        const int count = std::min(kStripPixels, width - x0);
        for (int k = 0; k < reach; ++k) {
            const int y = std::clamp(firstRow - radius + k, 0, h - 1);
            if (direct) {
                rowsOf[std::size_t(k)] = src.rowF32(y) + std::size_t(x0) * 4;
            } else {
                float *line = strip + std::size_t(k) * kStripPixels * 4;
                src.loadRow(y, x0, count, line);
                rowsOf[std::size_t(k)] = line;
            }
        }
        for (int y = firstRow; y < lastRow; ++y) {
            HWY_DYNAMIC_DISPATCH(weightedSum)(rowsOf.data() + (y - firstRow), weights, taps,
                                              std::size_t(count) * 4, out);
            dst.storeRow(y, x0, count, out);
        }
    }
}

} // namespace

void effects_blur(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const CpuBuffer &weights = d.storage(2);
    const BlurBlock &blur = d.uniform<BlurBlock>(3);
    const int radius = blur.params.x;
    if (radius < 0 || weights.count<float>() < std::size_t(2) * std::size_t(radius) + 1)
        throw std::runtime_error("a blur has fewer weights than its radius needs");
    // Edges clamp to the output's size, read from the source.
    if (src.width < dst.width || src.height < dst.height)
        throw std::runtime_error("a blur's source is smaller than its output");
    const int width = std::min(d.size.width(), dst.width);
    lastRow = std::min(lastRow, dst.height);
    if (width <= 0 || firstRow >= lastRow)
        return;
    if (blur.params.y == 0)
        blurAcross(src, dst, weights.as<float>(), radius, width, firstRow, lastRow);
    else
        blurDown(src, dst, weights.as<float>(), radius, width, firstRow, lastRow);
}

} // namespace compute::kernels
#endif // HWY_ONCE
