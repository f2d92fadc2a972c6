#include "ops/detail/ColourNoise.h"

#include "ops/detail/CubeRoots.h"
#include "ops/detail/Luminance.h"
#include "ops/detail/PlaneFilters.h"
#include "platform/ScalarMaths.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The least regularisation, relative to the window's mean of L squared.
constexpr float kLeastEps = 1e-6f;

// The cube root of a float from 2^-100 to 2^100 in doubles, with
// multiplications only: 1 / cbrt(a) from the bits and two Newton steps in
// floats (within 2^-16 of it), then a r^2 times the series of (a r^3)^(-2/3)
// to its cubic term. The root is within 2^-49 of the exact one.
[[gnu::always_inline]] inline double nearCubeRoot(float a)
{
    const int32_t third = int32_t(float(std::bit_cast<int32_t>(a)) * (1.0f / 3.0f));
    float r = std::bit_cast<float>(0x54A2FA8C - third);
    for (int k = 0; k < 2; ++k)
        r = r * (4.0f - a * (r * r * r)) * (1.0f / 3.0f);
    const double R = double(r), ar2 = (double(a) * R) * R;
    const double e = 1.0 - ar2 * R;
    return ar2 + ar2 * (e * (2.0 / 3.0 + e * (5.0 / 9.0 + e * (40.0 / 81.0))));
}

// max(floor, v) as std::max gives it (the floor for NaN), chosen on bits:
// the compiler keeps a branch for a select on a comparison that may see NaN,
// which stops a loop's vectorising.
template <typename Real, typename Bits> [[gnu::always_inline]] inline Real atLeastAs(Real floor, Real v)
{
    const Bits above = Bits(0) - Bits(floor < v);
    return std::bit_cast<Real>(
        Bits((std::bit_cast<Bits>(v) & above) | (std::bit_cast<Bits>(floor) & ~above)));
}

[[gnu::always_inline]] inline float atLeast(float floor, float v)
{
    return atLeastAs<float, uint32_t>(floor, v);
}

[[gnu::always_inline]] inline double atLeast(double floor, double v)
{
    return atLeastAs<double, uint64_t>(floor, v);
}

// The regulariser of the guide's variance at a window's mean cube-root
// luminance: the noise variance at the mean's level over that level to the
// power 4/3, in float.
[[gnu::always_inline]] inline float levelOf(float meanL)
{
    const float m = atLeast(0.0f, meanL);
    return atLeast(1e-5f, m * m * m);
}

float regulariserOf(float level, const Noise &n)
{
    return float(n.variance(double(level)) / std::pow(double(level), 4.0 / 3.0));
}

// The denominators of a run of the half-resolution planes: the variance of L
// plus its regulariser, in place of the mean of L squared. The power is the
// costly call: level x cbrt(level) in doubles is within 1e-14 of it, which
// settles the float unless the quotient lies within 2^-40 of a rounding
// boundary; only those few (and levels from 2^100 on) make the call.
[[gnu::always_inline]] inline void denominatorsBody(const float *mL, float *meanSquare, size_t count,
                                                    const Noise &n)
{
    constexpr size_t kChunk = 256;
    float eps[kChunk];
    int32_t unsure[kChunk];
    const double slope = n.slope, offset = n.offset;
    for (size_t k0 = 0; k0 < count; k0 += kChunk) {
        const size_t run = std::min(kChunk, count - k0);
        const float *m = mL + k0;
        float *d = meanSquare + k0;
#pragma omp simd
        for (size_t i = 0; i < run; ++i) {
            // The level is at least 1e-5: max(0, level) is the level.
            const float lf = levelOf(m[i]);
            const double level = double(lf);
            const double variance = atLeast(1e-12, slope * level + offset);
            const double q = variance / (level * nearCubeRoot(lf));
            eps[i] = float(q);
            const bool inRange = lf < 0x1p100f;
            unsure[i] = !inRange | (float(q * (1.0 - 0x1p-40)) != float(q * (1.0 + 0x1p-40)));
        }
        for (size_t i = 0; i < run; ++i)
            if (unsure[i])
                eps[i] = regulariserOf(levelOf(m[i]), n);
                // Where the picture has no noise, eps alone is tiny, and the guide's
                // variance over a flat window is nothing but rounding: their sum
                // would divide rounding by rounding. The floor sits far below any
                // real noise's eps.
#pragma omp simd
        for (size_t i = 0; i < run; ++i) {
            const float varL = std::max(0.0f, d[i] - m[i] * m[i]);
            d[i] = varL + std::max(eps[i], kLeastEps * d[i]);
        }
    }
}

