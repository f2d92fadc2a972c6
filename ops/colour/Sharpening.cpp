#include "ops/colour/Sharpening.h"

#include "ops/colour/BandFactors.h"
#include "ops/colour/Exp2Log2.h"
#include "ops/colour/Finite.h"
#include "ops/colour/Plane.h"
#include "ops/colour/WideLoops.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

constexpr float kEncode = 0.45454544f;
// Radii beyond any real picture's are held here, so that no tap count or
// margin overflows.
constexpr double kLargestRadius = 1000;

double radiusOf(double r)
{
    return std::isnan(r) ? 0.0 : std::min(r, kLargestRadius);
}

// x^p for x >= 0 by the short log2 and exp2 (within a few parts in ten
// million of std::pow), 0 at 0: the library's pow per pixel was most of the
// sharpening of a zoomed view's box.
[[gnu::always_inline]] inline float powFast(float x, float p)
{
    // Worked out for every x and zeroed by a product (power is finite): GCC
    // builds the AVX2 loops only without a choice here.
    const float power = exp2Fast(p * log2Fast(x > 0x1p-126f ? x : 0x1p-126f));
    return power * float(x > 0);
}

// Gamma luminance; luminance that is not finite counts as black, which the
// steps leave alone.
[[gnu::always_inline]] inline float gammaOf(const float *p)
{
    const float y = maths::luminance<float>(p[0], p[1], p[2]);
    return powFast(std::isfinite(y) ? pixel::atLeast0(y) : 0.0f, kEncode);
}

HALVEX_WIDE_LOOPS void gammaPlane(const float *rgba, float *g, std::size_t count)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        g[i] = gammaOf(rgba + i * 4);
}

// What the unsharp mask's per-pixel step reads, as plain values.
struct UnsharpStep {
    float D;      // the largest gamma detail added
    float masked; // 1 with an edge mask from the blurred gamma E, else 0 (a float, so the choice vectorises)
    float lo, span; // the edge mask's ramp
};

// One pixel's factor: g its gamma, B1 the blurred gamma, gx and gy the edge
// mask's central differences.
[[gnu::always_inline]] inline float unsharpFactor(const UnsharpStep k, float g, float B1, float gx, float gy)
{
    const float t = tanhFast((g - B1) / 0.06f);
    const float u = pixel::clamp((std::sqrt(gx * gx + gy * gy) - k.lo) / k.span, 0.0f, 1.0f);
    const float mask = k.masked > 0 ? u * u * (3 - 2 * u) : 1.0f;
    const float g2 = pixel::atLeast0(g + mask * t * k.D);
    const bool lit = g > 0.000001f;
    const float factor = powFast(g2 / (lit ? g : 1.0f), 2.2f);
    return lit ? factor : 1.0f;
}

// The factors of one row of `width` pixels: g and B1 the row's gamma and
// blurred gamma, E, up and down the edge plane's row and the rows above and
// below it (edges repeated).
HALVEX_WIDE_LOOPS void unsharpRow(const UnsharpStep k, const float *g, const float *B1, const float *E,
                                  const float *up, const float *down, int width, float *factors)
{
    const int last = width - 1;
    factors[0] = unsharpFactor(k, g[0], B1[0], E[std::min(1, last)] - E[0], down[0] - up[0]);
#pragma omp simd
    for (int x = 1; x < last; ++x)
        factors[x] = unsharpFactor(k, g[x], B1[x], E[x + 1] - E[x - 1], down[x] - up[x]);
    if (last > 0)
        factors[last] = unsharpFactor(k, g[last], B1[last], E[last] - E[last - 1], down[last] - up[last]);
}

// The band height near `tile` rows that gives every thread of the team as
// many bands: with 42 bands of 96 rows on 8 threads the last group would run
// 2 bands while 6 threads wait. Of the whole numbers of groups next to the
// plain count, the one with the fewest rows read on the slowest thread; never
// below half of `tile` or above twice it, and always taller than the margin.
int bandHeightForTeam(int height, int tile, int margin, int team)
{
    const long long bands = (static_cast<long long>(height) + tile - 1) / tile;
    long long best = tile, bestRows = ((bands + team - 1) / team) * (tile + 2LL * margin);
    for (const long long rounds : {bands / team, (bands + team - 1) / team}) {
        if (rounds < 1)
            continue;
        const long long even = (static_cast<long long>(height) + rounds * team - 1) / (rounds * team);
        const long long rows = rounds * (even + 2LL * margin);
        if (even >= tile / 2 && even > margin && even <= 2LL * tile && rows < bestRows)
            best = even, bestRows = rows;
    }
    return int(best);
}

int halfWidth(double sigma)
{
    return std::max(1, int(std::ceil(3 * sigma)));
}

} // namespace

std::vector<float> gaussianTaps(double sigma)
{
    const int w = halfWidth(sigma);
    std::vector<float> taps(std::size_t(2 * w + 1));
    double sum = 0;
    for (int d = -w; d <= w; ++d) {
        taps[std::size_t(d + w)] = float(std::exp(-0.5 * d * d / (sigma * sigma)));
        sum += taps[std::size_t(d + w)];
    }
    for (float &t : taps)
        t = float(t / sum);
    return taps;
}

