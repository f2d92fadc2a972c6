#include "ops/detail/DemosaicRepair.h"

#include "ops/detail/Luminance.h"
#include "ops/detail/Medians.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace {

// Rows of a band of the repairs: many bands to a worker, handed out as
// workers come free, so a worker held up by another thread on its core holds
// the pass up by no more than its band. No pixel depends on the cut.
constexpr int kBandRows = 128;

struct Repair {
    uint64_t index;
    float rgb[3];
};

} // namespace

namespace {

// The repair with the luminance plane `planeY` when given, else with each
// pixel's luminance worked out where it is looked at (the same expression,
// the same value): candidates are rare, so the pass then reads the picture
// once.
template <bool Plane>
void repairWith(float *pixels, int width, int height, int stride, const Noise &noise, const float *planeY)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width), st = size_t(stride);
    const auto lumaAt = [&](size_t i) { return luminanceOf(pixels + i * st); };

    std::vector<Repair> repairs;
    std::mutex repairsLock;
    const auto repairRows = [&](int first, int last) {
        std::vector<Repair> own;
        for (int py = first; py < last; ++py) {
            // Rows with no candidate, nearly all of them, are passed over by
            // a test that vectorises.
            if constexpr (Plane) {
                const float *row = planeY + size_t(py) * w;
                int32_t any = 0;
#pragma omp simd reduction(| : any)
                for (int px = 0; px < width; ++px)
                    any |= int32_t(!(row[px] > 0.0f));
                if (!any)
                    continue;
            }
            for (int px = 0; px < width; ++px) {
                const size_t at = size_t(py) * w + size_t(px);
                // The plane holds 0 in place of a non-finite luminance: a
                // pixel whose value there is not above 0 is judged on its own.
                if constexpr (Plane)
                    if (planeY[at] > 0.0f)
                        continue;
                if (lumaAt(at) > 0.0f)
                    continue;
                float ys[8], channel[3][8];
                int k = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (dx == 0 && dy == 0)
                            continue;
                        const size_t n = size_t(std::clamp(py + dy, 0, height - 1)) * w +
                                         size_t(std::clamp(px + dx, 0, width - 1));
                        if constexpr (Plane)
                            ys[k] = planeY[n];
                        else
                            ys[k] = finiteLuminanceOf(pixels + n * st);
                        for (int c = 0; c < 3; ++c)
                            channel[c][k] = medians::finiteOrZero(pixels[n * st + size_t(c)]);
                        ++k;
                    }
                const float med = medians::fifthOfEight(ys);
                if (!(med > 4.0f * std::sqrt(float(noise.variance(double(med))))))
                    continue;
                own.push_back({uint64_t(py) * uint64_t(width) + uint64_t(px),
                               {medians::fifthOfEight(channel[0]), medians::fifthOfEight(channel[1]),
                                medians::fifthOfEight(channel[2])}});
            }
        }
        const std::lock_guard guard(repairsLock);
        repairs.insert(repairs.end(), own.begin(), own.end());
    };
    workers::forRows(height, repairRows, 0, kBandRows);
    for (const Repair &r : repairs)
        std::copy_n(r.rgb, 3, pixels + size_t(r.index) * st);
}

} // namespace

void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise)
{
    repairWith<false>(pixels, width, height, stride, noise, nullptr);
}

void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise,
                     const float *luminance)
{
    repairWith<true>(pixels, width, height, stride, noise, luminance);
}