void denominators(const float *mL, float *meanSquare, size_t count, const Noise &n)
{
    denominatorsBody(mL, meanSquare, count, n);
}

[[gnu::target("avx2")]] void denominatorsWide(const float *mL, float *meanSquare, size_t count,
                                              const Noise &n)
{
    denominatorsBody(mL, meanSquare, count, n);
}

// A run of a colour difference's coefficients from the box means of L, of
// L x P (in `product`) and of P (in `mean`): a in place of the first, b in
// place of the second.
[[gnu::always_inline]] inline void coefficientsBody(const float *__restrict mL,
                                                    const float *__restrict denominator,
                                                    float *__restrict product, float *__restrict mean,
                                                    size_t count)
{
#pragma omp simd
    for (size_t k = 0; k < count; ++k) {
        const float a = (product[k] - mL[k] * mean[k]) / denominator[k];
        product[k] = a;
        mean[k] = mean[k] - a * mL[k];
    }
}

void coefficients(const float *mL, const float *denominator, float *product, float *mean, size_t count)
{
    coefficientsBody(mL, denominator, product, mean, count);
}

[[gnu::target("avx2")]] void coefficientsWide(const float *mL, const float *denominator, float *product,
                                              float *mean, size_t count)
{
    coefficientsBody(mL, denominator, product, mean, count);
}

// A full-resolution column's (or row's) place on the half-resolution grid:
// w of the way from i0 to i1.
struct Tap {
    int i0, i1;
    float w;
};

Tap tapOf(int x, int n2)
{
    const float f = std::clamp((float(x) - 0.5f) * 0.5f, 0.0f, float(n2 - 1));
    const int i0 = int(f);
    return {i0, std::min(n2 - 1, i0 + 1), f - float(i0)};
}

// One half row of a plane sampled at every full-resolution column.
[[gnu::always_inline]] inline void widenRowBody(const float *p, float *out, int width, int w2)
{
    const auto sample = [&](int x) {
        const Tap t = tapOf(x, w2);
        out[x] = p[t.i0] + (p[t.i1] - p[t.i0]) * t.w;
    };
    // Below 2^22 columns the places are exact in floats: columns 2k + 1 and
    // 2k + 2 lie a quarter and three quarters of the way from k to k + 1.
    if (width >= (1 << 22)) {
        for (int x = 0; x < width; ++x)
            sample(x);
        return;
    }
#pragma omp simd
    for (int k = 0; k < w2 - 1; ++k) {
        const float d = p[k + 1] - p[k];
        out[2 * k + 1] = p[k] + d * 0.25f;
        out[2 * k + 2] = p[k] + d * 0.75f;
    }
    sample(0);
    if (2 * w2 - 1 < width)
        sample(2 * w2 - 1);
}

void widenRow(const float *p, float *out, int width, int w2)
{
    widenRowBody(p, out, width, w2);
}

[[gnu::target("avx2")]] void widenRowWide(const float *p, float *out, int width, int w2)
{
    widenRowBody(p, out, width, w2);
}

