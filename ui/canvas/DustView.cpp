#include "ui/canvas/DustView.h"

#include <algorithm>
#include <cmath>

namespace dustview {

int blurRadius(int width)
{
    return std::max(3, width / 110);
}

namespace {

// One box pass along every row: a sliding window sum, so the cost does not
// grow with the radius; the window shrinks at the row's ends.
void horizontalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    for (int y = 0; y < h; ++y) {
        const float *src = v.data() + std::size_t(y) * std::size_t(w);
        float *dst = out.data() + std::size_t(y) * std::size_t(w);
        double sum = 0;
        for (int i = 0; i <= std::min(r, w - 1); ++i)
            sum += src[i];
        for (int i = 0; i < w; ++i) {
            const int lo = std::max(0, i - r), hi = std::min(w - 1, i + r);
            dst[i] = float(sum / (hi - lo + 1));
            if (i + r + 1 < w)
                sum += src[i + r + 1];
            if (i - r >= 0)
                sum -= src[i - r];
        }
    }
    v.swap(out);
}

// The same down every column, row by row over running column sums so the
// memory is read in order.
void verticalPass(std::vector<float> &v, std::vector<float> &out, int w, int h, int r)
{
    std::vector<double> sums(std::size_t(w), 0.0);
    auto row = [&](int y) { return v.data() + std::size_t(y) * std::size_t(w); };
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        for (int x = 0; x < w; ++x)
            sums[std::size_t(x)] += row(y)[x];
    for (int y = 0; y < h; ++y) {
        const int lo = std::max(0, y - r), hi = std::min(h - 1, y + r);
        const double n = hi - lo + 1;
        float *dst = out.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x)
            dst[x] = float(sums[std::size_t(x)] / n);
        if (y + r + 1 < h)
            for (int x = 0; x < w; ++x)
                sums[std::size_t(x)] += row(y + r + 1)[x];
        if (y - r >= 0)
            for (int x = 0; x < w; ++x)
                sums[std::size_t(x)] -= row(y - r)[x];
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
