#include "ai/RawDenoise.h"

#include "ai/Denoise.h"
#include "ai/ErrorOut.h"
#include "picture/Orientation.h"
#include "picture/RawMosaic.h"

#include <algorithm>
#include <cmath>

namespace rawdenoise {

using aitools::setError;

namespace {

// Bilinear sample of one plane with both neighbours clamped into the plane.
float bilinear(const float *plane, int w, int h, float u, float v)
{
    const float fu = std::floor(u), fv = std::floor(v);
    const float tu = u - fu, tv = v - fv;
    const int i0 = std::clamp(int(fu), 0, w - 1), i1 = std::clamp(int(fu) + 1, 0, w - 1);
    const int j0 = std::clamp(int(fv), 0, h - 1), j1 = std::clamp(int(fv) + 1, 0, h - 1);
    const float top = plane[size_t(j0) * w + i0] * (1 - tu) + plane[size_t(j0) * w + i1] * tu;
    const float bottom = plane[size_t(j1) * w + i0] * (1 - tu) + plane[size_t(j1) * w + i1] * tu;
    return top * (1 - tv) + bottom * tv;
}

} // namespace

bool bayerRedOffset(const RawMosaic &mosaic, int &redColumn, int &redRow)
{
    const int left = mosaic.crop[0], top = mosaic.crop[1];
    auto colour = [&](int row, int column) { return mosaic.pattern[row & 1][column & 1]; };
    const int a = colour(top, left), b = colour(top, left + 1);
    const int c = colour(top + 1, left), d = colour(top + 1, left + 1);
    // The four Bayer layouts, read from the corner: RGGB, GRBG, GBRG, BGGR.
    static constexpr int layouts[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        const int *l = layouts[i];
        if (a == l[0] && b == l[1] && c == l[2] && d == l[3]) {
            redColumn = i & 1;
            redRow = i >> 1;
            return true;
        }
    }
    return false;
}

bool supports(const RawMosaic &mosaic)
{
    int column = 0, row = 0;
    return mosaic.linear.empty() && mosaic.patternSize == 2 && !mosaic.samples.empty() && mosaic.white > 0 &&
           bayerRedOffset(mosaic, column, row);
}

bool packPlanes(const RawMosaic &mosaic, int redColumn, int redRow, int minimum, PackedPlanes &planes)
{
    const int x0 = mosaic.crop[0] + redColumn, y0 = mosaic.crop[1] + redRow;
    const int cropWidth = mosaic.crop[2] > 0 ? mosaic.crop[2] : mosaic.width;
    const int cropHeight = mosaic.crop[3] > 0 ? mosaic.crop[3] : mosaic.height;
    const int usableWidth = std::min(mosaic.width - x0, cropWidth - redColumn);
    const int usableHeight = std::min(mosaic.height - y0, cropHeight - redRow);
    // A crop outside the sensor, or samples short of the sensor's size, give
    // nothing to pack rather than reads beyond the samples.
    if (usableWidth < minimum || usableHeight < minimum || mosaic.crop[0] < 0 || mosaic.crop[1] < 0 ||
        mosaic.samples.size() < size_t(mosaic.width) * size_t(mosaic.height))
        return false;
    const int pw = usableWidth / 2, ph = usableHeight / 2;
    const size_t plane = size_t(pw) * size_t(ph);
    planes.width = pw;
    planes.height = ph;
    planes.values.assign(plane * 4, 0.0f);
    auto level = [&](int x, int y) {
        const float black = mosaic.black[y & 1][x & 1];
        const float s = float(mosaic.samples[size_t(y) * size_t(mosaic.width) + size_t(x)]);
        return std::clamp((s - black) / std::max(1.0f, mosaic.white - black), 0.0f, 1.0f);
    };
    for (int i = 0; i < ph; ++i) {
        const int y = y0 + 2 * i;
        for (int j = 0; j < pw; ++j) {
            const int x = x0 + 2 * j;
            const size_t at = size_t(i) * pw + j;
            planes.values[at] = level(x, y);
            planes.values[plane + at] = level(x + 1, y);
            planes.values[2 * plane + at] = level(x, y + 1);
            planes.values[3 * plane + at] = level(x + 1, y + 1);
        }
    }
    return true;
}

bool denoise(const RawMosaic &mosaic, float amount, std::vector<float> &rgb, int &width, int &height,
             const std::function<void(double)> &progress, const std::atomic<bool> *cancel, std::string *error)
{
    int rx = 0, ry = 0;
    if (!supports(mosaic) || !bayerRedOffset(mosaic, rx, ry)) {
        setError(error, "not a Bayer mosaic");
        return false;
    }
    PackedPlanes planes;
    if (!packPlanes(mosaic, rx, ry, 4, planes)) {
        setError(error, "the mosaic is too small");
        return false;
    }
    const int pw = planes.width, ph = planes.height;
    std::vector<float> result;
    if (!aitools::denoiseBayer(planes.values, pw, ph, result, progress, cancel, error))
        return false;
    int w = 2 * pw, h = 2 * ph;
    const float a = std::clamp(amount, 0.0f, 1.0f);
    if (!(a >= 1.0f)) {
        const size_t plane = size_t(pw) * ph;
        const float *red = planes.values.data(), *green1 = red + plane, *green2 = red + 2 * plane,
                    *blue = red + 3 * plane;
        for (int Y = 0; Y < h; ++Y)
            for (int X = 0; X < w; ++X) {
                float *p = &result[(size_t(Y) * w + X) * 3];
                const float base[3] = {bilinear(red, pw, ph, X / 2.0f, Y / 2.0f),
                                       0.5f * (bilinear(green1, pw, ph, (X - 1) / 2.0f, Y / 2.0f) +
                                               bilinear(green2, pw, ph, X / 2.0f, (Y - 1) / 2.0f)),
                                       bilinear(blue, pw, ph, (X - 1) / 2.0f, (Y - 1) / 2.0f)};
                for (int c = 0; c < 3; ++c)
                    p[c] = base[c] + a * (p[c] - base[c]);
            }
    }
    applyOrientation(result, w, h, mosaic.orientation);
    rgb = std::move(result);
    width = w;
    height = h;
    return true;
}

void applyOrientation(std::vector<float> &rgb, int &width, int &height, int orientation)
{
    const int o = orientation::valid(orientation);
    if (o == 1)
        return;
    const int w = width, h = height;
    const bool swap = orientation::swapsSides(o);
    const int nw = swap ? h : w, nh = swap ? w : h;
    std::vector<float> turned(rgb.size());
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            int sx, sy;
            orientation::storedPixel(o, x, y, w, h, sx, sy);
            const float *from = &rgb[(size_t(sy) * size_t(w) + size_t(sx)) * 3];
            float *to = &turned[(size_t(y) * size_t(nw) + size_t(x)) * 3];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    rgb = std::move(turned);
    if (swap)
        std::swap(width, height);
}

} // namespace rawdenoise