// R, G and B of a row of pixels S floats apart (0 for `stride`) into lines.
template <int S> void splitChannels(const float *in, float *const channel[3], size_t w, size_t stride)
{
    const size_t st = S > 0 ? size_t(S) : stride;
    float *r = channel[0], *g = channel[1], *b = channel[2];
#pragma omp simd
    for (size_t x = 0; x < w; ++x) {
        r[x] = in[x * st];
        g[x] = in[x * st + 1];
        b[x] = in[x * st + 2];
    }
}

// The guide and the half-resolution planes a filter starts from: L and the
// colour differences a and b, each the mean of a 2 x 2 block. (The products
// the filter takes the box means of are made as those means read them.)
struct Measured {
    unset::Buffer<float> guide, L, a, b;
};

// A block's values at k from its sums over `count` pixels.
[[gnu::always_inline]] inline void storeBlock(Measured &p, size_t k, float g, float a, float b, float count)
{
    p.L[k] = g / count;
    p.a[k] = a / count;
    p.b[k] = b / count;
}

// Rows are worked in runs of this many columns (an even count, so that runs
// hold whole blocks): a run's rows and lines stay in the core's own cache
// from the mix through the measure of the next filter, which full rows of a
// 24 MP picture outgrow.
constexpr int kRun = 512;

// The passes over the picture go in bands of this many block rows, several
// to a worker, handed out as workers come free: a worker held up (by another
// process, or faulting pages in) then holds up no more than its band. No
// value depends on where a band starts.
constexpr int kBandRows = 32;

// One worker's rows of a block: per row, the cube roots of R, G and B and the
// guide.
struct BlockLines {
    explicit BlockLines(size_t w)
    {
        for (auto &row : lines)
            for (std::vector<float> &line : row)
                line.resize(w);
    }
    std::vector<float> lines[2][4];
};

// Row j of a block from a row of pixels: the cube roots of its R, G and B,
// and their luminance (the guide) into the block's line and `guide`.
[[gnu::always_inline]] inline void measureRowBody(const float *in, size_t w, size_t st, BlockLines &block,
                                                  int j, float *guide)
{
    float *channel[3] = {block.lines[j][0].data(), block.lines[j][1].data(), block.lines[j][2].data()};
    if (st == 3)
        splitChannels<3>(in, channel, w, st);
    else if (st == 4)
        splitChannels<4>(in, channel, w, st);
    else
        splitChannels<0>(in, channel, w, st);
    for (float *line : channel)
        cuberoots::inPlace(line, int(w));
    float *own = block.lines[j][3].data();
#pragma omp simd
    for (size_t x = 0; x < w; ++x)
        guide[x] = own[x] = luminanceOf(channel[0][x], channel[1][x], channel[2][x]);
}

void measureRow(const float *in, size_t w, size_t st, BlockLines &block, int j, float *guide)
{
    measureRowBody(in, w, st, block, j, guide);
}

[[gnu::target("avx2")]] void measureRowWide(const float *in, size_t w, size_t st, BlockLines &block, int j,
                                            float *guide)
{
    measureRowBody(in, w, st, block, j, guide);
}

