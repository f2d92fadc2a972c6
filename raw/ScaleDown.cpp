// The Lanczos reduction of the CPU decode, eight values at a time. Every row
// of the picture shares the row pass's taps and weights, and every value of an
// output row shares the column pass's: the row pass reads eight picture rows
// side by side, the column pass whole output rows. Each value is still summed
// tap by tap from the first, as one pixel at a time would be, so the lane
// width never changes a result.

#include "raw/CpuDecodeStages.h"
#include "raw/Lanczos.h"

#include "ops/detail/PlaneFilters.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The vectors below never cross a call that is not inlined: the note on how
// they would be passed without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

using Lanes = float __attribute__((vector_size(32)));
constexpr int kLanes = 8;

[[gnu::always_inline]] inline Lanes splat(float v)
{
    return Lanes{} + v;
}

// A tap: the weighted sample added, and the smallest sample of the taps with
// a positive weight kept (s < smallest picks s, as std::min does, NaN aside).
[[gnu::always_inline]] inline void addTap(Lanes &sum, Lanes &smallest, const Lanes &s, const Lanes &weight,
                                          bool positive)
{
    sum = sum + s * weight;
    if (positive)
        smallest = s < smallest ? s : smallest;
}

// A negative sum is lifted to min(0, smallest): ringing never makes a dark
// pixel darker than its sources.
[[gnu::always_inline]] inline Lanes lifted(const Lanes &sum, const Lanes &smallest)
{
    const Lanes zero{};
    const Lanes floor = smallest < zero ? smallest : zero;
    const Lanes raised = sum < floor ? floor : sum;
    return sum < zero ? raised : sum;
}

struct Taps {
    std::vector<int> first;
    std::vector<float> weights;
    int count = 0;
};

// Eight picture rows (the last repeated when fewer remain) reduced along the
// rows into `to`, three floats a pixel, rows `rowLength` floats apart.
[[gnu::always_inline]] inline void rowGroupBody(const float *pixels, int stride, int width, int height,
                                                int y0, int outputWidth, const Taps &taps, int lo, int hi,
                                                std::vector<float> &side, float *to, size_t rowLength)
{
    const int rows = std::min(kLanes, height - y0);
    // side[(x - lo) * 3 + c]: channel c of column x of the eight rows, the
    // columns clamped to the picture as the taps read them.
    for (int x = lo; x <= hi; ++x) {
        const size_t column = size_t(std::clamp(x, 0, width - 1));
        Lanes v[3];
        for (int r = 0; r < kLanes; ++r) {
            const float *p =
                pixels + (size_t(y0 + std::min(r, rows - 1)) * size_t(width) + column) * size_t(stride);
            v[0][r] = p[0];
            v[1][r] = p[1];
            v[2][r] = p[2];
        }
        std::memcpy(side.data() + size_t(x - lo) * 3 * kLanes, v, sizeof v);
    }
    const float most = std::numeric_limits<float>::max();
    // The three channels' sums and extremes are separate locals, and each
    // tap's samples are loaded straight into them: held in arrays, they went
    // through memory at every tap, which made this loop the larger part of
    // the open's reduction.
    for (int i = 0; i < outputWidth; ++i) {
        const float *at = side.data() + size_t(taps.first[size_t(i)] - lo) * 3 * kLanes;
        const float *weight = taps.weights.data() + size_t(i) * size_t(taps.count);
        Lanes sum0{}, sum1{}, sum2{};
        Lanes smallest0 = splat(most), smallest1 = splat(most), smallest2 = splat(most);
        for (int j = 0; j < taps.count; ++j, at += 3 * kLanes) {
            const Lanes w = splat(weight[j]);
            const bool positive = weight[j] > 0.0f;
            Lanes s0, s1, s2;
            std::memcpy(&s0, at, sizeof s0);
            std::memcpy(&s1, at + kLanes, sizeof s1);
            std::memcpy(&s2, at + 2 * kLanes, sizeof s2);
            addTap(sum0, smallest0, s0, w, positive);
            addTap(sum1, smallest1, s1, w, positive);
            addTap(sum2, smallest2, s2, w, positive);
        }
        const Lanes sum[3] = {lifted(sum0, smallest0), lifted(sum1, smallest1), lifted(sum2, smallest2)};
        for (int r = 0; r < rows; ++r) {
            float *o = to + size_t(y0 + r) * rowLength + size_t(i) * 3;
            o[0] = sum[0][r];
            o[1] = sum[1][r];
            o[2] = sum[2][r];
        }
    }
}

void rowGroup(const float *pixels, int stride, int width, int height, int y0, int outputWidth,
              const Taps &taps, int lo, int hi, std::vector<float> &side, float *to, size_t rowLength)
{
    rowGroupBody(pixels, stride, width, height, y0, outputWidth, taps, lo, hi, side, to, rowLength);
}

// Eight floats a vector where the processor has them; no fused multiply-add,
// so every sum rounds as in the plain build.
[[gnu::target("avx2")]] void rowGroupWide(const float *pixels, int stride, int width, int height, int y0,
                                          int outputWidth, const Taps &taps, int lo, int hi,
                                          std::vector<float> &side, float *to, size_t rowLength)
{
    rowGroupBody(pixels, stride, width, height, y0, outputWidth, taps, lo, hi, side, to, rowLength);
}

