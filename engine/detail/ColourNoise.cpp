#include "engine/detail/ColourNoise.h"

#include "engine/detail/Luminance.h"
#include "engine/detail/PlaneFilters.h"
#include "engine/ops/LargeBuffer.h"
#include "engine/ops/RowSplitter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The least regularisation, relative to the window's mean of L squared.
constexpr float kLeastEps = 1e-6f;

// The real cube roots of a row in place, in double precision rounded to
// float, by a loop that vectorises: a guess from the upper half of the
// double's bits (a third of its exponent) and three Halley steps, which agree
// with std::cbrt to the float's precision at a fraction of its cost. Zeros
// and values that are not finite stay as they are; every choice is made on
// bits, which keeps the loop free of branches.
[[gnu::always_inline]] inline void cubeRootsBody(float *v, int n)
{
#pragma omp simd
    for (int x = 0; x < n; ++x) {
        const uint32_t raw = std::bit_cast<uint32_t>(v[x]), magnitude = raw & 0x7FFFFFFFu;
        const double a = double(std::bit_cast<float>(magnitude));
        const int32_t high = int32_t(std::bit_cast<uint64_t>(a) >> 32);
        const int32_t third = int32_t(float(high) * (1.0f / 3.0f)) + 0x2A9F7893;
        const double guess = std::bit_cast<double>(uint64_t(uint32_t(third)) << 32);
        const auto halley = [a](double y) {
            const double y3 = y * y * y;
            return y * ((y3 + 2.0 * a) / (2.0 * y3 + a));
        };
        const float root = float(halley(halley(halley(guess))));
        const uint32_t rootBits = std::bit_cast<uint32_t>(root) | (raw & 0x80000000u);
        const uint32_t keep = 0u - uint32_t(magnitude - 1u >= 0x7F7FFFFFu); // zero, or not finite
        v[x] = std::bit_cast<float>((rootBits & ~keep) | (raw & keep));
    }
}

void cubeRoots(float *v, int n)
{
    cubeRootsBody(v, n);
}

// Four doubles a vector where the processor has them; no fused multiply-add,
// so every root rounds as above.
[[gnu::target("avx2")]] void cubeRootsWide(float *v, int n)
{
    cubeRootsBody(v, n);
}

// Bilinear sample of a half-resolution plane.
struct Bilinear {
    size_t i00, i10, i01, i11;
    float wx, wy;

    float of(const float *p) const
    {
        const float top = p[i00] + (p[i10] - p[i00]) * wx;
        const float bottom = p[i01] + (p[i11] - p[i01]) * wx;
        return top + (bottom - top) * wy;
    }
};