// The half row y2 of L, a and b over columns x0 to x0 + n (x0 even) from the
// block's `rows` measured rows, whose lines start at column x0.
[[gnu::always_inline]] inline void storeBlockRowBody(const BlockLines &block, int rows, int y2, int x0, int n,
                                                     int w2, Measured &half)
{
    const auto &lines = block.lines;
    const size_t w = size_t(n);
    // Whole blocks (two rows, two columns) in a vector loop; the same sums,
    // in the same order, as the clipped ones below.
    int x2 = 0;
    if (rows == 2) {
        const float *o0 = lines[0][3].data(), *o1 = lines[1][3].data();
        const float *r0 = lines[0][0].data(), *r1 = lines[1][0].data();
        const float *b0 = lines[0][2].data(), *b1 = lines[1][2].data();
        const size_t k0 = size_t(y2) * size_t(w2) + size_t(x0 / 2);
        const int whole = n / 2;
#pragma omp simd
        for (int i = 0; i < whole; ++i) {
            const size_t x = size_t(2 * i);
            float g = 0.0f, a = 0.0f, b = 0.0f;
            g += o0[x];
            a += r0[x] - o0[x];
            b += b0[x] - o0[x];
            g += o0[x + 1];
            a += r0[x + 1] - o0[x + 1];
            b += b0[x + 1] - o0[x + 1];
            g += o1[x];
            a += r1[x] - o1[x];
            b += b1[x] - o1[x];
            g += o1[x + 1];
            a += r1[x + 1] - o1[x + 1];
            b += b1[x + 1] - o1[x + 1];
            storeBlock(half, k0 + size_t(i), g, a, b, 4.0f);
        }
        x2 = whole;
    }
    for (; x2 < (n + 1) / 2; ++x2) {
        float g = 0.0f, a = 0.0f, b = 0.0f;
        int count = 0;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < 2; ++i) {
                const size_t x = size_t(2 * x2 + i);
                if (x >= w)
                    continue;
                const float own = lines[j][3][x];
                g += own;
                a += lines[j][0][x] - own;
                b += lines[j][2][x] - own;
                ++count;
            }
        storeBlock(half, size_t(y2) * size_t(w2) + size_t(x0 / 2 + x2), g, a, b, float(count));
    }
}

void storeBlockRow(const BlockLines &block, int rows, int y2, int x0, int n, int w2, Measured &half)
{
    storeBlockRowBody(block, rows, y2, x0, n, w2, half);
}

[[gnu::target("avx2")]] void storeBlockRowWide(const BlockLines &block, int rows, int y2, int x0, int n,
                                               int w2, Measured &half)
{
    storeBlockRowBody(block, rows, y2, x0, n, w2, half);
}

// The half-resolution planes of `half` made ready for a picture (the guide
// only when it has none yet: a guide rewritten in place keeps its block).
// Every plane is written whole before it is read: none is zeroed first.
void makeMeasured(Measured &half, int width, int height)
{
    const size_t halfCount = size_t((width + 1) / 2) * size_t((height + 1) / 2);
    if (half.guide.empty())
        half.guide = unsetPlane(size_t(width) * size_t(height));
    half.L = unsetPlane(halfCount);
    half.a = unsetPlane(halfCount);
    half.b = unsetPlane(halfCount);
}

// The guide and the half-resolution planes in one pass over the 2 x 2
// blocks, each pixel's cube roots taken once.
Measured measure(const float *pixels, int width, int height, int stride)
{
    Measured half;
    makeMeasured(half, width, height);
    const size_t w = size_t(width), st = size_t(stride);
    static const bool wide = __builtin_cpu_supports("avx2");
    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    workers::forRows(
        h2,
        [&](int first, int last) {
            BlockLines block(size_t(std::min(kRun, width)));
            for (int y2 = first; y2 < last; ++y2) {
                const int rows = std::min(2, height - 2 * y2);
                for (int x0 = 0; x0 < width; x0 += kRun) {
                    const int n = std::min(kRun, width - x0);
                    for (int j = 0; j < rows; ++j) {
                        const size_t at = size_t(2 * y2 + j) * w + size_t(x0);
                        (wide ? measureRowWide : measureRow)(pixels + at * st, size_t(n), st, block, j,
                                                             half.guide.data() + at);
                    }
                    (wide ? storeBlockRowWide : storeBlockRow)(block, rows, y2, x0, n, w2, half);
                }
            }
        },
        0, kBandRows);
    return half;
}

// The four widened planes of a half row (a and b of red, a and b of blue).
struct Widened {
    explicit Widened(size_t w) : values(4 * w) {}
    int row = -1;
    std::vector<float> values;
};

// A row's filtered R, G, B, and the blend's working values.
struct Lines {
    explicit Lines(size_t w) : r(w), g(w), b(w), weight(w) {}
    std::vector<float> r, g, b, weight;
};