// Output row i of the column pass: `from` holds `height` rows of
// `rowLength` floats (whole vectors); the row's sums go to `sums`, with
// `smallest` as room for the smallest samples.
[[gnu::always_inline]] inline void columnRowBody(const float *from, int height, size_t rowLength, int i,
                                                 const Taps &taps, float *sums, float *smallest)
{
    const size_t bytes = sizeof(Lanes);
    const Lanes zero{}, most = splat(std::numeric_limits<float>::max());
    for (size_t k = 0; k < rowLength; k += kLanes) {
        std::memcpy(sums + k, &zero, bytes);
        std::memcpy(smallest + k, &most, bytes);
    }
    const float *weight = taps.weights.data() + size_t(i) * size_t(taps.count);
    for (int j = 0; j < taps.count; ++j) {
        const float *row = from + size_t(std::clamp(taps.first[size_t(i)] + j, 0, height - 1)) * rowLength;
        const Lanes w = splat(weight[j]);
        const bool positive = weight[j] > 0.0f;
        for (size_t k = 0; k < rowLength; k += kLanes) {
            Lanes s, sum, least;
            std::memcpy(&s, row + k, bytes);
            std::memcpy(&sum, sums + k, bytes);
            std::memcpy(&least, smallest + k, bytes);
            addTap(sum, least, s, w, positive);
            std::memcpy(sums + k, &sum, bytes);
            std::memcpy(smallest + k, &least, bytes);
        }
    }
    for (size_t k = 0; k < rowLength; k += kLanes) {
        Lanes sum, least;
        std::memcpy(&sum, sums + k, bytes);
        std::memcpy(&least, smallest + k, bytes);
        sum = lifted(sum, least);
        std::memcpy(sums + k, &sum, bytes);
    }
}

void columnRow(const float *from, int height, size_t rowLength, int i, const Taps &taps, float *sums,
               float *smallest)
{
    columnRowBody(from, height, rowLength, i, taps, sums, smallest);
}

[[gnu::target("avx2")]] void columnRowWide(const float *from, int height, size_t rowLength, int i,
                                           const Taps &taps, float *sums, float *smallest)
{
    columnRowBody(from, height, rowLength, i, taps, sums, smallest);
}

} // namespace

void scaleDown(const float *pixels, int stride, int width, int height, int outputWidth, int outputHeight,
               double scale, float *out, int outStride)
{
    if (width <= 0 || height <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return;
    static const bool wide = __builtin_cpu_supports("avx2");

    Taps across;
    lanczosWeights(outputWidth, scale, 0.0, across.first, across.weights, across.count);
    if (across.count <= 0)
        return;
    const auto [firstLow, firstHigh] = std::minmax_element(across.first.begin(), across.first.end());
    const int lo = std::min(0, *firstLow), hi = std::max(width - 1, *firstHigh + across.count - 1);

    // The row pass, its rows padded to whole vectors for the column pass.
    // Every value is written by its rows' workers: the plane is not cleared
    // on one thread first, only the padding.
    const size_t values = size_t(outputWidth) * 3;
    const size_t vectors = (values + kLanes - 1) / kLanes;
    const size_t rowLength = vectors * kLanes;
    unset::Buffer<float> rowsDone = unsetPlane(rowLength * size_t(height));
    const int groups = (height + kLanes - 1) / kLanes;
    workers::forRows(groups, [&](int f, int l) {
        std::vector<float> side(size_t(hi - lo + 1) * 3 * kLanes);
        for (int g = f; g < l; ++g) {
            const int y0 = g * kLanes;
            float *to = rowsDone.data();
            if (wide)
                rowGroupWide(pixels, stride, width, height, y0, outputWidth, across, lo, hi, side, to,
                             rowLength);
            else
                rowGroup(pixels, stride, width, height, y0, outputWidth, across, lo, hi, side, to, rowLength);
            for (int y = y0; y < std::min(height, y0 + kLanes); ++y)
                std::fill(to + size_t(y) * rowLength + values, to + size_t(y + 1) * rowLength, 0.0f);
        }
    });

    Taps down;
    lanczosWeights(outputHeight, scale, double(height) * scale - double(outputHeight), down.first,
                   down.weights, down.count);
    workers::forRows(outputHeight, [&](int f, int l) {
        std::vector<float> line(rowLength), smallest(rowLength);
        for (int i = f; i < l; ++i) {
            if (wide)
                columnRowWide(rowsDone.data(), height, rowLength, i, down, line.data(), smallest.data());
            else
                columnRow(rowsDone.data(), height, rowLength, i, down, line.data(), smallest.data());
            float *o = out + size_t(i) * size_t(outputWidth) * size_t(outStride);
            for (int x = 0; x < outputWidth; ++x, o += outStride) {
                o[0] = line[size_t(x) * 3];
                o[1] = line[size_t(x) * 3 + 1];
                o[2] = line[size_t(x) * 3 + 2];
                if (outStride == 4)
                    o[3] = 1.0f;
            }
        }
    });
}
