#include "ops/detail/Noise.h"

#include "ops/detail/Luminance.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSampleStripWidth = 64;
// Rows of a box mean's band per worker: a band of the colour noise's
// half-resolution planes of a 24 MP picture (three thousand floats a row)
// stays in the cache. This serves the open's time on one core (on eight
// workers it makes no difference).
constexpr int kBoxBand = 64;
// Grid rows of a piece of the samples' pass (four picture rows each): many
// pieces to a worker, as for kBoxPieceRows. Each grid row and binned row is
// made on its own, so no value depends on the cut.
constexpr int kSampleRows = 16;
// Rows of one piece of a row pass of boxMeans, whose pieces and column strips
// are many more than the workers: a worker that shares its core with another
// thread then delays the pass by its own share, not by a whole band. Every
// row and every strip comes out the same however the pieces are cut.
constexpr int kBoxPieceRows = 16;

// The running-sum rule of one line of n values `step` apart, into `out`: the
// sum of the window's in-picture values over their count. The window is
// clipped on the left, then whole, then clipped on the right.
void boxLine(const float *in, float *out, int n, size_t step, int r)
{
    double sum = 0.0;
    for (int i = 0; i <= std::min(n - 1, r); ++i)
        sum += in[size_t(i) * step];
    int x = 0;
    for (; x < std::min(r, n); ++x) {
        out[size_t(x) * step] = float(sum / double(std::min(x + r, n - 1) + 1));
        if (x + r + 1 < n)
            sum += in[size_t(x + r + 1) * step];
    }
    const double whole = 2 * r + 1;
    for (; x + r < n; ++x) {
        out[size_t(x) * step] = float(sum / whole);
        if (x + r + 1 < n)
            sum += in[size_t(x + r + 1) * step];
        sum -= in[size_t(x - r) * step];
    }
    for (; x < n; ++x) {
        out[size_t(x) * step] = float(sum / double(n - x + r));
        sum -= in[size_t(x - r) * step];
    }
}

using Floats4 = float __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));

// Lanes i, j, k, l of the eight of x then y (GCC and clang name it apart).
#if defined(__clang__)
#define HALVEX_PICK(x, y, i, j, k, l) __builtin_shufflevector(x, y, i, j, k, l)
#else
#define HALVEX_PICK(x, y, i, j, k, l)                                                                        \
    __builtin_shuffle(x, y, (int __attribute__((vector_size(16)))){i, j, k, l})
#endif

// Four rows of n values to and from n groups of four (one value of each
// row): 4 x 4 blocks turned in vectors, the ragged end one value at a time.
[[gnu::always_inline]] inline void turnFour(Floats4 &a, Floats4 &b, Floats4 &c, Floats4 &d)
{
    const Floats4 ab0 = HALVEX_PICK(a, b, 0, 4, 1, 5), ab1 = HALVEX_PICK(a, b, 2, 6, 3, 7);
    const Floats4 cd0 = HALVEX_PICK(c, d, 0, 4, 1, 5), cd1 = HALVEX_PICK(c, d, 2, 6, 3, 7);
    a = HALVEX_PICK(ab0, cd0, 0, 1, 4, 5);
    b = HALVEX_PICK(ab0, cd0, 2, 3, 6, 7);
    c = HALVEX_PICK(ab1, cd1, 0, 1, 4, 5);
    d = HALVEX_PICK(ab1, cd1, 2, 3, 6, 7);
}
#undef HALVEX_PICK

[[gnu::always_inline]] inline void interleaveFour(const float *const rows[4], int n, float *groups)
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        Floats4 v[4];
        for (int g = 0; g < 4; ++g)
            std::memcpy(&v[g], rows[g] + x, sizeof v[g]);
        turnFour(v[0], v[1], v[2], v[3]);
        std::memcpy(groups + 4 * size_t(x), v, sizeof v);
    }
    for (; x < n; ++x)
        for (int g = 0; g < 4; ++g)
            groups[4 * size_t(x) + size_t(g)] = rows[g][x];
}

