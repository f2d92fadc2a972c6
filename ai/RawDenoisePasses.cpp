#include "ai/RawDenoisePasses.h"

#include "ai/RawDenoiseLoops.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace rawdenoise {

namespace {

// The measurement of output pixel (x, y) and its colour.
struct Photosites {
    const std::vector<float> &planes;
    int W2;
    size_t plane;
    float at(int x, int y) const
    {
        return planes[size_t((x & 1) + 2 * (y & 1)) * plane + size_t(y >> 1) * size_t(W2) + size_t(x >> 1)];
    }
};

int colourOf(int x, int y)
{
    return (x & 1) + (y & 1);
}

void refreshLuma(const std::vector<float> &rgb, std::vector<float> &L, int W, int H)
{
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i)
            L[i] = luma(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
    });
}

// The fifth smallest of nine values, by a fixed exchange network.
float medianOfNine(float *p)
{
    auto order = [p](int a, int b) {
        const float lo = std::min(p[a], p[b]), hi = std::max(p[a], p[b]);
        p[a] = lo;
        p[b] = hi;
    };
    order(1, 2), order(4, 5), order(7, 8), order(0, 1), order(3, 4), order(6, 7);
    order(1, 2), order(4, 5), order(7, 8), order(0, 3), order(5, 8), order(4, 7);
    order(3, 6), order(1, 4), order(2, 5), order(4, 7), order(4, 2), order(6, 4);
    order(4, 2);
    return p[4];
}

float nearestInteger(float v)
{
    return std::round(v); // halves away from zero
}

} // namespace

int noiseBin(float v)
{
    const float t = std::trunc(24.0f * std::sqrt(std::max(0.0f, v)));
    if (!(t >= 1.0f)) // NaN goes to the darkest bin too
        return 0;
    return t > 23.0f ? 23 : int(t);
}

float lumaSigma(const NoiseTable &table, int bin)
{
    const float r = table.sigma[0][size_t(bin)], g = table.sigma[1][size_t(bin)],
                b = table.sigma[2][size_t(bin)];
    return 0.25f * std::sqrt(r * r + 2 * g * g + b * b);
}

int biasRadius(int W, int H)
{
    const int r = int(nearestInteger(float(std::max(W, H)) * 40.0f / 6000.0f));
    return r < 17 ? 16 : r;
}

int colorRadius(int W, int H, float color)
{
    const int r = int(nearestInteger(float(std::max(W, H)) * (14.0f * color + 2.0f) / 6000.0f));
    return r < 3 ? 2 : r;
}

NoiseTable measureNoise(const std::vector<float> &rgb, const std::vector<float> &planes, int W, int H)
{
    const Photosites sites{planes, W / 2, size_t(W / 2) * size_t(H / 2)};
    std::array<std::array<std::vector<float>, 24>, 3> samples;
    for (int y = 0; y < H; y += 3)
        for (int x = (y / 3) % 5; x < W; x += 5) {
            const float m = sites.at(x, y);
            if (m >= 0.98f)
                continue;
            const int c = colourOf(x, y);
            const float e = rgb[(size_t(y) * W + x) * 3 + size_t(c)];
            const float d = std::abs(m - e);
            samples[size_t(c)][size_t(noiseBin(e))].push_back(std::isfinite(d) ? d : 0.0f);
        }
    NoiseTable table;
    for (size_t c = 0; c < 3; ++c) {
        float v = 0;
        for (size_t b = 0; b < 24; ++b) {
            std::vector<float> &list = samples[c][b];
            if (list.size() >= 64) {
                const auto middle = list.begin() + std::ptrdiff_t(list.size() / 2);
                std::nth_element(list.begin(), middle, list.end());
                v = *middle * 1.4826f;
            }
            table.sigma[c][b] = v;
        }
        for (int b = 22; b >= 0; --b)
            if (samples[c][size_t(b)].size() < 64)
                table.sigma[c][size_t(b)] = table.sigma[c][size_t(b) + 1];
    }
    return table;
}