namespace {

// convolveSeparable into out through the scratch plane across (both of
// width x rows), on the calling thread. Every output sums its taps in the
// order of d, as the plain loop does.
void convolvePlane(const float *in, float *across, float *out, int width, int rows,
                   const std::vector<float> &taps)
{
    const int w = int(taps.size() / 2);
    const float *tap = taps.data() + w; // tap[d], d = -w..w
    const std::size_t W = std::size_t(width);
    // Columns whose taps all fall inside the row.
    const int inner0 = std::min(w, width), inner1 = std::max(inner0, width - w);
    for (int y = 0; y < rows; ++y) {
        const float *src = in + std::size_t(y) * W;
        float *dst = across + std::size_t(y) * W;
        const auto edge = [&](int x) {
            float s = 0;
            for (int d = -w; d <= w; ++d)
                s += tap[d] * src[std::clamp(x + d, 0, width - 1)];
            dst[x] = s;
        };
        for (int x = 0; x < inner0; ++x)
            edge(x);
#pragma omp simd
        for (int x = inner0; x < inner1; ++x) {
            float s = 0;
            for (int d = -w; d <= w; ++d)
                s += tap[d] * src[x + d];
            dst[x] = s;
        }
        for (int x = inner1; x < width; ++x)
            edge(x);
    }
    for (int y = 0; y < rows; ++y) {
        float *dst = out + std::size_t(y) * W;
        const float *first = across + std::size_t(std::clamp(y - w, 0, rows - 1)) * W;
#pragma omp simd
        for (std::size_t x = 0; x < W; ++x)
            dst[x] = tap[-w] * first[x];
        for (int d = -w + 1; d <= w; ++d) {
            const float t = tap[d];
            const float *src = across + std::size_t(std::clamp(y + d, 0, rows - 1)) * W;
#pragma omp simd
            for (std::size_t x = 0; x < W; ++x)
                dst[x] += t * src[x];
        }
    }
}

} // namespace

void convolveSeparable(const std::vector<float> &in, std::vector<float> &out, int width, int rows,
                       const std::vector<float> &taps)
{
    out.resize(in.size());
    if (width <= 0 || rows <= 0 || in.size() < std::size_t(width) * std::size_t(rows) || taps.empty())
        return;
    std::vector<float> across(in.size());
    convolvePlane(in.data(), across.data(), out.data(), width, rows, taps);
}

int sharpenMargin(double radius)
{
    return 2 * int(std::ceil(3 * std::max(0.7, radiusOf(radius)))) + 3;
}

int highPassMargin(double radius)
{
    return int(std::ceil(3 * std::max(0.5, radiusOf(radius)))) + 3;
}