// The guided filter of the colour differences; `finish(pixel, r, g, b)` puts
// the filtered R, G, B into each pixel.
template <typename Finish>
void filterColour(float *pixels, int width, int height, int stride, const Noise &noise, float strength,
                  int radiusFactor, const Finish &finish)
{
    const Noise n = noise.scaled(strength);
    const size_t w = size_t(width), st = size_t(stride);
    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    const size_t halfCount = size_t(w2) * size_t(h2);

    // The guide and the half-resolution planes in one pass over the 2 x 2
    // blocks, each pixel's cube roots taken once.
    // Every plane is written whole before it is read: none is zeroed first.
    unset::Buffer<float> guide = unsetPlane(w * size_t(height));
    unset::Buffer<float> L = unsetPlane(halfCount), ca = unsetPlane(halfCount), cb = unsetPlane(halfCount);
    static const bool wide = __builtin_cpu_supports("avx2");
    parallelRows(h2, [&](int first, int last) {
        // Per row of a block: the cube roots of R, G and B, and the guide.
        std::vector<float> lines[2][4];
        for (auto &row : lines)
            for (std::vector<float> &line : row)
                line.resize(w);
        for (int y2 = first; y2 < last; ++y2) {
            const int rows = std::min(2, height - 2 * y2);
            for (int j = 0; j < rows; ++j) {
                const size_t y = size_t(2 * y2 + j);
                float *channel[3] = {lines[j][0].data(), lines[j][1].data(), lines[j][2].data()};
                const float *in = pixels + y * w * st;
                for (size_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        channel[c][x] = in[x * st + size_t(c)];
                for (float *line : channel)
                    if (wide)
                        cubeRootsWide(line, width);
                    else
                        cubeRoots(line, width);
                float *own = lines[j][3].data(), *g = guide.data() + y * w;
#pragma omp simd
                for (size_t x = 0; x < w; ++x)
                    g[x] = own[x] = luminanceOf(channel[0][x], channel[1][x], channel[2][x]);
            }
            for (int x2 = 0; x2 < w2; ++x2) {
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
                const size_t k = size_t(y2) * size_t(w2) + size_t(x2);
                L[k] = g / float(count);
                ca[k] = a / float(count);
                cb[k] = b / float(count);
            }
        }
    });

    const int64_t wanted = int64_t(colourNoiseRadius(width, height, strength)) * std::max(1, radiusFactor);
    const int r = int(std::min<int64_t>(wanted, std::max(w2, h2)));
    // Per-pixel stages over rows of the half-resolution planes.
    const auto eachHalf = [&](auto &&body) {
        parallelRows(h2, [&](int first, int last) {
            for (size_t k = size_t(first) * size_t(w2); k < size_t(last) * size_t(w2); ++k)
                body(k);
        });
    };
    // Eight half-resolution planes in all: each box mean goes into a plane
    // whose old values are no longer needed.
    unset::Buffer<float> rows = unsetPlane(halfCount);
    const auto box = [&](unset::Buffer<float> &from, unset::Buffer<float> &to) {
        boxMeanInto(from.data(), to.data(), rows.data(), w2, h2, r);
    };
    unset::Buffer<float> mL = unsetPlane(halfCount), denominator = unsetPlane(halfCount);
    box(L, mL);
    eachHalf([&](size_t k) { denominator[k] = L[k] * L[k]; });
    box(denominator, denominator); // the mean of L squared
    eachHalf([&](size_t k) {
        const float varL = std::max(0.0f, denominator[k] - mL[k] * mL[k]);
        const float m = std::max(0.0f, mL[k]);
        const float level0 = std::max(1e-5f, m * m * m);
        const float eps = float(n.variance(double(level0)) / std::pow(double(level0), 4.0 / 3.0));
        // Where the picture has no noise, eps alone is tiny, and the guide's
        // variance over a flat window is nothing but rounding: their sum
        // would divide rounding by rounding. The floor sits far below any
        // real noise's eps.
        denominator[k] = varL + std::max(eps, kLeastEps * denominator[k]);
    });

    // Per colour difference P: its box mean, then the box mean of L x P in
    // P's plane; then a and b in those two planes, and their box means.
    unset::Buffer<float> *planes[2] = {&ca, &cb};
    unset::Buffer<float> means[2];
    for (int d = 0; d < 2; ++d) {
        unset::Buffer<float> &P = *planes[d];
        unset::Buffer<float> &mP = means[d];
        mP = unsetPlane(halfCount);
        box(P, mP);
        eachHalf([&](size_t k) { P[k] = L[k] * P[k]; });
        box(P, P);
        eachHalf([&](size_t k) {
            const float a = (P[k] - mL[k] * mP[k]) / denominator[k];
            P[k] = a;
            mP[k] = mP[k] - a * mL[k];
        });
        box(P, P);
        box(mP, mP);
    }
    const float *aR = ca.data(), *bR = means[0].data(), *aB = cb.data(), *bB = means[1].data();

    parallelRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float fy = std::clamp((float(y) - 0.5f) * 0.5f, 0.0f, float(h2 - 1));
            const int y0 = int(fy), y1 = std::min(h2 - 1, y0 + 1);
            for (int x = 0; x < width; ++x) {
                const float fx = std::clamp((float(x) - 0.5f) * 0.5f, 0.0f, float(w2 - 1));
                const int x0 = int(fx), x1 = std::min(w2 - 1, x0 + 1);
                const Bilinear at{size_t(y0) * size_t(w2) + size_t(x0),
                                  size_t(y0) * size_t(w2) + size_t(x1),
                                  size_t(y1) * size_t(w2) + size_t(x0),
                                  size_t(y1) * size_t(w2) + size_t(x1),
                                  fx - float(x0),
                                  fy - float(y0)};
                const size_t k = size_t(y) * w + size_t(x);
                const float g = guide[k];
                const float r3 = g + (at.of(aR) * g + at.of(bR));
                const float b3 = g + (at.of(aB) * g + at.of(bB));
                const float g3 = (g - 0.2627f * r3 - 0.0593f * b3) / 0.678f;
                finish(pixels + k * st, r3 * r3 * r3, g3 * g3 * g3, b3 * b3 * b3);
            }
        }
    });
}

} // namespace

void reduceColourNoise(float *pixels, int width, int height, int stride, const Noise &noise, float strength,
                       int radiusFactor)
{
    // A strength that is not a number asks for nothing that can be done.
    if (width <= 0 || height <= 0 || std::isnan(strength))
        return;
    filterColour(pixels, width, height, stride, noise, strength, radiusFactor,
                 [](float *p, float r, float g, float b) {
                     p[0] = r;
                     p[1] = g;
                     p[2] = b;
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
    filterColour(
        pixels, width, height, stride, filterNoise, strength, 4, [&](float *p, float r, float g, float b) {
            const float y = std::max(1e-6f, luminanceOf(p));
            const double variance = std::max(1e-12, weightNoise.slope * double(y) + weightNoise.offset);
            const float rel = std::sqrt(float(variance)) / y;
            const float t = std::clamp((rel - 0.02f) / 0.08f, 0.0f, 1.0f);
            const float weight = t * t * (3.0f - 2.0f * t);
            const float filtered[3] = {r, g, b};
            for (int c = 0; c < 3; ++c)
                p[c] += weight * (filtered[c] - p[c]);
        });
}