[[gnu::always_inline]] inline void deinterleaveFour(const float *groups, int n, float *const rows[4])
{
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        Floats4 v[4];
        std::memcpy(v, groups + 4 * size_t(x), sizeof v);
        turnFour(v[0], v[1], v[2], v[3]);
        for (int g = 0; g < 4; ++g)
            std::memcpy(rows[g] + x, &v[g], sizeof v[g]);
    }
    for (; x < n; ++x)
        for (int g = 0; g < 4; ++g)
            rows[g][x] = groups[4 * size_t(x) + size_t(g)];
}

// boxLine on 4 x Groups rows at once, as the four lanes of Groups running
// sums: each lane takes the same additions, subtractions and divisions in
// the same order as boxLine on its row, but a row's sum no longer waits on
// its last addition before the next, nor each division on the one before.
// Group k's rows are interleaved into in4 + 4 k n, and their means come back
// through out4 + 4 k n.
template <int Groups>
[[gnu::always_inline]] inline void boxLineGroupsBody(const float *const *in, float *const *out, int n, int r,
                                                     float *in4, float *out4)
{
    const size_t span = 4 * size_t(n);
    for (int k = 0; k < Groups; ++k)
        interleaveFour(in + 4 * k, n, in4 + size_t(k) * span);
    // Vectors pass by reference: a build without AVX may not return them.
    Doubles4 sum[Groups];
    for (int k = 0; k < Groups; ++k)
        sum[k] = Doubles4{0.0, 0.0, 0.0, 0.0};
    const auto add = [&](int x, bool plus) {
        for (int k = 0; k < Groups; ++k) {
            Floats4 v;
            std::memcpy(&v, in4 + size_t(k) * span + 4 * size_t(x), sizeof v);
            if (plus)
                sum[k] += __builtin_convertvector(v, Doubles4);
            else
                sum[k] -= __builtin_convertvector(v, Doubles4);
        }
    };
    const auto put = [&](int x, double divisor) {
        for (int k = 0; k < Groups; ++k) {
            const Floats4 v = __builtin_convertvector(sum[k] / divisor, Floats4);
            std::memcpy(out4 + size_t(k) * span + 4 * size_t(x), &v, sizeof v);
        }
    };
    for (int i = 0; i <= std::min(n - 1, r); ++i)
        add(i, true);
    int x = 0;
    for (; x < std::min(r, n); ++x) {
        put(x, double(std::min(x + r, n - 1) + 1));
        if (x + r + 1 < n)
            add(x + r + 1, true);
    }
    const double whole = 2 * r + 1;
    for (; x + r + 1 < n; ++x) {
        put(x, whole);
        add(x + r + 1, true);
        add(x - r, false);
    }
    for (; x + r < n; ++x) {
        put(x, whole);
        add(x - r, false);
    }
    for (; x < n; ++x) {
        put(x, double(n - x + r));
        add(x - r, false);
    }
    for (int k = 0; k < Groups; ++k)
        deinterleaveFour(out4 + size_t(k) * span, n, out + 4 * k);
}

template <int Groups>
void boxLineGroups(const float *const *in, float *const *out, int n, int r, float *in4, float *out4)
{
    boxLineGroupsBody<Groups>(in, out, n, r, in4, out4);
}

template <int Groups>
[[gnu::target("avx2")]] void boxLineGroupsWide(const float *const *in, float *const *out, int n, int r,
                                               float *in4, float *out4)
{
    boxLineGroupsBody<Groups>(in, out, n, r, in4, out4);
}

// Columns x0 .. x0 + cols of the column pass, walked from row `from` to row
// `to` with a running sum per column kept in `sums` between the calls (the
// first call starts them): the same additions, subtractions and divisions,
// in the same order, as one walk down the whole column.
[[gnu::always_inline]] inline void boxColumnsBody(const float *rows, float *out, double *sums, size_t w,
                                                  int height, int r, int x0, int cols, int from, int to)
{
    double *sum = sums + x0;
    if (from == 0) {
        std::fill_n(sum, cols, 0.0);
        for (int y = 0; y <= std::min(height - 1, r); ++y)
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] += rows[size_t(y) * w + size_t(x0 + c)];
    }
    for (int y = from; y < to; ++y) {
        const int count = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        float *o = out + size_t(y) * w + size_t(x0);
#pragma omp simd
        for (int c = 0; c < cols; ++c)
            o[c] = float(sum[c] / count);
        if (y + r + 1 < height) {
            const float *add = rows + size_t(y + r + 1) * w + size_t(x0);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] += add[c];
        }
        if (y - r >= 0) {
            const float *sub = rows + size_t(y - r) * w + size_t(x0);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] -= sub[c];
        }
    }
}

