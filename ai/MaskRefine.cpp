#include "ai/MaskRefine.h"

#include <algorithm>
#include <cmath>

namespace aitools {

namespace {

struct Sample {
    int i0, i1;
    float f;
};

// Where output index i reads a source of n samples for an output of m.
std::vector<Sample> samples(int m, int n)
{
    std::vector<Sample> out(static_cast<size_t>(m));
    const float scale = float(n) / float(m);
    for (int i = 0; i < m; ++i) {
        const float s = std::clamp((i + 0.5f) * scale - 0.5f, 0.0f, float(n - 1));
        const int i0 = int(s);
        out[size_t(i)] = {i0, std::min(n - 1, i0 + 1), s - float(i0)};
    }
    return out;
}

// Bilinear resampling of channel c of an interleaved source with `channels`.
std::vector<float> resample(const std::vector<float> &source, int sw, int sh, int channels, int c, int width,
                            int height)
{
    const std::vector<Sample> xs = samples(width, sw), ys = samples(height, sh);
    std::vector<float> out(size_t(width) * height);
    const auto at = [&](int y, int x) { return source[(size_t(y) * sw + x) * channels + c]; };
    for (int i = 0; i < height; ++i) {
        const Sample &y = ys[size_t(i)];
        for (int j = 0; j < width; ++j) {
            const Sample &x = xs[size_t(j)];
            out[size_t(i) * width + j] = (1 - y.f) * ((1 - x.f) * at(y.i0, x.i0) + x.f * at(y.i0, x.i1)) +
                                         y.f * ((1 - x.f) * at(y.i1, x.i0) + x.f * at(y.i1, x.i1));
        }
    }
    return out;
}

int radiusFor(int width, int height, float fraction)
{
    return std::max(1, int(std::lround(double(std::max(width, height)) * fraction)));
}

// Window means of N quantities over a width x height grid, row by row.
// fill(y, rows) writes row y of each quantity (rows[q][x]); done(y, means)
// receives the means of row y (means[q][x]). Column sums over the window's
// rows slide down the picture; each row's window sums are then differences
// of a prefix over those column sums. Double precision throughout and one
// row of state per quantity: the cost does not depend on the radius, and
// the quantities share one pass, so their prefix chains run side by side.
template <int N, class Fill, class Done>
void rollingMeans(int width, int height, int radius, const Fill &fill, const Done &done)
{
    const size_t W = size_t(width);
    std::vector<double> columns(W * N, 0.0), prefix((W + 1) * N, 0.0); // quantity fastest
    std::vector<float> values(W * N), means(W * N);
    float *rows[N], *meanRows[N];
    for (int q = 0; q < N; ++q) {
        rows[q] = values.data() + size_t(q) * W;
        meanRows[q] = means.data() + size_t(q) * W;
    }
    const auto addRow = [&](int y, double sign) {
        fill(y, rows);
        for (size_t x = 0; x < W; ++x)
            for (int q = 0; q < N; ++q)
                columns[x * N + q] += sign * rows[q][x];
    };
    for (int y = 0; y < std::min(height, radius + 1); ++y)
        addRow(y, 1.0);
    for (int y = 0; y < height; ++y) {
        if (y > 0) {
            if (y + radius < height)
                addRow(y + radius, 1.0);
            if (y - radius - 1 >= 0)
                addRow(y - radius - 1, -1.0);
        }
        const int y0 = std::max(0, y - radius), y1 = std::min(height, y + radius + 1);
        for (size_t x = 0; x < W; ++x)
            for (int q = 0; q < N; ++q)
                prefix[(x + 1) * N + q] = prefix[x * N + q] + columns[x * N + q];
        for (int x = 0; x < width; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(width, x + radius + 1);
            const double area = double(x1 - x0) * (y1 - y0);
            for (int q = 0; q < N; ++q)
                meanRows[q][x] = float((prefix[size_t(x1) * N + q] - prefix[size_t(x0) * N + q]) / area);
        }
        done(y, meanRows);
    }
}

template <class Value> std::vector<float> boxMean(int width, int height, int radius, const Value &value)
{
    std::vector<float> out(size_t(width) * height);
    rollingMeans<1>(
        width, height, radius,
        [&](int y, float *const *rows) {
            const size_t base = size_t(y) * width;
            for (int x = 0; x < width; ++x)
                rows[0][x] = value(base + size_t(x));
        },
        [&](int y, float *const *means) { std::copy_n(means[0], width, &out[size_t(y) * width]); });
    return out;
}

} // namespace

std::vector<float> windowMean(const std::vector<float> &plane, int width, int height, int radius)
{
    return boxMean(width, height, radius, [&](size_t i) { return plane[i]; });
}

RgbPlanes resizePlanes(const Image &picture, int width, int height)
{
    const int sw = picture.width, sh = picture.height;
    const std::vector<Sample> xs = samples(width, sw), ys = samples(height, sh);
    const size_t n = size_t(width) * height;
    RgbPlanes out{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    float *planes[3] = {out.r.data(), out.g.data(), out.b.data()};
    for (int i = 0; i < height; ++i) {
        const Sample &y = ys[size_t(i)];
        const float *top = &picture.values[size_t(y.i0) * sw * 3],
                    *bottom = &picture.values[size_t(y.i1) * sw * 3];
        for (int j = 0; j < width; ++j) {
            const Sample &x = xs[size_t(j)];
            for (int c = 0; c < 3; ++c) {
                const size_t l = size_t(x.i0) * 3 + c, r = size_t(x.i1) * 3 + c;
                planes[c][size_t(i) * width + j] = (1 - y.f) * ((1 - x.f) * top[l] + x.f * top[r]) +
                                                   y.f * ((1 - x.f) * bottom[l] + x.f * bottom[r]);
            }
        }
    }
    return out;
}

std::vector<float> resizeMask(const Image &mask, int width, int height)
{
    return resample(mask.values, mask.width, mask.height, 1, 0, width, height);
}

Image refineMask(const Image &lowMask, const Image &guide, int width, int height, float radiusFraction)
{
    const RgbPlanes planes = resizePlanes(guide, width, height);
    const std::vector<float> p = resizeMask(lowMask, width, height);
    const int r = radiusFor(width, height, radiusFraction);
    const float *I[3] = {planes.r.data(), planes.g.data(), planes.b.data()};
    static constexpr int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    const size_t n = p.size(), W = size_t(width);
    // The linear coefficients a (per guide channel) and offset b of each
    // window, from the means of p, I, I p and the six products I I.
    std::vector<float> coefficients(4 * n);
    float *a[3] = {coefficients.data(), coefficients.data() + n, coefficients.data() + 2 * n};
    float *b = coefficients.data() + 3 * n;
    rollingMeans<13>(
        width, height, r,
        [&](int y, float *const *rows) {
            const size_t base = size_t(y) * W;
            for (size_t x = 0; x < W; ++x) {
                const size_t i = base + x;
                rows[0][x] = p[i];
                for (int c = 0; c < 3; ++c) {
                    rows[1 + c][x] = I[c][i];
                    rows[4 + c][x] = I[c][i] * p[i];
                }
                for (int k = 0; k < 6; ++k)
                    rows[7 + k][x] = I[pairs[k][0]][i] * I[pairs[k][1]][i];
            }
        },
        [&](int y, float *const *means) {
            const float *mp = means[0], *const *mu = means + 1, *const *cov = means + 4,
                        *const *sigma = means + 7;
            const size_t base = size_t(y) * W;
            for (size_t x = 0; x < W; ++x) {
                const size_t i = base + x;
                double c[3];
                for (int k = 0; k < 3; ++k)
                    c[k] = double(cov[k][x]) - double(mu[k][x]) * mp[x];
                double s[6];
                for (int k = 0; k < 6; ++k)
                    s[k] = double(sigma[k][x]) - double(mu[pairs[k][0]][x]) * mu[pairs[k][1]][x];
                const double rr = s[0] + 0.001, rg = s[1], rb = s[2], gg = s[3] + 0.001, gb = s[4],
                             bb = s[5] + 0.001;
                // Inverse by cofactors of the symmetric matrix.
                const double c00 = gg * bb - gb * gb, c01 = rb * gb - rg * bb, c02 = rg * gb - rb * gg;
                const double c11 = rr * bb - rb * rb, c12 = rb * rg - rr * gb, c22 = rr * gg - rg * rg;
                const double det = rr * c00 + rg * c01 + rb * c02;
                if (std::abs(det) < 1e-18) {
                    a[0][i] = a[1][i] = a[2][i] = 0;
                    b[i] = mp[x];
                    continue;
                }
                const double ar = (c00 * c[0] + c01 * c[1] + c02 * c[2]) / det;
                const double ag = (c01 * c[0] + c11 * c[1] + c12 * c[2]) / det;
                const double ab = (c02 * c[0] + c12 * c[1] + c22 * c[2]) / det;
                a[0][i] = float(ar);
                a[1][i] = float(ag);
                a[2][i] = float(ab);
                b[i] = float(mp[x] - (ar * mu[0][x] + ag * mu[1][x] + ab * mu[2][x]));
            }
        });
    // The output: the window means of the coefficients applied to the guide.
    Image out{width, height, std::vector<float>(n)};
    rollingMeans<4>(
        width, height, r,
        [&](int y, float *const *rows) {
            const size_t base = size_t(y) * W;
            for (int k = 0; k < 4; ++k)
                std::copy_n(coefficients.data() + size_t(k) * n + base, W, rows[k]);
        },
        [&](int y, float *const *means) {
            const size_t base = size_t(y) * W;
            for (size_t x = 0; x < W; ++x)
                out.values[base + x] =
                    std::clamp(means[0][x] * I[0][base + x] + means[1][x] * I[1][base + x] +
                                   means[2][x] * I[2][base + x] + means[3][x],
                               0.0f, 1.0f);
        });
    return out;
}

Image refineObjectMask(const Image &lowMask, const Image &guide, int width, int height, float radiusFraction,
                       float epsilon)
{
    const RgbPlanes planes = resizePlanes(guide, width, height);
    const size_t n = size_t(width) * height;
    std::vector<float> L(n);
    for (size_t i = 0; i < n; ++i)
        L[i] = 0.2126f * planes.r[i] + 0.7152f * planes.g[i] + 0.0722f * planes.b[i];
    const std::vector<float> p = resizeMask(lowMask, width, height);
    const int r = radiusFor(width, height, radiusFraction);
    const auto M = [&](const std::vector<float> &plane) { return windowMean(plane, width, height, r); };
    const std::vector<float> mL = M(L), mp = M(p);
    const std::vector<float> mLp = boxMean(width, height, r, [&](size_t i) { return L[i] * p[i]; });
    const std::vector<float> mLL = boxMean(width, height, r, [&](size_t i) { return L[i] * L[i]; });
    std::vector<float> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
        a[i] = (mLp[i] - mL[i] * mp[i]) / (mLL[i] - mL[i] * mL[i] + epsilon);
        b[i] = mp[i] - a[i] * mL[i];
    }
    const std::vector<float> A = M(a), B = M(b);
    Image out{width, height, std::vector<float>(n)};
    for (size_t i = 0; i < n; ++i)
        out.values[i] = std::clamp(A[i] * L[i] + B[i], 0.0f, 1.0f);
    return out;
}

} // namespace aitools
