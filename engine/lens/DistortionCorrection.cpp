// Undoing a distortion: every corrected pixel samples the uncorrected picture
// where the model maps it.

#include "engine/lens/Distortion.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace lens {

namespace {

void catmullRom(float t, float w[4])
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
    // NaN needs its own test, as std::clamp would pass it through and its conversion to int is
    // undefined.
    return std::isnan(v) ? 0.0f : std::clamp(v, -2.0f, float(size) + 1.0f);
}

} // namespace

// Interpolates along four rows, then across their results. Taps outside the picture repeat the
// border pixel: x = 0.5 reads columns 0, 0, 1 and 2. Negative weights can carry a result beyond
// the range of its neighbours, and it is not clamped here. Needs at least three channels.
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

void correctDistortion(std::vector<float> &picture, int width, int height, const Distortion &d, int channels)
{
    if (d.model == 0 || (d.model == 6 && d.planes.empty()) || width <= 0 || height <= 0)
        return;
    // Kept apart from the source, since each pixel reads neighbours that must still be
    // uncorrected; the swap at the end puts the result in place.
    std::vector<float> corrected(size_t(width) * size_t(height) * size_t(channels), 0.0f);
    const float *from = picture.data();
    const float cx = float(width - 1) / 2.0f, cy = float(height - 1) / 2.0f;
    const size_t planes = d.planes.size();
    // Each channel's plane: red 0, green 1, blue min(N - 1, 2); one plane serves all three.
    const WarpPlane *red = planes ? &d.planes[0] : nullptr;
    const WarpPlane *green = planes > 1 ? &d.planes[1] : red;
    const WarpPlane *blue = planes > 1 ? &d.planes[std::min<size_t>(planes - 1, 2)] : red;
    const double m = d.radius;
    // Works in offsets from the centre divided by m: kr0 to kr3 scale them by a polynomial in r2,
    // while kt0 and kt1 add terms that depend on direction. With kr0 = 1 and the rest 0, a pixel
    // maps to itself.
    const auto warp = [&](const WarpPlane &k, double x, double y, float &sx, float &sy) {
        const double dx = (x - d.centreX) / m, dy = (y - d.centreY) / m, r2 = dx * dx + dy * dy;
        const double f = k.kr0 + r2 * (k.kr1 + r2 * (k.kr2 + r2 * k.kr3));
        sx = float(d.centreX + m * (f * dx + 2.0 * k.kt0 * dx * dy + k.kt1 * (r2 + 2.0 * dx * dx)));
        sy = float(d.centreY + m * (f * dy + 2.0 * k.kt1 * dx * dy + k.kt0 * (r2 + 2.0 * dy * dy)));
    };

    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            float *out = corrected.data() + size_t(y) * size_t(width) * size_t(channels);
            for (int x = 0; x < width; ++x, out += channels) {
                Rgb v;
                if (d.model == 6) {
                    float sx, sy;
                    warp(*red, x, y, sx, sy);
                    v = sampleBicubic(from, width, height, sx, sy, channels);
                    // The first sample already holds all three channels, so a single plane is done
                    // here; with more, green and blue are taken again at their own positions.
                    if (planes > 1) {
                        warp(*green, x, y, sx, sy);
                        v.g = sampleBicubic(from, width, height, sx, sy, channels).g;
                        warp(*blue, x, y, sx, sy);
                        v.b = sampleBicubic(from, width, height, sx, sy, channels).b;
                    }
                } else {
                    // The other models scale the offset from the picture's middle by g / scale:
                    // with scale 1 and g = 0.98, a pixel 100 to the right reads 98 to the right.
                    const float dx = float(x) - cx, dy = float(y) - cy;
                    const float u = std::sqrt(dx * dx + dy * dy) / (d.radius * d.scale);
                    const float g = d.factor(u);
                    v = sampleBicubic(from, width, height, cx + dx * g / d.scale, cy + dy * g / d.scale,
                                      channels);
                }
                out[0] = v.r;
                out[1] = v.g;
                out[2] = v.b;
                // Alpha is copied from the same position, not warped.
                if (channels == 4)
                    out[3] = from[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3];
            }
        }
    });
    picture.swap(corrected);
}

} // namespace lens