void boxColumns(const float *rows, float *out, double *sums, size_t w, int height, int r, int x0, int cols,
                int from, int to)
{
    boxColumnsBody(rows, out, sums, w, height, r, x0, cols, from, to);
}

[[gnu::target("avx2")]] void boxColumnsWide(const float *rows, float *out, double *sums, size_t w, int height,
                                            int r, int x0, int cols, int from, int to)
{
    boxColumnsBody(rows, out, sums, w, height, r, x0, cols, from, to);
}

// boxColumns with the column pass's input in the plane it writes: each input
// row is kept in the strip's ring of `ringRows` rows (r + 1, or the height
// where that is less) before its means overwrite it, for the subtraction r
// rows on. The same sums, in the same order, as boxColumns.
[[gnu::always_inline]] inline void boxColumnsInPlaceBody(float *plane, double *sums, float *ring, size_t w,
                                                         int height, int r, int ringRows, int x0, int cols,
                                                         int from, int to)
{
    double *sum = sums + x0;
    float *strip = ring + size_t(x0) * size_t(ringRows);
    if (from == 0) {
        std::fill_n(sum, cols, 0.0);
        for (int y = 0; y <= std::min(height - 1, r); ++y)
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] += plane[size_t(y) * w + size_t(x0 + c)];
    }
    for (int y = from; y < to; ++y) {
        const int count = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        float *o = plane + size_t(y) * w + size_t(x0);
        std::copy_n(o, cols, strip + size_t(y % ringRows) * size_t(cols));
#pragma omp simd
        for (int c = 0; c < cols; ++c)
            o[c] = float(sum[c] / count);
        if (y + r + 1 < height) {
            const float *add = plane + size_t(y + r + 1) * w + size_t(x0);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] += add[c];
        }
        if (y - r >= 0) {
            const float *sub = strip + size_t((y - r) % ringRows) * size_t(cols);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] -= sub[c];
        }
    }
}

void boxColumnsInPlace(float *plane, double *sums, float *ring, size_t w, int height, int r, int ringRows,
                       int x0, int cols, int from, int to)
{
    boxColumnsInPlaceBody(plane, sums, ring, w, height, r, ringRows, x0, cols, from, to);
}

[[gnu::target("avx2")]] void boxColumnsInPlaceWide(float *plane, double *sums, float *ring, size_t w,
                                                   int height, int r, int ringRows, int x0, int cols,
                                                   int from, int to)
{
    boxColumnsInPlaceBody(plane, sums, ring, w, height, r, ringRows, x0, cols, from, to);
}

// The samples of one grid row: `across` of them, four pixels apart from
// `centre`, each the 3 x 3 mean at its pixel as boxMean of radius 1 gives it
// (each row's mean, then the mean of those) and the pixel's deviation from
// it. The samples are independent, so the loop runs on vectors of them.
[[gnu::always_inline]] inline void sampleRowBody(const float *centre, size_t w, int across, float *means,
                                                 NoiseSample *out)
{
    const float *above = centre - w, *below = centre + w;
#pragma omp simd
    for (int j = 0; j < across; ++j) {
        // Signed: x - 1 reaches left of the first sample.
        const std::ptrdiff_t x = 4 * std::ptrdiff_t(j);
        double column = 0.0;
        column += float((double(above[x - 1]) + double(above[x]) + double(above[x + 1])) / 3.0);
        column += float((double(centre[x - 1]) + double(centre[x]) + double(centre[x + 1])) / 3.0);
        column += float((double(below[x - 1]) + double(below[x]) + double(below[x + 1])) / 3.0);
        means[j] = float(column / 3.0);
    }
    for (int j = 0; j < across; ++j)
        out[j] = {means[j], std::fabs(centre[4 * size_t(j)] - means[j])};
}

void sampleRow(const float *centre, size_t w, int across, float *means, NoiseSample *out)
{
    sampleRowBody(centre, w, across, means, out);
}

