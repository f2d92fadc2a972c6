#include "ui/canvas/DustView.h"

#include <algorithm>
#include <cmath>

namespace dustview {

int blurRadius(int width)
{
    return std::max(3, width / 110);
}

namespace {

// One box pass along rows: a sliding window sum, so the cost does not grow
// with the radius; the window shrinks at the row's ends. Each row's sum is a
// chain of dependent additions, so N rows run side by side to keep the core
// busy (the dust map's 20 ms goal on one core); every row still adds and
// divides in the one-row order, so the result is the same to the bit.
template <int N> void rowsPass(const float *src, float *dst, int w, int r)
{
    double sum[N];
    for (int k = 0; k < N; ++k) {
        sum[k] = 0;
        for (int i = 0; i <= std::min(r, w - 1); ++i)
            sum[k] += src[std::size_t(k) * std::size_t(w) + std::size_t(i)];
    }
    for (int i = 0; i < w; ++i) {
        const int lo = std::max(0, i - r), hi = std::min(w - 1, i + r);
        const double n = hi - lo + 1;
        const bool add = i + r + 1 < w, drop = i - r >= 0;
        for (int k = 0; k < N; ++k) {
            const float *s = src + std::size_t(k) * std::size_t(w);
            dst[std::size_t(k) * std::size_t(w) + std::size_t(i)] = float(sum[k] / n);
            if (add)
                sum[k] += s[i + r + 1];
            if (drop)
                sum[k] -= s[i - r];
        }
    }
}

void horizontalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    constexpr int group = 8;
    int y = 0;
    for (; y + group <= h; y += group)
        rowsPass<group>(v.data() + std::size_t(y) * std::size_t(w),
                        out.data() + std::size_t(y) * std::size_t(w), w, r);
    for (; y < h; ++y)
        rowsPass<1>(v.data() + std::size_t(y) * std::size_t(w), out.data() + std::size_t(y) * std::size_t(w),
                    w, r);
    v.swap(out);
}

// The same down every column, row by row over running column sums so the
// memory is read in order; one sweep of a row writes, adds and drops (the
// order of the three steps per column is kept, so is the result).
void verticalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    std::vector<double> sums(std::size_t(w), 0.0);
    double *sum = sums.data();
    auto row = [&](int y) { return v.data() + std::size_t(y) * std::size_t(w); };
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        for (int x = 0; x < w; ++x)
            sum[x] += row(y)[x];
    for (int y = 0; y < h; ++y) {
        const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
        const double n = hi - lo + 1;
        float *dst = out.data() + std::size_t(y) * std::size_t(w);
        const bool add = y + r + 1 < h, drop = y - r >= 0;
        const float *in = add ? row(y + r + 1) : nullptr;
        const float *gone = drop ? row(y - r) : nullptr;
        if (add && drop) {
            for (int x = 0; x < w; ++x) {
                dst[x] = float(sum[x] / n);
                sum[x] = sum[x] + in[x] - gone[x];
            }
        } else if (add) {
            for (int x = 0; x < w; ++x) {
                dst[x] = float(sum[x] / n);
                sum[x] += in[x];
            }
        } else if (drop) {
            for (int x = 0; x < w; ++x) {
                dst[x] = float(sum[x] / n);
                sum[x] -= gone[x];
            }
        } else {
            for (int x = 0; x < w; ++x)
                dst[x] = float(sum[x] / n);
        }
    }
    v.swap(out);
}

} // namespace

void boxBlur(std::vector<float> &values, int width, int height, int radius)
{
    std::vector<float> tmp(values.size());
    for (int round = 0; round < 2; ++round) {
        horizontalPass(values, tmp, width, height, radius);
        verticalPass(values, tmp, width, height, radius);
    }
}

int mapValue(float difference, double sensitivity)
{
    const float f = float(std::pow(10.0, std::clamp(sensitivity, 0.0, 100.0) / 100.0));
    const float v = std::abs(difference) * (f * 6.0f) - 12.0f;
    return int(std::clamp(v, 0.0f, 255.0f));
}

QImage dustMap(const QImage &image, double sensitivity)
{
    if (image.isNull())
        return {};
    QImage scaled =
        image.width() > maxWidth ? image.scaledToWidth(maxWidth, Qt::SmoothTransformation) : image;
    const QImage grey = scaled.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    // The grey values are read from the grey image again at the end rather
    // than kept as floats: one large buffer less to fault in per map.
    std::vector<float> b(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        float *dst = b.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x)
            dst[x] = row[x];
    }
    boxBlur(b, w, h, blurRadius(w));
    const float f = float(std::pow(10.0, std::clamp(sensitivity, 0.0, 100.0) / 100.0)) * 6.0f;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uchar *g = grey.constScanLine(y);
        const float *blurred = b.data() + std::size_t(y) * std::size_t(w);
        uchar *row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const float v = std::abs(float(g[x]) - blurred[x]) * f - 12.0f;
            row[x] = uchar(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return out;
}

} // namespace dustview
