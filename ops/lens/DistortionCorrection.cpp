// Undoing a distortion: every corrected pixel samples the uncorrected picture
// where the model maps it.

#include "ops/lens/Distortion.h"

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lens {

namespace {

inline void catmullRom(float t, float w[4])
{
    const float t2 = t * t, t3 = t2 * t;
    w[0] = -0.5f * t3 + t2 - 0.5f * t;
    w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
    w[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
    w[3] = 0.5f * t3 - 0.5f * t2;
}

// A coordinate that can be turned into an index: beyond two pixels past the
// border every tap repeats the edge pixel anyway, and a NaN (only absurd
// coefficients make one) samples the first pixel.
float indexable(float v, int size)
{
    return std::isnan(v) ? 0.0f : std::clamp(v, -2.0f, float(size) + 1.0f);
}

// floor() of an indexable coordinate, without a library call.
inline int floorIndex(float v)
{
    const int i = int(v);
    return float(i) > v ? i - 1 : i;
}

// Four floats of a pixel (the fourth is the next pixel's red in a
// three-channel picture, or alpha, and is dropped). Lane by lane the sums run
// in the same order as sampleBicubic's, so both give the same bits.
using Lanes = float __attribute__((vector_size(16)));

Lanes load(const float *p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The picture, with what the sampler needs to know about its layout.
struct SampledPicture {
    const float *pixels;
    int width, height, channels;
    size_t rowFloats;

    // Catmull-Rom at (x, y), like sampleBicubic, all channels at once; only
    // points whose 4 x 4 taps lie inside (and can be read four floats at a
    // time) skip the clamping.
    Lanes sample(float x, float y) const
    {
        x = indexable(x, width);
        y = indexable(y, height);
        const int ix = floorIndex(x), iy = floorIndex(y);
        const int lastColumn = channels == 3 ? width - 2 : width - 1;
        if (ix < 1 || iy < 1 || ix + 2 > lastColumn || iy + 2 > height - 1) {
            const Rgb v = sampleBicubic(pixels, width, height, x, y, channels);
            return Lanes{v.r, v.g, v.b, 0.0f};
        }
        float wx[4], wy[4];
        catmullRom(x - float(ix), wx);
        catmullRom(y - float(iy), wy);
        const float *p = pixels + size_t(iy - 1) * rowFloats + size_t(ix - 1) * size_t(channels);
        Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int j = 0; j < 4; ++j, p += rowFloats) {
            Lanes across = {0.0f, 0.0f, 0.0f, 0.0f};
            across += wx[0] * load(p);
            across += wx[1] * load(p + channels);
            across += wx[2] * load(p + 2 * channels);
            across += wx[3] * load(p + 3 * channels);
            sum += wy[j] * across;
        }
        return sum;
    }
};

// The radial models' factor g(u), one function per model so that the row loop
// carries no test of the model (the formulas are those of Distortion::factor).
template <int Model> float factorOf(const Distortion &d, float u)
{
    if constexpr (Model == 1) {
        return (1.0f + d.k2 * u * u + d.k3 * u * u * u + d.k4 * u * u * u * u) / (1.0f + d.k1);
    } else if constexpr (Model == 2) {
        return 1.0f - d.k1 + d.k1 * u * u;
    } else if constexpr (Model == 3) {
        return 1.0f + d.k1 * u * u + d.k2 * u * u * u * u;
    } else if constexpr (Model == 4) {
        return d.k1 * u * u * u + d.k2 * u * u + d.k3 * u + 1.0f - d.k1 - d.k2 - d.k3;
    } else {
        return 1.0f;
    }
}

// Model 5's table lookup, inlined per pixel.
template <> float factorOf<5>(const Distortion &d, float u)
{
    const std::vector<float> &samples = d.samples;
    if (samples.empty())
        return 1.0f;
    const float t = u / d.sampleStep;
    if (!(t >= 0.0f))
        return samples.front();
    if (!(t < float(samples.size())))
        return samples.back();
    const auto i = size_t(t);
    if (i + 1 < samples.size())
        return samples[i] + (t - float(i)) * (samples[i + 1] - samples[i]);
    return samples.back();
}

void store(float *out, Lanes v, int channels, const float *sourcePixel)
{
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    if (channels == 4)
        out[3] = sourcePixel[3];
}

template <int Model>
void correctRadialRows(const SampledPicture &from, float *to, const Distortion &d, int first, int last)
{
    const int width = from.width, channels = from.channels;
    const float cx = float(width - 1) / 2.0f, cy = float(from.height - 1) / 2.0f;
    const float reach = d.radius * d.scale;
    for (int y = first; y < last; ++y) {
        const size_t row = size_t(y) * from.rowFloats;
        const float dy = float(y) - cy;
        for (int x = 0; x < width; ++x) {
            const float dx = float(x) - cx;
            const float u = std::sqrt(dx * dx + dy * dy) / reach;
            const float g = factorOf<Model>(d, u);
            const Lanes v = from.sample(cx + dx * g / d.scale, cy + dy * g / d.scale);
            const size_t at = row + size_t(x) * size_t(channels);
            store(to + at, v, channels, from.pixels + at);
        }
    }
}

bool samePlane(const WarpPlane &a, const WarpPlane &b)
{
    return a.kr0 == b.kr0 && a.kr1 == b.kr1 && a.kr2 == b.kr2 && a.kr3 == b.kr3 && a.kt0 == b.kt0 &&
           a.kt1 == b.kt1;
}

void correctWarpRows(const SampledPicture &from, float *to, const Distortion &d, int first, int last)
{
    const size_t planes = d.planes.size();
    // Each channel's plane: red 0, green 1, blue min(N - 1, 2); one plane serves all three.
    const WarpPlane &red = d.planes[0];
    const WarpPlane &green = planes > 1 ? d.planes[1] : red;
    const WarpPlane &blue = planes > 1 ? d.planes[std::min<size_t>(planes - 1, 2)] : red;
    // Planes with equal coefficients map to the same point: one sample serves them.
    const bool greenOwn = !samePlane(green, red);
    const bool blueOwn = !samePlane(blue, green);
    const double m = d.radius;
    const auto point = [&](const WarpPlane &k, double dx, double dy, double r2) {
        const double f = k.kr0 + r2 * (k.kr1 + r2 * (k.kr2 + r2 * k.kr3));
        return std::pair{
            float(d.centreX + m * (f * dx + 2.0 * k.kt0 * dx * dy + k.kt1 * (r2 + 2.0 * dx * dx))),
            float(d.centreY + m * (f * dy + 2.0 * k.kt1 * dx * dy + k.kt0 * (r2 + 2.0 * dy * dy)))};
    };
    const auto sampleAt = [&](const WarpPlane &k, double dx, double dy, double r2) {
        const auto [sx, sy] = point(k, dx, dy, r2);
        return from.sample(sx, sy);
    };
    for (int y = first; y < last; ++y) {
        const size_t row = size_t(y) * from.rowFloats;
        const double dy = (y - d.centreY) / m;
        for (int x = 0; x < from.width; ++x) {
            const double dx = (x - d.centreX) / m, r2 = dx * dx + dy * dy;
            Lanes v = sampleAt(red, dx, dy, r2);
            Lanes g = v;
            if (greenOwn) {
                g = sampleAt(green, dx, dy, r2);
                v[1] = g[1];
            }
            v[2] = blueOwn ? sampleAt(blue, dx, dy, r2)[2] : g[2];
            const size_t at = row + size_t(x) * size_t(from.channels);
            store(to + at, v, from.channels, from.pixels + at);
        }
    }
}

using RowCorrection = void (*)(const SampledPicture &, float *, const Distortion &, int, int);

RowCorrection rowCorrectionOf(int model)
{
    switch (model) {
    case 1:
        return correctRadialRows<1>;
    case 2:
        return correctRadialRows<2>;
    case 3:
        return correctRadialRows<3>;
    case 4:
        return correctRadialRows<4>;
    case 5:
        return correctRadialRows<5>;
    case 6:
        return correctWarpRows;
    default:
        return correctRadialRows<0>;
    }
}

} // namespace

Rgb sampleBicubic(const float *picture, int width, int height, float x, float y, int channels)
{
    x = indexable(x, width);
    y = indexable(y, height);
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    float wx[4], wy[4];
    catmullRom(x - float(ix), wx);
    catmullRom(y - float(iy), wy);
    int cols[4];
    for (int i = 0; i < 4; ++i)
        cols[i] = std::clamp(ix - 1 + i, 0, width - 1);
    Rgb sum{0.0f, 0.0f, 0.0f};
    for (int j = 0; j < 4; ++j) {
        const float *row =
            picture + size_t(std::clamp(iy - 1 + j, 0, height - 1)) * size_t(width) * size_t(channels);
        Rgb across{0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            const float *p = row + size_t(cols[i]) * size_t(channels);
            across.r += wx[i] * p[0];
            across.g += wx[i] * p[1];
            across.b += wx[i] * p[2];
        }
        sum.r += wy[j] * across.r;
        sum.g += wy[j] * across.g;
        sum.b += wy[j] * across.b;
    }
    return sum;
}

void correctDistortion(unset::Buffer<float> &picture, int width, int height, const Distortion &d,
                       int channels)
{
    if (d.model == 0 || (d.model == 6 && d.planes.empty()) || width <= 0 || height <= 0)
        return;
    if (channels < 3)
        return;
    // Every value is written below.
    unset::Buffer<float> corrected(size_t(width) * size_t(height) * size_t(channels));
    const SampledPicture from{picture.data(), width, height, channels, size_t(width) * size_t(channels)};
    const RowCorrection rows = rowCorrectionOf(d.model);
    workers::forRows(height, [&](int first, int last) { rows(from, corrected.data(), d, first, last); });
    picture.swap(corrected);
}

} // namespace lens
