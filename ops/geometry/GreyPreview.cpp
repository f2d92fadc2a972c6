#include "ops/geometry/GreyPreview.h"

#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace geometry {

namespace {

// Means of whole windows of 2 Radius + 1 values, each summed from the left
// in double, as a window cut by the border is.
template <int Radius> void wholeWindows(const float *in, float *out, int first, int last)
{
#pragma omp simd
    for (int i = first; i < last; ++i) {
        double sum = 0;
        for (int k = -Radius; k <= Radius; ++k)
            sum += in[i + k];
        out[i] = float(sum / (2 * Radius + 1));
    }
}

} // namespace

FloatPlane greyPreview(const float *rgba, int width, int height, int longest)
{
    FloatPlane preview;
    if (!rgba || width < 1 || height < 1)
        return preview;
    const long long side = std::max(width, height);
    const long long limit = std::max(1, longest);
    const int f = int(std::max(1LL, (side + limit - 1) / limit));
    preview.width = std::max(1, width / f);
    preview.height = std::max(1, height / f);
    const int pw = preview.width;
    // A picture narrower than one block still gives one pixel from what it has.
    const int blockW = std::min(f, width);
    const int blockH = std::min(f, height);
    const double divisor = double(blockW) * double(blockH);
    preview.values.assign(std::size_t(pw) * std::size_t(preview.height), 0.0f);

    // Each preview row is its own work, so any split of rows gives the same bits.
    workers::forRows(preview.height, [&](int first, int last) {
        std::vector<double> sums(std::size_t(pw), 0.0);
        for (int py = first; py < last; ++py) {
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int dy = 0; dy < blockH; ++dy) {
                const float *row = rgba + (std::size_t(py) * f + std::size_t(dy)) * std::size_t(width) * 4;
                for (int px = 0; px < pw; ++px) {
                    const float *p = row + std::size_t(px) * std::size_t(f) * 4;
                    double sum = 0;
                    for (int dx = 0; dx < blockW; ++dx, p += 4) {
                        const double y = maths::luminance<double>(p[0], p[1], p[2]);
                        if (std::isfinite(y))
                            sum += y;
                    }
                    sums[std::size_t(px)] += sum;
                }
            }
            float *out = preview.values.data() + std::size_t(py) * std::size_t(pw);
            for (int px = 0; px < pw; ++px) {
                const double mean = sums[std::size_t(px)] / divisor;
                out[px] = mean > 0 ? float(std::sqrt(mean)) : 0.0f;
            }
        }
    });
    return preview;
}

void boxBlur(std::span<float> plane, int width, int height, int radius)
{
    std::vector<float> scratch;
    boxBlur(plane, width, height, radius, scratch);
}

void boxBlur(std::span<float> plane, int width, int height, int radius, std::vector<float> &scratch)
{
    if (width < 1 || height < 1 || radius < 1 || plane.size() < std::size_t(width) * std::size_t(height))
        return;
    const std::size_t w = std::size_t(width);
    // Every output value is its own sum, so any split of rows gives the same bits.
    scratch.resize(plane.size());
    std::vector<float> &rows = scratch;
    const auto cutWindow = [&](const float *in, float *out, int i) {
        const int lo = std::max(0, i - radius);
        const int hi = std::min(width - 1, i + radius);
        double sum = 0;
        for (int k = lo; k <= hi; ++k)
            sum += in[k];
        out[i] = float(sum / (hi - lo + 1));
    };
    // Whole windows (those that the border does not cut) lane by lane, each
    // summed in the same order as a cut one.
    const int wholeFirst = std::min(radius, width), wholeLast = std::max(wholeFirst, width - radius);
    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = plane.data() + std::size_t(y) * w;
            float *out = rows.data() + std::size_t(y) * w;
            for (int i = 0; i < wholeFirst; ++i)
                cutWindow(in, out, i);
            if (radius == 1)
                wholeWindows<1>(in, out, wholeFirst, wholeLast);
            else if (radius == 3)
                wholeWindows<3>(in, out, wholeFirst, wholeLast);
            else
                for (int i = wholeFirst; i < wholeLast; ++i)
                    cutWindow(in, out, i);
            for (int i = wholeLast; i < width; ++i)
                cutWindow(in, out, i);
        }
    });
    // Columns a row at a time, so the plane is read in memory order.
    workers::forRows(height, [&](int first, int last) {
        std::vector<double> sums(w);
        for (int y = first; y < last; ++y) {
            const int lo = std::max(0, y - radius);
            const int hi = std::min(height - 1, y + radius);
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int k = lo; k <= hi; ++k) {
                const float *row = rows.data() + std::size_t(k) * w;
#pragma omp simd
                for (std::size_t x = 0; x < w; ++x)
                    sums[x] += row[x];
            }
            float *out = plane.data() + std::size_t(y) * w;
            const double count = hi - lo + 1;
#pragma omp simd
            for (std::size_t x = 0; x < w; ++x)
                out[x] = float(sums[x] / count);
        }
    });
}

} // namespace geometry
