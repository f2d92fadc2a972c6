#include "engine/render/DenoiseBlend.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace denoiseblend {

void matchBands(std::vector<float> &d, const std::vector<float> &p)
{
    constexpr int kBands = 32;
    const std::size_t count = std::min(d.size(), p.size()) / 4;
    std::array<std::array<double, 3>, kBands> sum{};
    std::array<std::size_t, kBands> n{};
    for (std::size_t i = 0; i < count; ++i) {
        const float *dp = &d[i * 4];
        const float y = std::clamp(luminance(dp), 0.0f, 1.0f);
        const int band = int(std::lround(31.0f * std::sqrt(y)));
        for (int c = 0; c < 3; ++c)
            sum[std::size_t(band)][std::size_t(c)] += double(p[i * 4 + std::size_t(c)]) - double(dp[c]);
        ++n[std::size_t(band)];
    }
    std::array<std::array<float, 3>, kBands> offset{};
    std::array<bool, kBands> known{};
    for (int b = 0; b < kBands; ++b)
        if (n[std::size_t(b)] >= 200) {
            known[std::size_t(b)] = true;
            for (int c = 0; c < 3; ++c)
                offset[std::size_t(b)][std::size_t(c)] =
                    float(sum[std::size_t(b)][std::size_t(c)] / double(n[std::size_t(b)]));
        }
    // A band without enough pixels takes the nearest band above that has them.
    for (int b = kBands - 2; b >= 0; --b)
        if (!known[std::size_t(b)]) {
            offset[std::size_t(b)] = offset[std::size_t(b + 1)];
            known[std::size_t(b)] = known[std::size_t(b + 1)];
        }
    workers::forPieces(int(count), workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i) {
            float *dp = &d[i * 4];
            const float y = luminance(dp);
            const float f = y > 1.0f ? 31.0f : 31.0f * std::sqrt(std::max(y, 0.0f));
            const int lo = std::clamp(int(std::floor(f)), 0, 30);
            const float t = std::clamp(f - float(lo), 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c)
                dp[c] = std::max(0.0f, dp[c] + offset[std::size_t(lo)][std::size_t(c)] * (1 - t) +
                                           offset[std::size_t(lo + 1)][std::size_t(c)] * t);
        }
    });
}

void blend(std::vector<float> &p, const std::vector<float> &d, int level)
{
    constexpr int kBands = 24;
    const std::size_t count = p.size() / 4;
    if (d.size() != p.size())
        return;
    const float s = float(std::clamp(level, 0, 100)) / 100.0f;
    const float c = std::min(2 * s, 1.0f);
    const float e = std::min(s, 0.88f);
    auto bandOf = [](float yd) {
        return std::clamp(int(std::floor(24.0f * std::sqrt(std::max(yd, 0.0f)))), 0, 23);
    };

    std::array<std::vector<float>, kBands> residuals;
    for (std::size_t i = 0; i < count; i += 7) {
        const float yp = luminance(&p[i * 4]), yd = luminance(&d[i * 4]);
        residuals[std::size_t(bandOf(yd))].push_back(std::fabs(yp - yd));
    }
    std::array<float, kBands> sigma{};
    std::array<bool, kBands> enough{};
    float last = 0;
    for (int b = 0; b < kBands; ++b) {
        std::vector<float> &r = residuals[std::size_t(b)];
        if (r.size() >= 64) {
            std::nth_element(r.begin(), r.begin() + std::ptrdiff_t(r.size() / 2), r.end());
            sigma[std::size_t(b)] = last = 1.4826f * r[r.size() / 2];
            enough[std::size_t(b)] = true;
        } else {
            sigma[std::size_t(b)] = last;
        }
    }
    for (int b = kBands - 2; b >= 0; --b)
        if (!enough[std::size_t(b)])
            sigma[std::size_t(b)] = sigma[std::size_t(b + 1)];

    workers::forPieces(int(count), workers::poolSize() * 4, 0, [&](int first, int lastPixel) {
        for (std::size_t i = std::size_t(first); i < std::size_t(lastPixel); ++i) {
            float *pp = &p[i * 4];
            const float *dp = &d[i * 4];
            const float yp = luminance(pp), yd = luminance(dp);
            const float u = 3 * sigma[std::size_t(bandOf(yd))];
            const float diff = yp - yd;
            const float yt = u * u < diff * diff ? yd + diff * (1 - u * u / (diff * diff)) : yd;
            const float ynew = yp + (yt - yp) * e;
            for (int k = 0; k < 3; ++k)
                pp[k] = ynew + (pp[k] - yp) + c * ((dp[k] - yd) - (pp[k] - yp));
        }
    });
}

void suppressImpulses(float *rgba, int width, int height, float factor)
{
    if (width < 3 || height < 3)
        return;
    const std::vector<float> source(rgba, rgba + std::size_t(width) * std::size_t(height) * 4);
    constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    workers::forRows(height - 2, [&](int first, int last) {
        for (int y = first + 1; y < last + 1; ++y)
            for (int x = 1; x < width - 1; ++x) {
                const float *centre = &source[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                std::array<std::pair<float, int>, 8> around;
                float low = INFINITY, high = -INFINITY;
                for (int k = 0; k < 8; ++k) {
                    const float *q =
                        &source[(std::size_t(y + kDy[k]) * std::size_t(width) + std::size_t(x + kDx[k])) * 4];
                    const float yq = luminance(q);
                    around[std::size_t(k)] = {yq, k};
                    low = std::min(low, yq);
                    high = std::max(high, yq);
                }
                const float yc = luminance(centre);
                if (!(low * factor > yc || yc > high / factor + 0.0001f))
                    continue;
                // The fifth smallest of the eight; equal values keep their order.
                std::stable_sort(around.begin(), around.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                const int k = around[4].second;
                const float *q =
                    &source[(std::size_t(y + kDy[k]) * std::size_t(width) + std::size_t(x + kDx[k])) * 4];
                float *out = rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                std::copy_n(q, 3, out);
            }
    });
}

void shrinkToLongSide(std::vector<float> &rgba, int &width, int &height, int longSide)
{
    const int m = std::max(width, height);
    if (longSide <= 0 || longSide >= m)
        return;
    const int nw = std::max(1, int(std::floor(double(width) * longSide / m)));
    const int nh = std::max(1, int(std::floor(double(longSide) / m * height)));
    std::vector<float> out(std::size_t(nw) * std::size_t(nh) * 4);
    auto span = [](int i, int n, int size, int &from, int &to) {
        from = int(std::floor(double(i) * size / n));
        to = std::max(int(std::floor(double(i + 1) * size / n)), from + 1);
        to = std::min(to, size);
    };
    workers::forRows(nh, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            int y0, y1;
            span(y, nh, height, y0, y1);
            for (int x = 0; x < nw; ++x) {
                int x0, x1;
                span(x, nw, width, x0, x1);
                double sum[4] = {};
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += rgba[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 4 +
                                           std::size_t(c)];
                const double area = double(y1 - y0) * double(x1 - x0);
                for (int c = 0; c < 4; ++c)
                    out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * 4 + std::size_t(c)] =
                        float(sum[c] / area);
            }
        }
    });
    rgba = std::move(out);
    width = nw;
    height = nh;
}

} // namespace denoiseblend
