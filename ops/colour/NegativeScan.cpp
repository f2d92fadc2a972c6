#include "ops/colour/NegativeScan.h"

#include "ops/colour/CubeRoot.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::int64_t kSampleBudget = 400000;
constexpr float kBaseFloor = 1e-6f;
constexpr float kTarget = -0.73518217f; // log10(0.184)

float densityOf(float base, float v)
{
    return std::max(0.0f, std::log10(base / std::max(base * 1e-4f, v))) / 0.6f;
}

// The index of the value at `fraction` of the way through an ascending order.
std::size_t rankOf(std::size_t last, double fraction)
{
    return std::min(last, std::size_t(std::floor(double(last) * fraction)));
}

float kthSmallest(std::vector<float> &values, std::size_t k)
{
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

// densityOf(base, v) * 0.6 turned back into light as 10^(density + shift):
// 10^shift x max(1, base / x)^(5/3), x = max(base 1e-4, v). The power goes
// through a cube root, which vectorises where pow and log10 do not.
[[gnu::always_inline]] inline float lightOf(float base, float scale, float v)
{
    const float floor = base * 1e-4f;
    const float x = floor < v ? v : floor; // not a number: the floor
    const float ratio = base / x;
    const float r = ratio > 1 ? ratio : 1.0f;
    const float c = cubeRoot(r);
    return scale * r * (c * c);
}

} // namespace

void invertNegativeScan(std::span<float> rgba, int width, int height, const float *filmBase)
{
    if (width <= 0 || height <= 0)
        return;
    const std::int64_t n = std::int64_t(width) * height;
    if (std::uint64_t(rgba.size()) / 4 < std::uint64_t(n))
        return;

    // Each channel on its own thread: its samples, in which values that are
    // not finite count as 0 so that the selections see an ordered set, then
    // its base and mid density. The median density is the density of the
    // sample at the mirrored rank: density falls as the value rises.
    const std::int64_t step = std::max<std::int64_t>(1, n / kSampleBudget);
    float base[3], scale[3];
    workers::forPieces(3, 3, 3, [&](int first, int last) {
        for (int c = first; c < last; ++c) {
            std::vector<float> values;
            values.reserve(std::size_t((n + step - 1) / step));
            for (std::int64_t i = 0; i < n; i += step) {
                const float v = rgba[std::size_t(i * 4 + c)];
                values.push_back(std::isfinite(v) ? std::max(0.0f, v) : 0.0f);
            }
            const std::size_t top = values.size() - 1;
            if (filmBase)
                base[c] = filmBase[c] >= kBaseFloor && filmBase[c] <= FLT_MAX ? filmBase[c] : kBaseFloor;
            else
                base[c] = std::max(kthSmallest(values, rankOf(top, 0.997)), kBaseFloor);
            const float reference = densityOf(base[c], kthSmallest(values, top - rankOf(top, 0.5)));
            scale[c] = std::pow(10.0f, kTarget - reference);
        }
    });

    const int team = std::max(1, workers::poolSize());
    float *pixels = rgba.data();
    const float b0 = base[0], b1 = base[1], b2 = base[2], s0 = scale[0], s1 = scale[1], s2 = scale[2];
    workers::forPieces(team, team, team, [=](int first, int last) {
        for (int piece = first; piece < last; ++piece) {
            const std::int64_t from = n * piece / team, to = n * (piece + 1) / team;
#pragma omp simd
            for (std::int64_t i = from; i < to; ++i) {
                float *p = pixels + i * 4;
                const float r = lightOf(b0, s0, p[0]), g = lightOf(b1, s1, p[1]), b = lightOf(b2, s2, p[2]);
                const float a = p[3];
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
        }
    });
}
