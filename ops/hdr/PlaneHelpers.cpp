#include "ops/hdr/PlaneHelpers.h"

#include "ops/colour/WideLoops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace hdr {

namespace {

std::size_t rankOf(double fraction, std::size_t n)
{
    const double position = fraction * double(n - 1);
    const std::size_t k = position > 0 ? std::size_t(position) : 0; // truncated toward zero
    return std::min(n - 1, k);
}

// Selects the ranks ks[first, last) (ascending) within [lo, hi) of the list,
// the middle rank first so that each side is selected in its own part.
void selectRanks(std::vector<float> &v, std::size_t lo, std::size_t hi, const std::size_t *ks, int first,
                 int last)
{
    if (first >= last)
        return;
    const int mid = (first + last) / 2;
    const std::size_t k = ks[mid];
    std::nth_element(v.begin() + std::ptrdiff_t(lo), v.begin() + std::ptrdiff_t(k),
                     v.begin() + std::ptrdiff_t(hi));
    selectRanks(v, lo, k, ks, first, mid);
    selectRanks(v, k + 1, hi, ks, mid + 1, last);
}

} // namespace

namespace {

// Large lists are selected by a histogram of order-keeping keys, counted on
// the pool; below this the plain selection is as quick.
constexpr std::size_t kHistogramFrom = std::size_t(1) << 16;
constexpr int kBins = 1 << 16;

// The float's order as an unsigned key; non-finite values and -0 count as 0.
std::uint32_t orderKey(float v)
{
    if (!std::isfinite(v) || v == 0.0f)
        v = 0.0f;
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

float valueOfKey(std::uint32_t key)
{
    const std::uint32_t b = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The elements of ranks ks (sorted, distinct) among values[0], values[step],
// ... (n of them): a histogram of the keys' upper halves finds the bucket of
// each rank, then only the samples of those buckets are selected. Counts are
// exact in any split, so the result never depends on the worker count.
void selectByHistogram(const float *values, std::size_t n, std::size_t step, const std::size_t *ks, int count,
                       float *out)
{
    const int bands = std::clamp(workers::poolSize(), 1, 16);
    const auto sampleRange = [&](int band, std::size_t &first, std::size_t &last) {
        first = n * std::size_t(band) / std::size_t(bands);
        last = n * std::size_t(band + 1) / std::size_t(bands);
    };
    Scratch<std::uint32_t> counts(std::size_t(bands) * kBins);
    workers::forPieces(bands, bands, bands, [&](int firstBand, int lastBand) {
        for (int band = firstBand; band < lastBand; ++band) {
            std::uint32_t *h = counts.data() + std::size_t(band) * kBins;
            std::fill(h, h + kBins, 0u);
            std::size_t first, last;
            sampleRange(band, first, last);
            for (std::size_t i = first; i < last; ++i)
                ++h[orderKey(values[i * step]) >> 16];
        }
    });
    // The bucket of each rank and the number of samples below it.
    std::vector<int> bucketOf(static_cast<std::size_t>(count));
    std::vector<std::size_t> below(static_cast<std::size_t>(count));
    {
        std::size_t seen = 0;
        int r = 0;
        for (int bin = 0; bin < kBins && r < count; ++bin) {
            std::size_t inBin = 0;
            for (int band = 0; band < bands; ++band)
                inBin += counts[std::size_t(band) * kBins + std::size_t(bin)];
            while (r < count && ks[r] < seen + inBin) {
                bucketOf[std::size_t(r)] = bin;
                below[std::size_t(r)] = seen;
                ++r;
            }
            seen += inBin;
        }
    }
    // Distinct buckets, marked in a table for the gathering pass.
    std::vector<int> buckets(bucketOf);
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    std::vector<std::uint8_t> slot(kBins, 0);
    for (std::size_t b = 0; b < buckets.size(); ++b)
        slot[std::size_t(buckets[b])] = std::uint8_t(b + 1);
    std::vector<std::vector<std::vector<std::uint32_t>>> gathered(
        std::size_t(bands), std::vector<std::vector<std::uint32_t>>(buckets.size()));
    workers::forPieces(bands, bands, bands, [&](int firstBand, int lastBand) {
        for (int band = firstBand; band < lastBand; ++band) {
            std::size_t first, last;
            sampleRange(band, first, last);
            auto &lists = gathered[std::size_t(band)];
            for (std::size_t i = first; i < last; ++i) {
                const std::uint32_t key = orderKey(values[i * step]);
                const int b = slot[key >> 16];
                if (b != 0)
                    lists[std::size_t(b - 1)].push_back(key);
            }
        }
    });
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        std::vector<std::uint32_t> keys;
        for (int band = 0; band < bands; ++band)
            keys.insert(keys.end(), gathered[std::size_t(band)][b].begin(),
                        gathered[std::size_t(band)][b].end());
        for (int r = 0; r < count; ++r)
            if (bucketOf[std::size_t(r)] == buckets[b]) {
                const auto at = keys.begin() + std::ptrdiff_t(ks[r] - below[std::size_t(r)]);
                std::nth_element(keys.begin(), at, keys.end());
                out[r] = valueOfKey(*at);
            }
    }
}

// The ranks of `count` fractions of n samples, and their sorted distinct list.
void ranksOf(const double *fractions, int count, std::size_t n, std::vector<std::size_t> &ks,
             std::vector<std::size_t> &sorted)
{
    ks.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ks[std::size_t(i)] = rankOf(fractions[i], n);
    sorted = ks;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

void percentilesByHistogram(const float *values, std::size_t n, std::size_t step, const double *fractions,
                            float *out, int count)
{
    std::vector<std::size_t> ks, sorted;
    ranksOf(fractions, count, n, ks, sorted);
    std::vector<float> found(sorted.size());
    selectByHistogram(values, n, step, sorted.data(), int(sorted.size()), found.data());
    for (int i = 0; i < count; ++i)
        out[i] = found[std::size_t(std::lower_bound(sorted.begin(), sorted.end(), ks[std::size_t(i)]) -
                                   sorted.begin())];
}

} // namespace

void percentilesOf(const float *values, std::size_t count, std::size_t step, const double *fractions,
                   float *out, int fractionCount)
{
    step = std::max<std::size_t>(1, step);
    const std::size_t n = count == 0 ? 0 : (count - 1) / step + 1;
    if (n >= kHistogramFrom && fractionCount > 0) {
        percentilesByHistogram(values, n, step, fractions, out, fractionCount);
        return;
    }
    std::vector<float> samples;
    samples.reserve(n);
    for (std::size_t i = 0; i < count; i += step)
        samples.push_back(values[i]);
    percentilesInPlace(samples, fractions, out, fractionCount);
}

float percentileOf(const float *values, std::size_t count, double fraction, std::size_t step)
{
    step = std::max<std::size_t>(1, step);
    const std::size_t n = count == 0 ? 0 : (count - 1) / step + 1;
    float value = 0;
    if (n >= kHistogramFrom) {
        percentilesByHistogram(values, n, step, &fraction, &value, 1);
        return value;
    }
    std::vector<float> samples;
    samples.reserve(n);
    for (std::size_t i = 0; i < count; i += step)
        samples.push_back(values[i]);
    percentilesInPlace(samples, &fraction, &value, 1);
    return value;
}

void percentilesInPlace(std::vector<float> &samples, const double *fractions, float *out, int count)
{
    if (count <= 0)
        return;
    if (samples.empty()) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const std::size_t n = samples.size();
    if (n >= kHistogramFrom) {
        percentilesByHistogram(samples.data(), n, 1, fractions, out, count);
        return;
    }
    for (float &v : samples)
        if (!std::isfinite(v))
            v = 0.0f;
    std::vector<std::size_t> ks, sorted;
    ranksOf(fractions, count, n, ks, sorted);
    selectRanks(samples, 0, n, sorted.data(), 0, int(sorted.size()));
    for (int i = 0; i < count; ++i)
        out[i] = samples[ks[std::size_t(i)]];
}

namespace {

// Running means of radius r along `width` positions of `lanes` interleaved
// lines (lane g of position x at in[x * lanes + g]) into `out`, the sums in
// double so long lines keep their precision. Every lane does the same
// operations in the same order as a lone line would, so the lanes only
// share the work of the loop and one divisor per position.
template <int lanes> void runningMeanLanes(const float *in, float *out, int width, int r)
{
    const int reach = std::min(r, width - 1);
    double sum[lanes];
#pragma omp simd
    for (int g = 0; g < lanes; ++g)
        sum[g] = 0;
    for (int i = 0; i <= reach; ++i)
#pragma omp simd
        for (int g = 0; g < lanes; ++g)
            sum[g] += in[std::size_t(i) * lanes + std::size_t(g)];
    for (int x = 0; x < width; ++x) {
        const double inv = 1.0 / double(std::min(width - 1, x + r) - std::max(0, x - r) + 1);
        float *o = out + std::size_t(x) * lanes;
#pragma omp simd
        for (int g = 0; g < lanes; ++g)
            o[g] = float(sum[g] * inv);
        if (x + r + 1 < width) {
            const float *add = in + std::size_t(x + r + 1) * lanes;
#pragma omp simd
            for (int g = 0; g < lanes; ++g)
                sum[g] += add[g];
        }
        if (x - r >= 0) {
            const float *drop = in + std::size_t(x - r) * lanes;
#pragma omp simd
            for (int g = 0; g < lanes; ++g)
                sum[g] -= drop[g];
        }
    }
}

HALVEX_WIDE_LOOPS void runningMeanEightLanes(const float *in, float *out, int width, int r)
{
    runningMeanLanes<8>(in, out, width, r);
}

HALVEX_WIDE_LOOPS void runningMeanFourLanes(const float *in, float *out, int width, int r)
{
    runningMeanLanes<4>(in, out, width, r);
}

// Rows [y0, y1) of a plane, `group` at a time, written as lanes side by side
// (the transpose of the group) and back.
constexpr int kGroup = 8;

// A short group repeats its last row in the spare lanes.
void rowsToLanes(const float *plane, int width, int y, int rows, float *lanes)
{
    const float *row[kGroup];
    for (int g = 0; g < kGroup; ++g)
        row[g] = plane + std::size_t(y + std::min(g, rows - 1)) * std::size_t(width);
    for (int x = 0; x < width; ++x)
        for (int g = 0; g < kGroup; ++g)
            lanes[std::size_t(x) * kGroup + std::size_t(g)] = row[g][x];
}

void lanesToRows(const float *lanes, float *plane, int width, int y, int rows)
{
    float *row[kGroup];
    for (int g = 0; g < rows; ++g)
        row[g] = plane + std::size_t(y + g) * std::size_t(width);
    for (int x = 0; x < width; ++x)
        for (int g = 0; g < rows; ++g)
            row[g][x] = lanes[std::size_t(x) * kGroup + std::size_t(g)];
}

// Working memory of one band of a blur, kept over all its passes so that
// each pass reuses the pages the one before touched.
struct BandWork {
    std::vector<float> in, out; // eight rows as lanes
    std::vector<double> sum;    // a sum per column
    std::vector<float> ring;    // the column pass's last original rows
};

// Running means of radius r along the rows [y0, y1) of a plane, in place,
// eight rows side by side.
void runningMeanRows(float *plane, int width, int y0, int y1, int r, BandWork &work)
{
    work.in.resize(std::size_t(kGroup) * std::size_t(width));
    work.out.resize(work.in.size());
    for (int y = y0; y < y1; y += kGroup) {
        const int rows = std::min(kGroup, y1 - y);
        rowsToLanes(plane, width, y, rows, work.in.data());
        runningMeanEightLanes(work.in.data(), work.out.data(), width, r);
        lanesToRows(work.out.data(), plane, width, y, rows);
    }
}

// The same running mean down the columns [x0, x1) of a plane, in place,
// walking it row by row so that memory is read in order; each column keeps
// its own sum. A row is overwritten r rows before its last use, so the last
// r + 1 original rows are kept in a ring.
// One row of the column pass over n columns: the means out of the sums, the
// row's old values kept in `saved`, then the entering row added and the
// leaving one taken off (either may be missing).
HALVEX_WIDE_LOOPS void columnStep(float *o, float *saved, double *sum, const float *add, const float *drop,
                                  double inv, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i) {
        saved[i] = o[i];
        o[i] = float(sum[i] * inv);
    }
    if (add && drop) {
#pragma omp simd
        for (int i = 0; i < n; ++i)
            sum[i] = sum[i] + add[i] - drop[i];
    } else if (add) {
#pragma omp simd
        for (int i = 0; i < n; ++i)
            sum[i] += add[i];
    } else if (drop) {
#pragma omp simd
        for (int i = 0; i < n; ++i)
            sum[i] -= drop[i];
    }
}

HALVEX_WIDE_LOOPS void addRow(double *sum, const float *row, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i)
        sum[i] += row[i];
}

void runningMeanColumns(float *plane, int width, int height, int x0, int x1, int r, BandWork &work)
{
    const int n = x1 - x0;
    const int ringRows = std::min(r, height - 1) + 1;
    std::vector<double> &sum = work.sum;
    std::vector<float> &ring = work.ring;
    sum.assign(std::size_t(n), 0.0);
    ring.resize(std::size_t(ringRows) * std::size_t(n));
    auto rowAt = [&](int y) { return plane + std::size_t(y) * std::size_t(width) + x0; };
    for (int y = 0; y < ringRows; ++y)
        addRow(sum.data(), rowAt(y), n);
    for (int y = 0; y < height; ++y) {
        const double inv = 1.0 / double(std::min(height - 1, y + r) - std::max(0, y - r) + 1);
        float *saved = ring.data() + std::size_t(y % ringRows) * std::size_t(n);
        const float *add = y + r + 1 < height ? rowAt(y + r + 1) : nullptr;
        const float *drop =
            y - r >= 0 ? ring.data() + std::size_t((y - r) % ringRows) * std::size_t(n) : nullptr;
        columnStep(rowAt(y), saved, sum.data(), add, drop, inv, n);
    }
}

// The three row-then-column passes of the blur, in place; the first row pass
// is left out when the caller has done it. On the calling thread alone
// unless onPool.
void blurPasses(float *plane, int width, int height, int radius, bool firstRowsDone, bool onPool)
{
    const int bands = onPool ? std::max(bandCount(width), bandCount(height)) : 1;
    std::vector<BandWork> work(static_cast<std::size_t>(bands));
    const auto split = [&](int count, const auto &body) {
        if (onPool)
            forNumberedBands(count, body);
        else
            body(0, 0, count);
    };
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0 || !firstRowsDone)
            split(height, [&](int band, int first, int last) {
                runningMeanRows(plane, width, first, last, radius, work[std::size_t(band)]);
            });
        split(width, [&](int band, int first, int last) {
            runningMeanColumns(plane, width, height, first, last, radius, work[std::size_t(band)]);
        });
    }
}

