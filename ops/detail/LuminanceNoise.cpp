#include "ops/detail/LuminanceNoise.h"

#include "ops/detail/Luminance.h"
#include "ops/detail/Noise.h"
#include "ops/detail/PlaneFilters.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kLevels = 5;
constexpr float kNoiseFactor[kLevels] = {0.8908f, 0.2007f, 0.0856f, 0.0413f, 0.0205f};
constexpr float kWeight[kLevels] = {1.0f, 1.0f, 0.9f, 0.75f, 0.6f};
constexpr float kTaps[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

// Reflection without repeating the edge: -1 reads 1, n reads n - 2.
int reflect(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

// The row pass of one smoothing with the B3 kernel at offsets of `step`, on
// one row: `in` into `o`.
void smoothRow(const float *in, float *o, int width, int step)
{
    const int reach = 2 * step;
    const int inFirst = std::min(reach, width), inLast = std::max(inFirst, width - reach);
    const auto reflected = [&](int x) {
        float sum = 0.0f;
        for (int t = 0; t < 5; ++t)
            sum += kTaps[t] * in[reflect(x + (t - 2) * step, width)];
        o[x] = sum;
    };
    for (int x = 0; x < inFirst; ++x)
        reflected(x);
    for (int x = inLast; x < width; ++x)
        reflected(x);
        // Inside, the five taps in order from the most negative offset.
#pragma omp simd
    for (int x = inFirst; x < inLast; ++x)
        o[x] = (((0.0f + kTaps[0] * in[x - reach]) + kTaps[1] * in[x - step]) + kTaps[2] * in[x]) +
               kTaps[3] * in[x + step] + kTaps[4] * in[x + reach];
}

// The row passes of the rows a worker's column passes read, each made once
// while it is needed: the 4 step + 1 rows round the current one, which lie in
// as many different slots (reflected rows near the ends included).
class SmoothedRows {
public:
    SmoothedRows(const float *plane, int width, int step)
        : m_plane(plane), m_width(width), m_step(step), m_slots(4 * step + 1),
          m_rows(unsetPlane(size_t(m_slots) * size_t(width))), m_tags(size_t(m_slots), -1)
    {
    }
    const float *row(int y)
    {
        const size_t slot = size_t(y % m_slots);
        float *out = m_rows.data() + slot * size_t(m_width);
        if (m_tags[slot] != y) {
            smoothRow(m_plane + size_t(y) * size_t(m_width), out, m_width, m_step);
            m_tags[slot] = y;
        }
        return out;
    }

private:
    const float *m_plane;
    int m_width, m_step, m_slots;
    unset::Buffer<float> m_rows;
    std::vector<int> m_tags;
};

// The shrinking of one level: the threshold's factor and the noise model.
struct Level {
    float factor, weighted;
    double slope, offset;
};

// The square roots below take values of at least 1e-12 and set no errno (the
// file is built without it), so the loop vectorises.

// Choices made on bits, which spare the loop below its branches.
inline double either(bool first, double a, double b)
{
    const uint64_t mask = 0u - uint64_t(first);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) | (std::bit_cast<uint64_t>(b) & ~mask));
}

inline float eitherFloat(bool first, float a, float b)
{
    const uint32_t mask = 0u - uint32_t(first);
    return std::bit_cast<float>((std::bit_cast<uint32_t>(a) & mask) | (std::bit_cast<uint32_t>(b) & ~mask));
}

inline float valueOrZero(bool keep, float v)
{
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & (0u - uint32_t(keep)));
}

// What the column pass of a level does with each pixel's shrunk detail.
enum class Stage {
    First,  // starts the sum of details
    Middle, // adds to it
    Last,   // adds to it and rescales the pixel by the rebuilt luminance
};