// No fused multiply-add: every sum rounds as in the plain build.
[[gnu::target("avx2")]] void sampleRowWide(const float *centre, size_t w, int across, float *means,
                                           NoiseSample *out)
{
    sampleRowBody(centre, w, across, means, out);
}

} // namespace

std::vector<float> boxMean(const std::vector<float> &plane, int width, int height, int radius)
{
    unset::Buffer<float> rows(plane.size()); // both passes write every value
    std::vector<float> out = unset::largeVector<float>(plane.size());
    boxMeanInto(plane.data(), out.data(), rows.data(), width, height, radius);
    return out;
}

void boxMeanInto(const float *plane, float *out, float *rows, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width);
    const int r = std::max(0, radius);
    static const bool wide = __builtin_cpu_supports("avx2");
    // The passes take turns over bands of rows: the row pass makes a band's
    // rows, then the column pass walks down as far as they reach, while the
    // band is still in the cache (a plane is larger than it). The row pass
    // reads only the plane and the column pass only the rows, and a band's
    // rows of the plane are read before the column pass writes them: the
    // output may be the plane itself.
    std::vector<double> sums(w);
    const int strips = (width + kSampleStripWidth - 1) / kSampleStripWidth;
    int done = 0; // output rows written
    const int bandRows = kBoxBand * std::max(1, workers::poolSize());
    for (int band = 0; band < height; band += bandRows) {
        const int end = std::min(height, band + bandRows);
        workers::forBands(end - band, workers::poolSize(), 0, [&](int first, int last) {
            int y = band + first;
            if (last - first >= 4) {
                // Eight rows at a time (two sums in flight), then four. The
                // lanes are each worker's own, kept between calls: a fresh
                // block this size costs a map and its page faults each time.
                thread_local std::vector<float> lanes;
                if (lanes.size() < 16 * w)
                    lanes.resize(16 * w);
                const auto group = [&](int count) {
                    const float *in[8];
                    float *out[8];
                    for (int j = 0; j < count; ++j)
                        in[j] = plane + size_t(y + j) * w, out[j] = rows + size_t(y + j) * w;
                    float *in4 = lanes.data(), *out4 = lanes.data() + 8 * w;
                    if (count == 8)
                        (wide ? boxLineGroupsWide<2> : boxLineGroups<2>)(in, out, width, r, in4, out4);
                    else
                        (wide ? boxLineGroupsWide<1> : boxLineGroups<1>)(in, out, width, r, in4, out4);
                    y += count;
                };
                while (y + 8 <= band + last)
                    group(8);
                while (y + 4 <= band + last)
                    group(4);
            }
            for (; y < band + last; ++y)
                boxLine(plane + size_t(y) * w, rows + size_t(y) * w, width, 1, r);
        });
        // Output row y adds row y + r + 1 to its sums after its mean.
        const int until = end == height ? height : end - r - 1;
        if (until <= done)
            continue;
        workers::forBands(strips, workers::poolSize(), 0, [&](int first, int last) {
            for (int strip = first; strip < last; ++strip) {
                const int x0 = strip * kSampleStripWidth;
                (wide ? boxColumnsWide : boxColumns)(rows, out, sums.data(), w, height, r, x0,
                                                     std::min(kSampleStripWidth, width - x0), done, until);
            }
        });
        done = until;
    }
}