bool blurs(std::size_t size, int width, int height, int radius)
{
    return radius > 0 && width > 0 && height > 0 && size >= std::size_t(width) * std::size_t(height);
}

} // namespace

void firstRowMeans(int width, int y0, int y1, const std::function<void(int, float *)> &source, float *a,
                   int ra, float *b, int rb)
{
    if (width <= 0 || y1 <= y0)
        return;
    std::vector<float> rows(std::size_t(kGroup) * std::size_t(width));
    std::vector<float> in(rows.size()), out(rows.size());
    for (int y = y0; y < y1; y += kGroup) {
        const int count = std::min(kGroup, y1 - y);
        for (int g = 0; g < count; ++g)
            source(y + g, rows.data() + std::size_t(g) * std::size_t(width));
        rowsToLanes(rows.data(), width, 0, count, in.data());
        for (const auto &[plane, r] : {std::pair{a, ra}, std::pair{b, rb}}) {
            float *at = plane + std::size_t(y) * std::size_t(width);
            if (r <= 0) {
                std::copy(rows.data(), rows.data() + std::size_t(count) * std::size_t(width), at);
                continue;
            }
            runningMeanEightLanes(in.data(), out.data(), width, r);
            lanesToRows(out.data(), at, width, 0, count);
        }
    }
}

