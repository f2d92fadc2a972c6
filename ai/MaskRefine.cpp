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

// The window mean of value(i) over a width x height grid. Column sums over
// the window's rows slide down the picture; each row's window sums are then
// differences of a prefix over those column sums. Double precision
// throughout and one row of state: the cost does not depend on the radius,
// and products are formed on the fly instead of as planes of their own.
template <class Value> std::vector<float> boxMean(int width, int height, int radius, const Value &value)
{
    std::vector<double> columns(size_t(width), 0.0), prefix(size_t(width) + 1, 0.0);
    std::vector<float> out(size_t(width) * height);
    const auto addRow = [&](int y, double sign) {
        const size_t base = size_t(y) * width;
        for (int x = 0; x < width; ++x)
            columns[size_t(x)] += sign * value(base + size_t(x));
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
        for (int x = 0; x < width; ++x)
            prefix[size_t(x) + 1] = prefix[size_t(x)] + columns[size_t(x)];
        for (int x = 0; x < width; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(width, x + radius + 1);
            out[size_t(y) * width + x] =
                float((prefix[size_t(x1)] - prefix[size_t(x0)]) / (double(x1 - x0) * (y1 - y0)));
        }
    }
    return out;
}

} // namespace

std::vector<float> windowMean(const std::vector<float> &plane, int width, int height, int radius)
{
    return boxMean(width, height, radius, [&](size_t i) { return plane[i]; });
}

RgbPlanes resizePlanes(const Image &picture, int width, int height)
{
    return {resample(picture.values, picture.width, picture.height, 3, 0, width, height),
            resample(picture.values, picture.width, picture.height, 3, 1, width, height),
            resample(picture.values, picture.width, picture.height, 3, 2, width, height)};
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
    const auto M = [&](const std::vector<float> &plane) { return windowMean(plane, width, height, r); };
    const std::vector<float> *I[3] = {&planes.r, &planes.g, &planes.b};
    std::vector<float> mu[3], cov[3];
    const std::vector<float> mp = M(p);
    for (int c = 0; c < 3; ++c) {
        const std::vector<float> &guide = *I[c];
        mu[c] = M(guide);
        cov[c] = boxMean(width, height, r, [&](size_t i) { return guide[i] * p[i]; });
    }
    static constexpr int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
    std::vector<float> sigma[6];
    for (int k = 0; k < 6; ++k) {
        const std::vector<float> &u = *I[pairs[k][0]], &v = *I[pairs[k][1]];
        sigma[k] = boxMean(width, height, r, [&](size_t i) { return u[i] * v[i]; });
    }
    const size_t n = p.size();
    std::vector<float> a[3] = {std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    std::vector<float> b(n);
    for (size_t i = 0; i < n; ++i) {
        double c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = double(cov[k][i]) - double(mu[k][i]) * mp[i];
        double s[6];
        for (int k = 0; k < 6; ++k)
            s[k] = double(sigma[k][i]) - double(mu[pairs[k][0]][i]) * mu[pairs[k][1]][i];
        const double rr = s[0] + 0.001, rg = s[1], rb = s[2], gg = s[3] + 0.001, gb = s[4], bb = s[5] + 0.001;
        // Inverse by cofactors of the symmetric matrix.
        const double c00 = gg * bb - gb * gb, c01 = rb * gb - rg * bb, c02 = rg * gb - rb * gg;
        const double c11 = rr * bb - rb * rb, c12 = rb * rg - rr * gb, c22 = rr * gg - rg * rg;
        const double det = rr * c00 + rg * c01 + rb * c02;
        if (std::abs(det) < 1e-18) {
            a[0][i] = a[1][i] = a[2][i] = 0;
            b[i] = mp[i];
            continue;
        }
        const double ar = (c00 * c[0] + c01 * c[1] + c02 * c[2]) / det;
        const double ag = (c01 * c[0] + c11 * c[1] + c12 * c[2]) / det;
        const double ab = (c02 * c[0] + c12 * c[1] + c22 * c[2]) / det;
        a[0][i] = float(ar);
        a[1][i] = float(ag);
        a[2][i] = float(ab);
        b[i] = float(mp[i] - (ar * mu[0][i] + ag * mu[1][i] + ab * mu[2][i]));
    }
    const std::vector<float> A[3] = {M(a[0]), M(a[1]), M(a[2])};
    const std::vector<float> B = M(b);
    Image out{width, height, std::vector<float>(n)};
    for (size_t i = 0; i < n; ++i)
        out.values[i] = std::clamp(
            A[0][i] * planes.r[i] + A[1][i] * planes.g[i] + A[2][i] * planes.b[i] + B[i], 0.0f, 1.0f);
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
