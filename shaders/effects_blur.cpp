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
#include "shaders/cpu/BandSplit.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#ifndef HALVEX_EFFECTS_BLUR_ONCE
#define HALVEX_EFFECTS_BLUR_ONCE
namespace compute::kernels {
// Rows of output a pass down computes together: every source row loaded is
// added into all of them, so loads are a fraction of the multiply-adds.
constexpr int kRowBlock = 8;
// Zeros on either side of the weights for the blocked pass across.
constexpr int kWeightMargin = 64;
} // namespace compute::kernels
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[k][j] = sum over t < taps of weights[t] * rows[k + t][j], for the
// `outputs` rows k < kRowBlock and j < count. `padded` holds the weights with
// kRowBlock zeros on either side; rows[] holds kRowBlock + taps - 1 rows of
// at least count floats each (rows past the outputs are read, not used).
HWY_ATTR void weightedRows(const float *const *rows, const float *padded, int taps, int outputs,
                           std::size_t count, float *const *out)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    const float *w = padded + kRowBlock; // w[t] for -kRowBlock <= t < taps + kRowBlock
    std::size_t j = 0;
    for (; j + n <= count; j += n) {
        decltype(hn::Zero(d)) a[kRowBlock];
        for (auto &v : a)
            v = hn::Zero(d);
        // Source row s reaches output k with weight w[s - k].
        for (int s = 0; s < taps + kRowBlock - 1; ++s) {
            const auto v = hn::LoadU(d, rows[s] + j);
            for (int k = 0; k < kRowBlock; ++k)
                a[k] = hn::MulAdd(hn::Set(d, w[s - k]), v, a[k]);
        }
        for (int k = 0; k < outputs; ++k)
            hn::StoreU(a[k], d, out[k] + j);
    }
    // The band's last rows and the columns short of a whole vector.
    for (int k = 0; k < outputs; ++k) {
        for (std::size_t i = j; i < count; ++i) {
            float a = 0.0f;
            for (int t = 0; t < taps; ++t)
                a += w[t] * rows[k + t][i];
            out[k][i] = a;
        }
    }
}

// out[j] = sum over t < taps of weights[t] * padded[j + 4 t], for j < count.
HWY_ATTR void strideFourSum(const float *padded, const float *weights, int taps, std::size_t count,
                            float *out)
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

// strideFourSum for whole blocks of outputs: kBlocks vectors of outputs
// side by side, each a whole number of pixels on from the last, take every
// loaded vector of the padded row at once (each with the weight of its own
// tap), so a load feeds kBlocks multiply-adds. `weights` has at least
// kWeightMargin zeros before and after its taps. Returns the floats done.
HWY_ATTR std::size_t blockedStrideFourSum(const float *padded, const float *weights, int taps,
                                          std::size_t count, float *out)
{
    const hn::ScalableTag<float> d;
    const std::size_t n = hn::Lanes(d);
    constexpr int kBlocks = 8;
    const int shift = int(n / 4); // taps between neighbouring blocks
    if (n % 4 != 0 || (kBlocks - 1) * shift > kWeightMargin)
        return 0;
    const int span = taps + (kBlocks - 1) * shift;
    std::size_t j = 0;
    for (; j + kBlocks * n <= count; j += kBlocks * n) {
        decltype(hn::Zero(d)) a[kBlocks];
        for (auto &v : a)
            v = hn::Zero(d);
        const float *p = padded + j;
        // The vector at tap s serves block k as its tap s - k shift.
        for (int t = 0; t < span; ++t, p += 4) {
            const auto v = hn::LoadU(d, p);
            for (int k = 0; k < kBlocks; ++k)
                a[k] = hn::MulAdd(hn::Set(d, weights[t - k * shift]), v, a[k]);
        }
        for (int k = 0; k < kBlocks; ++k)
            hn::StoreU(a[k], d, out + j + std::size_t(k) * n);
    }
    return j;
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(weightedRows);
HWY_EXPORT(strideFourSum);
HWY_EXPORT(blockedStrideFourSum);

namespace {

// Column strips down the picture: narrow enough that the rows of a band and
// its reach stay in the core's cache.
constexpr int kStripPixels = 16;

void blurAcross(const CpuImage &src, const CpuImage &dst, const float *weights, int radius, int width,
                int firstRow, int lastRow)
{
    const int w = dst.width;
    const int taps = 2 * radius + 1;
    thread_local std::vector<float> margined;
    margined.assign(std::size_t(taps + 2 * kWeightMargin), 0.0f);
    std::copy(weights, weights + taps, margined.begin() + kWeightMargin);
    const float *spaced = margined.data() + kWeightMargin;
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
        const std::size_t count = std::size_t(width) * 4;
        const std::size_t done = HWY_DYNAMIC_DISPATCH(blockedStrideFourSum)(padded, spaced, taps, count, out);
        HWY_DYNAMIC_DISPATCH(strideFourSum)(padded + done, weights, taps, count - done, out + done);
        dst.storeRow(y, 0, width, out);
    }
}

void blurDown(const CpuImage &src, const CpuImage &dst, const float *weights, int radius, int width,
              int firstRow, int lastRow)
{
    const int h = dst.height;
    const int taps = 2 * radius + 1;
    // Source rows the band reads, and a block's worth more so a last short
    // block reads rows that exist.
    const int reach = lastRow - firstRow + 2 * radius + kRowBlock;
    thread_local std::vector<const float *> rowsOf;
    rowsOf.resize(std::size_t(reach));
    thread_local std::vector<float> padded;
    padded.assign(std::size_t(taps + 2 * kRowBlock), 0.0f);
    std::copy(weights, weights + taps, padded.begin() + kRowBlock);
    const bool direct = src.format == PixelFormat::RGBA32F;
    // Other formats are converted strip by strip into floats first.
    const std::size_t stripFloats = std::size_t(kStripPixels) * 4;
    float *strip = direct ? nullptr : pixel::scratch(0, std::size_t(reach) * stripFloats);
    float *out = pixel::scratch(1, stripFloats * kRowBlock);
    float *outRows[kRowBlock];
    for (int k = 0; k < kRowBlock; ++k)
        outRows[k] = out + std::size_t(k) * stripFloats;
    for (int x0 = 0; x0 < width; x0 += kStripPixels) {
        const int count = std::min(kStripPixels, width - x0);
        for (int k = 0; k < reach; ++k) {
            const int y = std::clamp(firstRow - radius + k, 0, h - 1);
            if (direct) {
                rowsOf[std::size_t(k)] = src.rowF32(y) + std::size_t(x0) * 4;
            } else {
                float *line = strip + std::size_t(k) * stripFloats;
                src.loadRow(y, x0, count, line);
                rowsOf[std::size_t(k)] = line;
            }
        }
        for (int y = firstRow; y < lastRow; y += kRowBlock) {
            const int outputs = std::min(kRowBlock, lastRow - y);
            HWY_DYNAMIC_DISPATCH(weightedRows)
            (rowsOf.data() + (y - firstRow), padded.data(), taps, outputs, std::size_t(count) * 4, outRows);
            for (int k = 0; k < outputs; ++k)
                dst.storeRow(y + k, x0, count, outRows[k]);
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
    const bool down = blur.params.y != 0;
    bands::forBlurBands(firstRow, lastRow, radius, down, [&](int first, int last) {
        if (down)
            blurDown(src, dst, weights.as<float>(), radius, width, first, last);
        else
            blurAcross(src, dst, weights.as<float>(), radius, width, first, last);
    });
}

} // namespace compute::kernels
#endif // HWY_ONCE