void applySharpening(const Recipe::Sharpening &sharpening, double radius, float *rgba, int width, int height)
{
    if (!rgba || width <= 0 || height <= 0 || !(sharpening.amount > 0))
        return;
    radius = radiusOf(radius);
    const int c = int(std::ceil(3 * std::max(0.7, radius)));
    const int margin = 2 * c + 3;
    const int team = std::clamp(workers::poolSize(), 1, 8);
    const int tile = bandHeightForTeam(height, std::max(2 * c, 92) + 4, margin, team);
    const double masking = clampedOrZero(sharpening.masking, -1, 101);
    const float f = masking > 100 ? 1.0f : float(std::max(masking, 0.0) / 100);
    const float A = sharpening.amount > 150 ? 1.5f : float(sharpening.amount / 100);
    const float D = 0.06f * A;
    const std::vector<float> detailTaps = gaussianTaps(std::max(0.3, radius));
    const std::vector<float> maskTaps = f > 0 ? gaussianTaps(std::max(0.7, radius)) : std::vector<float>{};
    const float lo = 0.5f * (0.08f * f), span = 1.5f * (0.08f * f) + 0.0001f - lo;
    const UnsharpStep step{D, f > 0 ? 1.0f : 0.0f, lo, span};
    const std::size_t W = std::size_t(width);
    const int bands = int((static_cast<long long>(height) + tile - 1) / tile);

    // The gamma of the rows about each seam between two bands, taken first,
    // from the picture as it was. A band reads its margins from here and
    // only its own rows from the picture, which no other band changes: so it
    // scales its rows as soon as their factors are known, without waiting
    // for its neighbours to have read them, and bands run in any order.
    const std::size_t seamFloats = std::size_t(2 * margin) * W;
    Plane seams(std::size_t(std::max(0, bands - 1)) * seamFloats);
    const auto seamTop = [&](int seam) { return std::max(0, seam * tile - margin); };
    workers::forPieces(bands - 1, bands - 1, team, [&](int first, int last) {
        for (int seam = first + 1; seam <= last; ++seam) {
            const int top = seamTop(seam),
                      bottom = int(std::min<long long>(height, seam * 1LL * tile + margin));
            gammaPlane(rgba + std::size_t(top) * W * 4, seams.data() + std::size_t(seam - 1) * seamFloats,
                       std::size_t(bottom - top) * W);
        }
    });

    // Planes for one running band, made once for the largest band and handed
    // from band to band.
    const std::size_t largest = W * std::size_t(bandRowsRead(height, tile, margin));
    struct Planes {
        Plane g, B1, E, across, factors;
    };
    std::mutex spareLock;
    std::vector<std::unique_ptr<Planes>> spare;
    workers::forPieces(bands, bands, team, [&](int firstBand, int endBand) {
        std::unique_ptr<Planes> planes;
        {
            const std::lock_guard guard(spareLock);
            if (!spare.empty()) {
                planes = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (!planes) {
            planes = std::make_unique<Planes>();
            for (Plane *plane : {&planes->g, &planes->B1, &planes->E, &planes->across})
                plane->reserveUninitialised(largest);
            planes->factors.reserveUninitialised(W);
        }
        float *g = planes->g.data(), *B1 = planes->B1.data(), *E = planes->E.data();
        float *factors = planes->factors.data();
        for (int band = firstBand; band < endBand; ++band) {
            const int y0 = int(static_cast<long long>(band) * tile);
            const int y1 = int(std::min<long long>(height, static_cast<long long>(y0) + tile));
            const int top = std::max(0, y0 - margin);
            const int rows = int(std::min<long long>(height, static_cast<long long>(y1) + margin)) - top;
            if (band > 0)
                std::copy_n(seams.data() + std::size_t(band - 1) * seamFloats, std::size_t(y0 - top) * W, g);
            gammaPlane(rgba + std::size_t(y0) * W * 4, g + std::size_t(y0 - top) * W,
                       std::size_t(y1 - y0) * W);
            if (band + 1 < bands)
                std::copy_n(seams.data() + std::size_t(band) * seamFloats +
                                std::size_t(y1 - seamTop(band + 1)) * W,
                            std::size_t(top + rows - y1) * W, g + std::size_t(y1 - top) * W);
            convolvePlane(g, planes->across.data(), B1, width, rows, detailTaps);
            if (f > 0)
                convolvePlane(g, planes->across.data(), E, width, rows, maskTaps);
            // Without the mask E is never written: the rows read g in its place.
            const float *edges = f > 0 ? E : g;
            for (int y = y0 - top; y < y1 - top; ++y) {
                const auto row = [&](int r) { return std::size_t(std::clamp(r, 0, rows - 1)) * W; };
                unsharpRow(step, g + row(y), B1 + row(y), edges + row(y), edges + row(y - 1),
                           edges + row(y + 1), width, factors);
                float *p = rgba + (std::size_t(top) + std::size_t(y)) * W * 4;
                for (std::size_t x = 0; x < W; ++x)
                    p[x * 4] *= factors[x], p[x * 4 + 1] *= factors[x], p[x * 4 + 2] *= factors[x];
            }
        }
        const std::lock_guard guard(spareLock);
        spare.push_back(std::move(planes));
    });
}

void applyHighPass(double amount, double radius, bool soft, float *rgba, int width, int height)
{
    if (!rgba || !(amount > 0) || width <= 0 || height <= 0)
        return;
    const double s = std::max(0.5, radiusOf(radius));
    const int c = int(std::ceil(3 * s));
    const std::vector<float> taps = gaussianTaps(s);
    const float a = float(std::min(amount, 100.0) / 100);
    const int band = std::max(c, 252) + 4;
    const std::size_t largest = std::size_t(width) * std::size_t(bandRowsRead(height, band, c + 3));
    Plane gPlane, BPlane, across;
    scaleInBands(rgba, width, height, band, c + 3, 1,
                 [&](const float *copy, int rows, int own, int ownRows, float *factors, int) {
                     const std::size_t W = std::size_t(width), size = W * std::size_t(rows);
                     for (Plane *plane : {&gPlane, &BPlane, &across})
                         plane->reserveUninitialised(largest);
                     float *g = gPlane.data(), *B = BPlane.data();
                     gammaPlane(copy, g, size);
                     convolvePlane(g, across.data(), B, width, rows, taps);
                     for (std::size_t i = std::size_t(own) * W; i < std::size_t(own + ownRows) * W; ++i) {
                         float &factor = factors[i - std::size_t(own) * W];
                         factor = 1;
                         if (!(g[i] > 0.000001f))
                             continue;
                         const float K = std::min(1.0f, g[i]);
                         const float L = std::clamp(g[i] - B[i], -0.5f, 0.5f);
                         float M = 2 * L, N;
                         if (!soft)
                             N = std::min(K, 1 - K);
                         else if (L <= 0)
                             N = 1 - K, M *= K;
                         else
                             N = (K <= 0.25f ? ((16 * K - 12) * K + 4) * K : std::sqrt(K)) - K;
                         const float g2 = g[i] + N * M * a;
                         factor = std::clamp(std::pow(std::max(g2, 0.0f) / g[i], 2.2f), 0.2f, 5.0f);
                     }
                 });
}