void shrinkLuminance(std::vector<float> &rgb, std::vector<float> &L, int W, int H, const NoiseTable &table,
                     float overdrive, float shadows)
{
    struct Level {
        int step;
        float weight, noise;
    };
    static constexpr Level levels[4] = {
        {1, 1.0f, 0.8908f}, {2, 1.15f, 0.2007f}, {4, 1.3f, 0.0856f}, {8, 1.3f, 0.0413f}};
    std::vector<float> current = L, acc(L.size(), 0.0f), smooth;
    for (const Level &level : levels) {
        b3Smooth(current, smooth, W, H, level.step);
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i) {
                const float sm = smooth[i], d = current[i] - sm;
                float f = 0;
                if (d * d > 1e-20f) {
                    const float w = 1 - std::clamp(4 * (std::sqrt(std::max(0.0f, sm)) - 0.08f), 0.0f, 1.0f);
                    const float T = (overdrive * 2.2f + shadows * 1.6f * w) * level.weight * level.noise *
                                    lumaSigma(table, noiseBin(sm));
                    f = std::max(0.0f, 1 - T * T / (d * d));
                }
                acc[i] += d * f;
            }
        });
        current.swap(smooth);
    }
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i)
            acc[i] += current[i];
    });
    applyLuminance(rgb, L, acc, W, H);
}

void correctBias(std::vector<float> &rgb, std::vector<float> &L, const std::vector<float> &planes, int W,
                 int H, const NoiseTable &table)
{
    const Photosites sites{planes, W / 2, size_t(W / 2) * size_t(H / 2)};
    const int radius = biasRadius(W, H);
    const size_t count = size_t(W) * size_t(H);
    for (int c = 0; c < 3; ++c) {
        std::vector<float> num(count, 0.0f), den(count, 0.0f);
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                for (int x = 0; x < W; ++x) {
                    if (colourOf(x, y) != c)
                        continue;
                    const size_t i = size_t(y) * W + x;
                    const float m = sites.at(x, y), e = rgb[i * 3 + size_t(c)];
                    if (m >= 0.98f || !(e > 1e-5f))
                        continue;
                    const float sigma = table.sigma[size_t(c)][size_t(noiseBin(e))];
                    if (!(sigma > 0))
                        continue;
                    const float w = e * e / (sigma * sigma);
                    num[i] = (m - e) * w / e;
                    den[i] = w;
                }
        });
        boxFilter(num, W, H, radius);
        boxFilter(den, W, H, radius);
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i)
                if (den[i] > 0)
                    rgb[i * 3 + size_t(c)] *= std::clamp(1 + num[i] / den[i], 0.5f, 1.5f);
        });
    }
    refreshLuma(rgb, L, W, H);
}

void restoreDetail(std::vector<float> &rgb, std::vector<float> &L, const std::vector<float> &planes, int W,
                   int H, const NoiseTable &table, float strength, float detail, float grain)
{
    const Photosites sites{planes, W / 2, size_t(W / 2) * size_t(H / 2)};
    const float kappa = detail <= 0.5f ? 6 - 6 * detail : 3 - 2.4f * (detail - 0.5f);
    const float on = detail > 0 ? 1.0f : 0.0f;
    const float letBack = 1 - std::min(strength / 0.4f, 1.0f) * (1 - 0.5f * grain);
    const size_t count = size_t(W) * size_t(H);
    std::vector<float> rel(count, 0.0f), wt(count, 0.0f);
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                const int c = colourOf(x, y);
                const float m = sites.at(x, y), e = rgb[i * 3 + size_t(c)];
                if (m >= 0.98f || !(e > 1e-5f))
                    continue;
                const float sigma = table.sigma[size_t(c)][size_t(noiseBin(e))];
                if (!(sigma > 0))
                    continue;
                rel[i] = (m - e) / e;
                const float q = sigma / e;
                wt[i] = 1 / (q * q);
            }
    });
    std::vector<float> mean(count, 0.0f), shr(count, 0.0f);
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < W; ++x) {
                double t = 0, s = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const size_t row = size_t(std::clamp(y + dy, 0, H - 1)) * W;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const size_t j = row + size_t(std::clamp(x + dx, 0, W - 1));
                        t += wt[j];
                        s += double(wt[j]) * rel[j];
                    }
                }
                if (!(t > 0))
                    continue;
                const size_t i = size_t(y) * W + x;
                const float mu = float(s / t);
                const float G = kappa / float(std::sqrt(t));
                mean[i] = mu;
                shr[i] = G * G < mu * mu ? mu * (1 - G * G / (mu * mu)) : 0.0f;
            }
    });
    std::vector<float> newY(count);
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        float nine[9];
        for (int y = first; y < last; ++y)
            for (int x = 0; x < W; ++x) {
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const size_t row = size_t(std::clamp(y + dy, 0, H - 1)) * W;
                    for (int dx = -1; dx <= 1; ++dx)
                        nine[n++] = shr[row + size_t(std::clamp(x + dx, 0, W - 1))];
                }
                const float med = medianOfNine(nine);
                const size_t i = size_t(y) * W + x;
                const float r = wt[i] > 0 ? rel[i] : mean[i];
                const float gain = (r - med) * letBack + on * med + 1;
                newY[i] = std::clamp(gain, 0.5f, 2.0f) * L[i];
            }
    });
    rel = {};
    wt = {};
    mean = {};
    shr = {};
    applyLuminance(rgb, L, newY, W, H);
}