void boxMeans(std::span<const BoxPlane> planes, int width, int height, int radius)
{
    if (width <= 0 || height <= 0 || planes.empty())
        return;
    const size_t w = size_t(width);
    const int r = std::max(0, radius);
    const int count = int(planes.size());
    static const bool wide = __builtin_cpu_supports("avx2");
    // As boxMeanInto, but every plane's row pass over a band and every
    // plane's column strips over the rows the band before allows in one
    // call, and each plane's row means made in its output: the column pass
    // keeps the r + 1 rows its subtractions still read in a ring per strip,
    // in place of a plane. The strips read and write only rows above the
    // band whose row pass runs beside them.
    const int ringRows = int(std::min<int64_t>(int64_t(r) + 1, height));
    std::vector<double> sums(size_t(count) * w);
    unset::Buffer<float> rings(size_t(count) * size_t(ringRows) * w); // each row kept before it is read
    const int strips = (width + kSampleStripWidth - 1) / kSampleStripWidth;
    int done = 0, allowed = 0; // output rows written, and those the rows made so far allow
    const int bandRows = kBoxBand * std::max(1, workers::poolSize());
    for (int band = 0; band < height || allowed > done; band += bandRows) {
        const int rows = std::clamp(height - band, 0, bandRows);
        const auto rowPiece = [&](int first, int last) {
            // The lanes and lines are each worker's own, kept between calls.
            thread_local std::vector<float> lanes, made;
            if (lanes.size() < 16 * w)
                lanes.resize(16 * w);
            if (made.size() < 8 * w)
                made.resize(8 * w);
            // In the planes' order, so that a plane meant in place is read
            // by the products before it (in this piece's rows) first.
            for (const BoxPlane &job : planes) {
                int y = band + first;
                // `count` input rows from y: the plane's own, or the products
                // (or a copy of the plane's row where one row is meant in
                // place: the single-row rule reads ahead of what it writes).
                const auto source = [&](int rows) -> const float * {
                    const float *a = job.plane + size_t(y) * w;
                    if (!job.times && (rows > 1 || job.out != job.plane))
                        return a;
                    const float *b = job.times ? job.times + size_t(y) * w : nullptr;
                    float *m = made.data();
                    if (b) {
#pragma omp simd
                        for (size_t i = 0; i < size_t(rows) * w; ++i)
                            m[i] = a[i] * b[i];
                    } else {
                        std::copy_n(a, size_t(rows) * w, m);
                    }
                    return m;
                };
                if (last - first >= 4) {
                    const auto group = [&](int rows) {
                        const float *in[8];
                        float *out[8];
                        const float *from = source(rows);
                        for (int j = 0; j < rows; ++j)
                            in[j] = from + size_t(j) * w, out[j] = job.out + size_t(y + j) * w;
                        float *in4 = lanes.data(), *out4 = lanes.data() + 8 * w;
                        if (rows == 8)
                            (wide ? boxLineGroupsWide<2> : boxLineGroups<2>)(in, out, width, r, in4, out4);
                        else
                            (wide ? boxLineGroupsWide<1> : boxLineGroups<1>)(in, out, width, r, in4, out4);
                        y += rows;
                    };
                    while (y + 8 <= band + last)
                        group(8);
                    while (y + 4 <= band + last)
                        group(4);
                }
                for (; y < band + last; ++y)
                    boxLine(source(1), job.out + size_t(y) * w, width, 1, r);
            }
        };
        const int rowPieces = (rows + kBoxPieceRows - 1) / kBoxPieceRows;
        const int columnPieces = allowed > done ? strips * count : 0;
        const int from = done, until = allowed;
        workers::forPieces(columnPieces + rowPieces, columnPieces + rowPieces, 0, [&](int first, int last) {
            for (int piece = first; piece < last; ++piece) {
                if (piece >= columnPieces) {
                    const int i = piece - columnPieces;
                    rowPiece(rows * i / rowPieces, rows * (i + 1) / rowPieces);
                    continue;
                }
                const int k = piece / strips, x0 = (piece % strips) * kSampleStripWidth;
                (wide ? boxColumnsInPlaceWide : boxColumnsInPlace)(
                    planes[size_t(k)].out, sums.data() + size_t(k) * w,
                    rings.data() + size_t(k) * size_t(ringRows) * w, w, height, r, ringRows, x0,
                    std::min(kSampleStripWidth, width - x0), from, until);
            }
        });
        done = std::max(done, allowed);
        // Output row y adds row y + r + 1 to its sums after its mean.
        if (rows > 0)
            allowed = std::max(allowed, band + rows == height ? height : band + rows - r - 1);
    }
}

void noiseSamples(const std::vector<float> &plane, int width, int height, std::vector<NoiseSample> &samples)
{
    noiseSamples(plane.data(), width, height, samples);
}