// The filtered pixels of a row from its two widened half rows: the
// coefficients mixed w of the way from `top` to `bottom`, applied to the
// guide, and cubed.
// `top` and `bottom` hold each plane `plane` floats after the one before; n
// pixels are mixed.
[[gnu::always_inline]] inline void mixRowBody(const float *top, const float *bottom, size_t plane, size_t w,
                                              float wy, const float *guide, float *R, float *G, float *B)
{
    const float *tAR = top, *tBR = top + plane, *tAB = top + 2 * plane, *tBB = top + 3 * plane;
    const float *bAR = bottom, *bBR = bottom + plane, *bAB = bottom + 2 * plane, *bBB = bottom + 3 * plane;
#pragma omp simd
    for (size_t x = 0; x < w; ++x) {
        const float aR = tAR[x] + (bAR[x] - tAR[x]) * wy;
        const float bR = tBR[x] + (bBR[x] - tBR[x]) * wy;
        const float aB = tAB[x] + (bAB[x] - tAB[x]) * wy;
        const float bB = tBB[x] + (bBB[x] - tBB[x]) * wy;
        const float g = guide[x];
        const float r3 = g + (aR * g + bR);
        const float b3 = g + (aB * g + bB);
        const float g3 = (g - maths::lumaRed<> * r3 - maths::lumaBlue<> * b3) / maths::lumaGreen<>;
        R[x] = r3 * r3 * r3;
        G[x] = g3 * g3 * g3;
        B[x] = b3 * b3 * b3;
    }
}

void mixRow(const float *top, const float *bottom, size_t plane, size_t w, float wy, const float *guide,
            Lines &out)
{
    mixRowBody(top, bottom, plane, w, wy, guide, out.r.data(), out.g.data(), out.b.data());
}

[[gnu::target("avx2")]] void mixRowWide(const float *top, const float *bottom, size_t plane, size_t w,
                                        float wy, const float *guide, Lines &out)
{
    mixRowBody(top, bottom, plane, w, wy, guide, out.r.data(), out.g.data(), out.b.data());
}

// The blend weights of a row, in place of its luminances: y = max(1e-6, the
// luminance), the noise's relative size rel = sqrt(max(1e-12, slope y +
// offset)) / y, and smoothstep of rel from 0.02 to 0.1. Written with selects
// rather than std::max and std::clamp, which the compiler keeps as branches
// for a comparison that may see NaN; each select gives what the std call
// gives for NaN (the floor for max, the value itself for clamp), and every
// step rounds as the std calls do.
float blendWeight(float luminance, const Noise &weight)
{
    const float y = luminance > 1e-6f ? luminance : 1e-6f;
    const double sum = weight.slope * double(y) + weight.offset;
    const double variance = sum > 1e-12 ? sum : 1e-12;
    const float rel = std::sqrt(float(variance)) / y;
    const float ramp = (rel - 0.02f) / 0.08f;
    return maths::smoothstep(ramp);
}

void blendWeights(float *v, size_t n, const Noise &weight)
{
#pragma omp simd
    for (size_t x = 0; x < n; ++x)
        v[x] = blendWeight(v[x], weight);
}

// The luminance of a row of pixels `stride` floats apart.
[[gnu::always_inline]] inline void luminanceRowBody(const float *row, size_t w, size_t stride, float *out)
{
    if (stride == 4) {
#pragma omp simd
        for (size_t x = 0; x < w; ++x)
            out[x] = luminanceOf(row + x * 4);
    } else {
        for (size_t x = 0; x < w; ++x)
            out[x] = luminanceOf(row + x * stride);
    }
}

void luminanceRow(const float *row, size_t w, size_t stride, float *out)
{
    luminanceRowBody(row, w, stride, out);
}

[[gnu::target("avx2")]] void luminanceRowWide(const float *row, size_t w, size_t stride, float *out)
{
    luminanceRowBody(row, w, stride, out);
}