void boxBlurAfterFirstRows(Scratch<float> &plane, int width, int height, int radius)
{
    if (blurs(plane.size(), width, height, radius))
        blurPasses(plane.data(), width, height, radius, true, true);
}

void boxBlur(std::vector<float> &plane, int width, int height, int radius)
{
    if (blurs(plane.size(), width, height, radius))
        blurPasses(plane.data(), width, height, radius, false, true);
}

void boxBlur(Scratch<float> &plane, int width, int height, int radius)
{
    if (blurs(plane.size(), width, height, radius))
        blurPasses(plane.data(), width, height, radius, false, true);
}

void boxBlurOnCallingThread(std::vector<float> &plane, int width, int height, int radius)
{
    if (blurs(plane.size(), width, height, radius))
        blurPasses(plane.data(), width, height, radius, false, false);
}

void boxBlurFourPlanes(std::vector<float> &planes, int width, int height, int radius)
{
    if (radius <= 0 || width <= 0 || height <= 0 ||
        planes.size() < std::size_t(width) * std::size_t(height) * 4)
        return;
    const std::size_t row = std::size_t(width) * 4;
    // Rows and columns are each blurred alone, so bands of them on the
    // workers give what one thread gives; a small plane stays on this one.
    const bool pool = std::size_t(width) * std::size_t(height) >= (std::size_t(1) << 16);
    const auto split = [&](int count, const auto &body) {
        if (pool)
            forNumberedBands(count, body);
        else
            body(0, 0, count);
    };
    std::vector<BandWork> work(std::size_t(pool ? std::max(bandCount(height), bandCount(width * 4)) : 1));
    for (int pass = 0; pass < 3; ++pass) {
        split(height, [&](int, int first, int last) {
            std::vector<float> copy(row);
            for (int y = first; y < last; ++y) {
                float *line = planes.data() + std::size_t(y) * row;
                std::copy(line, line + row, copy.data());
                runningMeanFourLanes(copy.data(), line, width, radius);
            }
        });
        // Down the columns the four planes are simply 4 x width columns.
        split(width * 4, [&](int band, int first, int last) {
            runningMeanColumns(planes.data(), width * 4, height, first, last, radius, work[std::size_t(band)]);
        });
    }
}

} // namespace hdr