namespace {

// The sample list of a plane made ready for its grid (its pages on the
// pool); the grid's rows, none where the plane is narrower or lower than 3.
int sampleGrid(int width, int height, std::vector<NoiseSample> &samples)
{
    samples.clear();
    if (width < 3 || height < 3)
        return 0;
    const int across = (width - 3) / 4 + 1, down = (height - 3) / 4 + 1;
    const size_t count = size_t(across) * size_t(down);
    samples.reserve(count);
    unset::prepare(samples.data(), count * sizeof(NoiseSample));
    samples.resize(count);
    return down;
}

// Grid rows [first, last) of the samples, each into its own place in the list.
void sampleRows(const float *plane, int width, int first, int last, std::vector<NoiseSample> &samples)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    const size_t w = size_t(width);
    const int across = (width - 3) / 4 + 1;
    std::vector<float> means(static_cast<size_t>(across));
    for (int r = first; r < last; ++r) {
        NoiseSample *out = samples.data() + size_t(r) * size_t(across);
        const float *centre = plane + size_t(1 + 4 * r) * w + 1;
        (wide ? sampleRowWide : sampleRow)(centre, w, across, means.data(), out);
    }
}

// Row `by` of the plane binned 2 x 2: each block's mean.
void binRow(const float *y, int width, int height, int by, float *out)
{
    const size_t w = size_t(width);
    const int w2 = (width + 1) / 2;
    // Whole blocks summed straight, in the order and from the 0 of the
    // general rule below (0 + -0 is +0), so that the loop vectorises; the
    // general rule takes the picture's edges.
    int bx = 0;
    if (2 * by + 1 < height) {
        const float *top = y + size_t(2 * by) * w, *bottom = top + w;
        for (; bx < width / 2; ++bx)
            out[bx] = (0.0f + top[2 * bx] + top[2 * bx + 1] + bottom[2 * bx] + bottom[2 * bx + 1]) / 4.0f;
    }
    for (; bx < w2; ++bx) {
        float sum = 0.0f;
        int count = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int sx = 2 * bx + i, sy = 2 * by + j;
                if (sx < width && sy < height) {
                    sum += y[size_t(sy) * w + size_t(sx)];
                    ++count;
                }
            }
        out[bx] = sum / float(count);
    }
}

} // namespace

void noiseSamples(const float *plane, int width, int height, std::vector<NoiseSample> &samples)
{
    // Samples sit inside the border, where the box mean's window is whole:
    // only their own means are worked out. Each grid row has its own place
    // in the list, so rows are sampled in parallel in the list's order.
    const int down = sampleGrid(width, height, samples);
    workers::forRows(
        down, [&](int first, int last) { sampleRows(plane, width, first, last, samples); }, 0, kSampleRows);
}

NoiseEstimate estimateNoise(const float *pixels, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return {};
    const size_t w = size_t(width);
    unset::Buffer<float> y(w * size_t(height)); // written whole before it is read
    finiteLuminancePlane(pixels, width, height, stride, y.data());
    return estimateNoiseOf(y.data(), width, height);
}

void finiteLuminancePlane(const float *pixels, int width, int height, int stride, float *out)
{
    const size_t w = size_t(std::max(0, width));
    const auto rows = [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i)
            out[i] = finiteLuminanceOf(pixels + i * size_t(stride));
    };
    workers::forRows(height, rows, 0, 4 * kSampleRows);
}

NoiseEstimate estimateNoiseOf(const float *y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    NoiseEstimate estimate;
    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    unset::Buffer<float> binned(size_t(w2) * size_t(h2)); // written whole before it is read
    const auto binRows = [&](int from, int to) {
        for (int by = from; by < to; ++by)
            binRow(y, width, height, by, binned.data() + size_t(by) * size_t(w2));
    };
    // Grid row r of the samples reads rows 4r to 4r + 2, and binned rows 2r
    // and 2r + 1 read rows 4r to 4r + 3: each band of grid rows bins its own
    // rows as well, while they are in the cache, and the last band the rows
    // below the grid.
    std::vector<NoiseSample> samples;
    const int down = sampleGrid(width, height, samples);
    if (down > 0) {
        const auto gridRows = [&](int first, int last) {
            sampleRows(y, width, first, last, samples);
            binRows(2 * first, last == down ? h2 : 2 * last);
        };
        workers::forRows(down, gridRows, 0, kSampleRows);
    } else {
        workers::forRows(h2, binRows, 0, 2 * kSampleRows);
    }
    estimate.full = fitNoise(samples);
    noiseSamples(binned.data(), w2, h2, samples);
    estimate.binned = fitNoise(samples);
    return estimate;
}
