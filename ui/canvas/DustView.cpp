#include "ui/canvas/DustView.h"

#include <algorithm>
#include <cmath>

namespace dustview {

int blurRadius(int width)
{
    return std::max(3, width / 110);
}

namespace {

// One box pass over n samples spaced by stride, from src into dst.
void boxLine(const float *src, float *dst, int n, int stride, int radius)
{
    // Running sums of the line: prefix[i] is the sum of the first i samples.
    thread_local std::vector<double> prefix;
    prefix.assign(std::size_t(n) + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[std::size_t(i) + 1] = prefix[std::size_t(i)] + src[std::size_t(i) * std::size_t(stride)];
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - radius);
        const int hi = std::min(n - 1, i + radius);
        dst[std::size_t(i) * std::size_t(stride)] =
            float((prefix[std::size_t(hi) + 1] - prefix[std::size_t(lo)]) / (hi - lo + 1));
    }
}

void horizontalPass(std::vector<float> &v, std::vector<float> &tmp, int w, int h, int r)
{
    for (int y = 0; y < h; ++y)
        boxLine(v.data() + std::size_t(y) * std::size_t(w), tmp.data() + std::size_t(y) * std::size_t(w), w,
                1, r);
    v.swap(tmp);
}

void verticalPass(std::vector<float> &v, std::vector<float> &tmp, int w, int h, int r)
{
    for (int x = 0; x < w; ++x)
        boxLine(v.data() + x, tmp.data() + x, h, w, r);
    v.swap(tmp);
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
    std::vector<float> g(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x)
            g[std::size_t(y) * std::size_t(w) + std::size_t(x)] = row[x];
    }
    std::vector<float> b = g;
    boxBlur(b, w, h, blurRadius(w));
    const float f = float(std::pow(10.0, std::clamp(sensitivity, 0.0, 100.0) / 100.0)) * 6.0f;
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const float v = std::abs(g[i] - b[i]) * f - 12.0f;
            row[x] = uchar(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return out;
}

} // namespace dustview