// The filtered row into the pixels (S floats apart; 0 for `stride`): taken
// as it is, or blended in by the weight of the relative noise of `weight`.
template <int S, bool Blend>
[[gnu::always_inline]] inline void finishRowBody(float *row, size_t w, size_t stride, Lines &lines,
                                                 const Noise &weight)
{
    const size_t st = S > 0 ? size_t(S) : stride;
    const float *R = lines.r.data(), *G = lines.g.data(), *B = lines.b.data();
    if constexpr (!Blend) {
#pragma omp simd
        for (size_t x = 0; x < w; ++x) {
            float *p = row + x * st;
            p[0] = R[x];
            p[1] = G[x];
            p[2] = B[x];
        }
    } else {
        float *K = lines.weight.data();
#pragma omp simd
        for (size_t x = 0; x < w; ++x)
            K[x] = luminanceOf(row + x * st);
        blendWeights(K, w, weight);
#pragma omp simd
        for (size_t x = 0; x < w; ++x) {
            float *p = row + x * st;
            const float k = K[x];
            p[0] += k * (R[x] - p[0]);
            p[1] += k * (G[x] - p[1]);
            p[2] += k * (B[x] - p[2]);
        }
    }
}

template <bool Blend> void finishRow(float *row, size_t w, size_t stride, Lines &lines, const Noise &weight)
{
    if (stride == 3)
        finishRowBody<3, Blend>(row, w, stride, lines, weight);
    else if (stride == 4)
        finishRowBody<4, Blend>(row, w, stride, lines, weight);
    else
        finishRowBody<0, Blend>(row, w, stride, lines, weight);
}

template <bool Blend>
[[gnu::target("avx2")]] void finishRowWide(float *row, size_t w, size_t stride, Lines &lines,
                                           const Noise &weight)
{
    if (stride == 3)
        finishRowBody<3, Blend>(row, w, stride, lines, weight);
    else if (stride == 4)
        finishRowBody<4, Blend>(row, w, stride, lines, weight);
    else
        finishRowBody<0, Blend>(row, w, stride, lines, weight);
}

// The filter's coefficients a and b per colour difference, box-averaged, at
// half resolution: what every pixel samples bilinearly.
struct Coefficients {
    unset::Buffer<float> redA, redB, blueA, blueB;
};

// The guided filter's coefficients from the measured planes, whose L, a and
// b it takes.
Coefficients solve(Measured &half, int width, int height, const Noise &noise, float strength,
                   int radiusFactor)
{
    const Noise n = noise.scaled(strength);
    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    const size_t halfCount = size_t(w2) * size_t(h2);
    static const bool wide = __builtin_cpu_supports("avx2");
    const int64_t wanted = int64_t(colourNoiseRadius(width, height, strength)) * std::max(1, radiusFactor);
    const int r = int(std::min<int64_t>(wanted, std::max(w2, h2)));
    // Six half-resolution planes in all: the box means of the products of L
    // with L, a and b each into a plane of its own, and those of L, a and b
    // in their own places (after the products that read them).
    unset::Buffer<float> denominator = unsetPlane(halfCount), redProducts = unsetPlane(halfCount),
                         blueProducts = unsetPlane(halfCount);
    unset::Buffer<float> &mL = half.L, &redMean = half.a, &blueMean = half.b;
    const BoxPlane firstMeans[6] = {
        {mL.data(), mL.data(), denominator.data()},        {mL.data(), redMean.data(), redProducts.data()},
        {mL.data(), blueMean.data(), blueProducts.data()}, {mL.data(), nullptr, mL.data()},
        {redMean.data(), nullptr, redMean.data()},         {blueMean.data(), nullptr, blueMean.data()}};
    boxMeans(firstMeans, w2, h2, r);
    // Per colour difference, from the box means of L x P and of P: a and b
    // in those two planes (and their box means below). Row by row, the
    // denominators first while the row is in the cache, so that no value's
    // handling depends on the bands.
    const auto solveRows = [&](int first, int last) {
        for (int y2 = first; y2 < last; ++y2) {
            const size_t k = size_t(y2) * size_t(w2);
            (wide ? denominatorsWide : denominators)(mL.data() + k, denominator.data() + k, size_t(w2), n);
            for (auto [product, mean] : {std::pair{redProducts.data(), redMean.data()},
                                         std::pair{blueProducts.data(), blueMean.data()}})
                (wide ? coefficientsWide : coefficients)(mL.data() + k, denominator.data() + k, product + k,
                                                         mean + k, size_t(w2));
        }
    };
    workers::forRows(h2, solveRows, 0, kBandRows);
    const BoxPlane secondMeans[4] = {{redProducts.data(), nullptr, redProducts.data()},
                                     {redMean.data(), nullptr, redMean.data()},
                                     {blueProducts.data(), nullptr, blueProducts.data()},
                                     {blueMean.data(), nullptr, blueMean.data()}};
    boxMeans(secondMeans, w2, h2, r);
    unset::Buffer<float>().swap(half.L); // the mean of L, no longer read
    return {std::move(redProducts), std::move(redMean), std::move(blueProducts), std::move(blueMean)};
}