void smoothColor(std::vector<float> &rgb, const std::vector<float> &L, int W, int H, float color)
{
    const int radius = colorRadius(W, H, color);
    const size_t count = size_t(W) * size_t(H);
    std::vector<float> g(count), g2(count);
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i) {
            g[i] = std::sqrt(std::max(0.0f, L[i]));
            g2[i] = g[i] * g[i];
        }
    });
    std::vector<float> mg = g;
    boxFilter(mg, W, H, radius);
    boxFilter(g2, W, H, radius);
    std::vector<float> &vg = g2; // the guide's variance, in place of its boxed square
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i)
            vg[i] = std::max(0.0f, g2[i] - mg[i] * mg[i]);
    });
    std::vector<std::vector<float>> q(3);
    std::vector<float> p(count), gp(count);
    for (int c = 0; c < 3; ++c) {
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i) {
                p[i] = rgb[i * 3 + size_t(c)] / std::max(1e-4f, L[i]);
                gp[i] = g[i] * p[i];
            }
        });
        boxFilter(p, W, H, radius); // mp
        boxFilter(gp, W, H, radius);
        std::vector<float> &a = gp, &b = p;
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i) {
                const float ai = (gp[i] - mg[i] * p[i]) / (vg[i] + 0.0004f);
                b[i] = p[i] - ai * mg[i];
                a[i] = ai;
            }
        });
        boxFilter(a, W, H, radius);
        boxFilter(b, W, H, radius);
        q[size_t(c)].resize(count);
        workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
            for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i)
                q[size_t(c)][i] = a[i] * g[i] + b[i];
        });
    }
    const float mix = std::min(1.0f, color + 0.5f);
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * W; i < size_t(last) * W; ++i) {
            if (!(L[i] > 1e-4f))
                continue;
            float t[3];
            for (size_t c = 0; c < 3; ++c)
                t[c] = std::max(0.0f, q[c][i] * L[i]);
            const float k = L[i] / std::max(1e-6f, luma(t[0], t[1], t[2]));
            for (size_t c = 0; c < 3; ++c) {
                float &v = rgb[i * 3 + c];
                v += (t[c] * k - v) * mix;
            }
        }
    });
}

void sharpen(std::vector<float> &rgb, std::vector<float> &L, int W, int H, const NoiseTable &table,
             float sharpness)
{
    refreshLuma(rgb, L, W, H);
    std::vector<float> blurred = L;
    for (int pass = 0; pass < 3; ++pass)
        boxFilter(blurred, W, H, 1);
    std::vector<float> newY(L.size());
    workers::forBands(H, workers::poolSizeUpTo(32), 0, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                const float v = L[i], d = v - blurred[i];
                const float sigma = lumaSigma(table, noiseBin(v));
                const float w =
                    std::clamp((std::abs(d) - 0.6f * sigma) / std::max(1e-6f, 1.4f * sigma), 0.0f, 1.0f);
                const float o = v + sharpness * 1.6f * w * d;
                float hi = v, lo = v;
                for (int dy = -1; dy <= 1; ++dy) {
                    const size_t row = size_t(std::clamp(y + dy, 0, H - 1)) * W;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const float n = L[row + size_t(std::clamp(x + dx, 0, W - 1))];
                        hi = std::max(hi, n);
                        lo = std::min(lo, n);
                    }
                }
                const float G = 0.08f * (hi - lo);
                newY[i] = o > hi + G ? hi + G : (o < lo - G ? lo - G : o);
            }
    });
    applyLuminance(rgb, L, newY, W, H);
}

} // namespace rawdenoise