// The column pass of one smoothing, from the five rows of the row pass, with
// the shrinking of the level's detail d = cur - next: next into `next` and
// the shrunk detail into the sum; at the last level the pixels take the gain
// of the rebuilt luminance instead.
template <Stage S>
[[gnu::always_inline]] inline void shrinkRow(const float *const in[5], const float *cur, float *next,
                                             float *sum, const float *y0, float *pixels, size_t w,
                                             const Level &at)
{
    const float *a = in[0], *b = in[1], *m = in[2], *d = in[3], *e = in[4];
#pragma omp simd
    for (size_t x = 0; x < w; ++x) {
        const float smooth =
            ((((0.0f + kTaps[0] * a[x]) + kTaps[1] * b[x]) + kTaps[2] * m[x]) + kTaps[3] * d[x]) +
            kTaps[4] * e[x];
        const float detail = cur[x] - smooth;
        // The maxima of std::max: the second value where the first is below it.
        const double level = double(smooth);
        const double line = at.slope * either(0.0 < level, level, 0.0) + at.offset;
        const double variance = either(1e-12 < line, line, 1e-12);
        const float t = std::sqrt(float(variance)) * at.factor * at.weighted;
        // Worked out for every detail, and kept where the detail is above 1e-10.
        const float garrote = 1.0f - t * t / (detail * detail);
        const float f = valueOrZero(detail * detail > 1e-20f, valueOrZero(0.0f < garrote, garrote));
        if constexpr (S == Stage::First) {
            sum[x] = 0.0f + detail * f;
            next[x] = smooth;
        } else if constexpr (S == Stage::Middle) {
            sum[x] += detail * f;
            next[x] = smooth;
        } else {
            // The gain of the rebuilt luminance takes the sum's place (no
            // later pass reads it); std::max and std::min on values, the
            // second where the first is below it.
            const float rebuilt = (sum[x] + detail * f) + smooth;
            const float r = eitherFloat(0.0f < rebuilt, rebuilt, 0.0f) / y0[x];
            const float cube = r * r * r;
            sum[x] = eitherFloat(cube < 8.0f, cube, 8.0f);
        }
    }
    if constexpr (S == Stage::Last) {
        // Apart from the loop above, which then vectorises: pixels of Y'0 at
        // most 1e-4 keep their values (a gain of 1).
        for (size_t x = 0; x < w; ++x)
            if (y0[x] > 1e-4f) {
                float *p = pixels + 4 * x;
                for (int c = 0; c < 3; ++c)
                    p[c] *= sum[x];
            }
    }
}

template <Stage S>
void shrinkRows(const float *const in[5], const float *cur, float *next, float *sum, const float *y0,
                float *pixels, size_t w, const Level &at)
{
    shrinkRow<S>(in, cur, next, sum, y0, pixels, w, at);
}

// Eight floats a vector where the processor has them; no fused multiply-add,
// so every value rounds as above.
template <Stage S>
[[gnu::target("avx2")]] void shrinkRowsWide(const float *const in[5], const float *cur, float *next,
                                            float *sum, const float *y0, float *pixels, size_t w,
                                            const Level &at)
{
    shrinkRow<S>(in, cur, next, sum, y0, pixels, w, at);
}

template <Stage S>
void shrinkLevel(const float *cur, float *next, float *acc, const float *y0, float *pixels, int width,
                 int height, int step, const Level &at)
{
    static const bool wide = __builtin_cpu_supports("avx2");
    const size_t w = size_t(width);
    workers::forBands(height, workers::poolSize(), 0, [&](int first, int last) {
        SmoothedRows smoothed(cur, width, step);
        for (int y = first; y < last; ++y) {
            const float *in[5];
            for (int t = 0; t < 5; ++t)
                in[t] = smoothed.row(reflect(y + (t - 2) * step, height));
            const size_t o = size_t(y) * w;
            float *n = next ? next + o : nullptr;
            if (wide)
                shrinkRowsWide<S>(in, cur + o, n, acc + o, y0 + o, pixels + 4 * o, w, at);
            else
                shrinkRows<S>(in, cur + o, n, acc + o, y0 + o, pixels + 4 * o, w, at);
        }
    });
}

} // namespace

void reduceLuminanceNoise(float *pixels, int width, int height, double amount)
{
    if (width < 8 || height < 8 || !(amount > 0.0))
        return;
    const size_t w = size_t(width), count = w * size_t(height);
    // Each level reads its input plane and writes the next level's into the
    // other one (the first reads Y'0 itself); the row passes are made per
    // worker as its rows need them. The last level rescales the pixels
    // straight away.
    unset::Buffer<float> y0 = unsetPlane(count), planeA = unsetPlane(count), planeB = unsetPlane(count),
                         acc = unsetPlane(count);
    workers::forBands(height, workers::poolSize(), 0, [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i)
            y0[i] = std::cbrt(std::max(0.0f, luminanceOf(pixels + i * 4)));
    });
    std::vector<NoiseSample> samples;
    noiseSamples(y0.data(), width, height, samples);
    const Noise model = fitNoise(samples);
    const float k = float(std::min(100.0, amount) * 3.2 / 100.0);

    const float *cur = y0.data();
    float *next = planeA.data(), *spare = planeB.data();
    for (int level = 0; level < kLevels; ++level) {
        const Level at{kNoiseFactor[level], kWeight[level] * k, model.slope, model.offset};
        const int step = 1 << level;
        if (level == 0)
            shrinkLevel<Stage::First>(cur, next, acc.data(), y0.data(), pixels, width, height, step, at);
        else if (level + 1 < kLevels)
            shrinkLevel<Stage::Middle>(cur, next, acc.data(), y0.data(), pixels, width, height, step, at);
        else
            shrinkLevel<Stage::Last>(cur, nullptr, acc.data(), y0.data(), pixels, width, height, step, at);
        cur = next;
        std::swap(next, spare);
    }
}