// What the last pass leaves in the guide's place for the step after the
// filter, each row of the guide being read before it is rewritten.
enum class After {
    Nothing,
    Measured,  // a following filter's guide, its half planes made anew
    Luminance, // the luminance of each finished pixel
};

// Every pixel filtered: the four coefficient planes sampled bilinearly and
// applied to the guide; `finish(row, n, lines, wide)` puts the filtered R, G,
// B of n pixels into them. Each finished run of a row is then read again for
// `after` while it is still in the cache (into `next` for a following
// filter).
template <typename Finish>
void mix(float *pixels, int width, int height, int stride, const Coefficients &c, float *guide,
         const Finish &finish, After after, Measured *next = nullptr)
{
    const size_t w = size_t(width), st = size_t(stride);
    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    static const bool wide = __builtin_cpu_supports("avx2");
    // A full row mixes two half rows, and every half row serves up to four
    // full rows: each band widens a half row once (per plane, along the row)
    // and mixes the two widened rows per full row. The arithmetic is the plain
    // bilinear sample's, step for step. Bands are of whole blocks, and a
    // block's two rows are worked together, run by run: they read three half
    // rows, one widened row kept in each slot.
    const float *const coefficients[4] = {c.redA.data(), c.redB.data(), c.blueA.data(), c.blueB.data()};
    workers::forRows(
        h2,
        [&](int first, int last) {
            Widened rowsOf[3] = {Widened(w), Widened(w), Widened(w)};
            const auto widened = [&](int y2) -> const float * {
                Widened &slot = rowsOf[y2 % 3];
                if (slot.row != y2) {
                    for (int q = 0; q < 4; ++q)
                        (wide ? widenRowWide : widenRow)(coefficients[q] + size_t(y2) * size_t(w2),
                                                         slot.values.data() + size_t(q) * w, width, w2);
                    slot.row = y2;
                }
                return slot.values.data();
            };
            const size_t run = size_t(std::min(kRun, width));
            Lines out(run);
            std::optional<BlockLines> block;
            if (after == After::Measured)
                block.emplace(run);
            for (int y2 = first; y2 < last; ++y2) {
                const int rows = std::min(2, height - 2 * y2);
                Tap taps[2];
                const float *tops[2], *bottoms[2];
                for (int j = 0; j < rows; ++j) {
                    taps[j] = tapOf(2 * y2 + j, h2);
                    tops[j] = widened(taps[j].i0);
                    bottoms[j] = widened(taps[j].i1);
                }
                for (int x0 = 0; x0 < width; x0 += kRun) {
                    const size_t n = size_t(std::min(kRun, width - x0));
                    for (int j = 0; j < rows; ++j) {
                        const size_t at = size_t(2 * y2 + j) * w + size_t(x0);
                        float *row = pixels + at * st, *guideRow = guide + at;
                        (wide ? mixRowWide : mixRow)(tops[j] + x0, bottoms[j] + x0, w, n, taps[j].w, guideRow,
                                                     out);
                        finish(row, n, out, wide);
                        if (after == After::Measured)
                            (wide ? measureRowWide : measureRow)(row, n, st, *block, j, guideRow);
                        else if (after == After::Luminance)
                            (wide ? luminanceRowWide : luminanceRow)(row, n, st, guideRow);
                    }
                    if (after == After::Measured)
                        (wide ? storeBlockRowWide : storeBlockRow)(*block, rows, y2, x0, int(n), w2, *next);
                }
            }
        },
        0, kBandRows);
}