namespace {

// The differences red - green and blue - green of one row, non-finite ones 0.
void differencesOf(const float *row, int width, size_t stride, float *d1, float *d2)
{
    for (int x = 0; x < width; ++x) {
        const float *p = row + size_t(x) * stride;
        d1[x] = medians::finiteOrZero(p[0] - p[1]);
        d2[x] = medians::finiteOrZero(p[2] - p[1]);
    }
}

// The median of the 3 x 3 window around column x (clamped columns at the
// row's ends) by the exchange network.
[[gnu::always_inline]] inline float windowMedian(const float *const d[3], int x, int width)
{
    const int cols[3] = {std::max(x - 1, 0), x, std::min(x + 1, width - 1)};
    float a[9];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            a[j * 3 + i] = d[j][cols[i]];
    return medians::fifthOfNine(a);
}

[[gnu::always_inline]] inline float medianOfThree(float a, float b, float c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The medians of the 3 x 3 windows of one row from the differences of the
// row above, its own and the row below (each `width` long), clamped at the
// row's ends. Inside, each column of three is sorted once for the three
// windows that share it, and a window's median is the median of its columns'
// greatest low, middle median and least high: the fifth smallest, as the
// network gives it. Only the sign of a zero could differ, so a zero median is
// taken again by the network.
[[gnu::always_inline]] inline void rowMedians(const float *const d[3], int width, float *out)
{
    for (int x : {0, width - 1})
        out[x] = windowMedian(d, x, width);
    constexpr int kChunk = 512;
    float low[kChunk + 2], mid[kChunk + 2], high[kChunk + 2];
    int32_t zero[kChunk];
    for (int x0 = 1; x0 < width - 1; x0 += kChunk) {
        const int run = std::min(kChunk, width - 1 - x0);
        // Columns x0 - 1 .. x0 + run sorted, at 0 .. run + 1.
#pragma omp simd
        for (int i = 0; i < run + 2; ++i) {
            float a = d[0][x0 - 1 + i], b = d[1][x0 - 1 + i], c = d[2][x0 - 1 + i];
            medians::order(a, b);
            medians::order(b, c);
            medians::order(a, b);
            low[i] = a, mid[i] = b, high[i] = c;
        }
        int32_t any = 0;
#pragma omp simd reduction(| : any)
        for (int i = 0; i < run; ++i) {
            const float l0 = low[i], l1 = low[i + 1], l2 = low[i + 2];
            const float h0 = high[i], h1 = high[i + 1], h2 = high[i + 2];
            const float l = std::max(std::max(l0, l1), l2), h = std::min(std::min(h0, h1), h2);
            const float m = medianOfThree(mid[i], mid[i + 1], mid[i + 2]);
            const float v = medianOfThree(l, m, h);
            out[x0 + i] = v;
            zero[i] = int32_t(std::bit_cast<uint32_t>(v) << 1 == 0u); // +0 or -0
            any |= zero[i];
        }
        if (any)
            for (int i = 0; i < run; ++i)
                if (zero[i])
                    out[x0 + i] = windowMedian(d, x0 + i, width);
    }
}

void rowMediansPlain(const float *const d[3], int width, float *out)
{
    rowMedians(d, width, out);
}

[[gnu::target("avx2")]] void rowMediansWide(const float *const d[3], int width, float *out)
{
    rowMedians(d, width, out);
}

} // namespace

void suppressFalseColour(float *pixels, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width), st = size_t(stride);
    static const bool wide = __builtin_cpu_supports("avx2");
    const auto mediansOf = [&](const float *const d[3], float *out) {
        if (wide)
            rowMediansWide(d, width, out);
        else
            rowMediansPlain(d, width, out);
    };
    // Each band works down its rows with the differences of three rows in
    // hand, taken before the rows change. The rows next to a band belong to
    // its neighbours, which change them meanwhile: their differences are
    // taken first, by every band for the row above and below it.
    const std::vector<std::pair<int, int>> bands =
        workers::bandsOf(height, std::max(workers::poolSize(), (height + kBandRows - 1) / kBandRows));
    const size_t count = bands.size();
    std::vector<float> edges(count * 4 * w);
    const auto edgeOf = [&](size_t band, int which) { return edges.data() + (band * 4 + size_t(which)) * w; };
    workers::forPieces(int(count), int(count), 0, [&](int first, int last) {
        for (int b = first; b < last; ++b) {
            const auto [top, end] = bands[size_t(b)];
            if (top > 0)
                differencesOf(pixels + size_t(top - 1) * w * st, width, st, edgeOf(size_t(b), 0),
                              edgeOf(size_t(b), 1));
            if (end < height)
                differencesOf(pixels + size_t(end) * w * st, width, st, edgeOf(size_t(b), 2),
                              edgeOf(size_t(b), 3));
        }
    });
    workers::forPieces(int(count), int(count), 0, [&](int first, int last) {
        std::vector<float> space(8 * w);
        for (int b = first; b < last; ++b) {
            const auto [top, end] = bands[size_t(b)];
            // Three slots of (red, blue) differences; a row outside the
            // picture reads the edge row itself.
            float *slot[3][2];
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 2; ++c)
                    slot[k][c] = space.data() + size_t(k * 2 + c) * w;
            float *m1 = space.data() + 6 * w, *m2 = space.data() + 7 * w;
            const float *above[2], *own[2], *below[2];
            differencesOf(pixels + size_t(top) * w * st, width, st, slot[1][0], slot[1][1]);
            for (int c = 0; c < 2; ++c) {
                own[c] = slot[1][c];
                above[c] = top > 0 ? edgeOf(size_t(b), c) : own[c];
            }
            int free = 0;
            for (int y = top; y < end; ++y) {
                if (y + 1 >= height) {
                    below[0] = own[0], below[1] = own[1];
                } else if (y + 1 == end) {
                    below[0] = edgeOf(size_t(b), 2), below[1] = edgeOf(size_t(b), 3);
                } else {
                    // The slot held neither by `own` nor by `above`.
                    for (int k = 0; k < 3; ++k)
                        if (slot[k][0] != own[0] && slot[k][0] != above[0]) {
                            free = k;
                            break;
                        }
                    differencesOf(pixels + size_t(y + 1) * w * st, width, st, slot[free][0], slot[free][1]);
                    below[0] = slot[free][0], below[1] = slot[free][1];
                }
                const float *red[3] = {above[0], own[0], below[0]};
                const float *blue[3] = {above[1], own[1], below[1]};
                mediansOf(red, m1);
                mediansOf(blue, m2);
                float *row = pixels + size_t(y) * w * st;
                for (size_t x = 0; x < w; ++x) {
                    float *p = row + x * st;
                    const float g = p[1];
                    p[0] = g + m1[x];
                    p[2] = g + m2[x];
                }
                for (int c = 0; c < 2; ++c) {
                    above[c] = own[c];
                    own[c] = below[c];
                }
            }
        }
    });
}