// The guided filter of the colour differences, measured from the pixels.
template <typename Finish>
void filterColour(float *pixels, int width, int height, int stride, const Noise &noise, float strength,
                  int radiusFactor, const Finish &finish)
{
    Measured half = measure(pixels, width, height, stride);
    const Coefficients c = solve(half, width, height, noise, strength, radiusFactor);
    mix(pixels, width, height, stride, c, half.guide.data(), finish, After::Nothing);
}

} // namespace

void reduceColourNoise(float *pixels, int width, int height, int stride, const Noise &noise, float strength,
                       int radiusFactor)
{
    // A strength that is not a number asks for nothing that can be done.
    if (width <= 0 || height <= 0 || std::isnan(strength))
        return;
    const size_t st = size_t(stride);
    filterColour(pixels, width, height, stride, noise, strength, radiusFactor,
                 [&](float *row, size_t n, Lines &lines, bool wide) {
                     (wide ? finishRowWide<false> : finishRow<false>)(row, n, st, lines, Noise{});
                 });
}

void reduceColourNoiseAdaptive(float *pixels, int width, int height, int stride, const Noise &filterNoise,
                               const Noise &weightNoise, float strength)
{
    if (width <= 0 || height <= 0 || std::isnan(strength))
        return;
    // The filtered copy of each pixel is blended in where it is made, so no
    // copy of the picture is kept: the filter reads every pixel before the
    // last pass, which changes each pixel only from its own filtered value.
    const size_t st = size_t(stride);
    filterColour(pixels, width, height, stride, filterNoise, strength, 4,
                 [&](float *row, size_t n, Lines &lines, bool wide) {
                     (wide ? finishRowWide<true> : finishRow<true>)(row, n, st, lines, weightNoise);
                 });
}

void reduceColourNoiseBoth(float *pixels, int width, int height, int stride, const Noise &filterNoise,
                           const Noise &weightNoise, float strength, unset::Buffer<float> *luminance)
{
    if (width <= 0 || height <= 0 || std::isnan(strength))
        return;
    const size_t st = size_t(stride);
    // The first filter's last pass measures the rows it writes for the
    // second, sparing the second a pass of its own over the picture. Its
    // half planes are made after the first filter's spent ones are given
    // back, so the two filters together hold no more planes than one.
    Measured half = measure(pixels, width, height, stride);
    Coefficients c = solve(half, width, height, filterNoise, strength, 1);
    Measured next;
    next.guide = std::move(half.guide);
    makeMeasured(next, width, height);
    mix(
        pixels, width, height, stride, c, next.guide.data(),
        [&](float *row, size_t n, Lines &lines, bool wide) {
            (wide ? finishRowWide<false> : finishRow<false>)(row, n, st, lines, Noise{});
        },
        After::Measured, &next);
    c = {};
    const Coefficients adaptive = solve(next, width, height, filterNoise, strength, 4);
    mix(
        pixels, width, height, stride, adaptive, next.guide.data(),
        [&](float *row, size_t n, Lines &lines, bool wide) {
            (wide ? finishRowWide<true> : finishRow<true>)(row, n, st, lines, weightNoise);
        },
        luminance ? After::Luminance : After::Nothing);
    if (luminance)
        *luminance = std::move(next.guide);
}
