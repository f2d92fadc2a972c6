#include "ui/HistogramPixels.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kBins = 256;

// ∫ clamp(s, 0, h) ds from 0 to t.
double rampIntegral(double t, double h)
{
    if (t <= 0)
        return 0;
    if (t <= h)
        return t * t / 2;
    return h * t - h * h / 2;
}

// The area of the row band [j, j + h] that lies below the line from (xa, ya)
// to (xb, yb) (y grows downwards), over xa..xb.
double bandArea(double j, double h, double xa, double xb, double ya, double yb)
{
    const double ua = j + h - ya, ub = j + h - yb;
    if (std::abs(ua - ub) < 1e-9)
        return (xb - xa) * std::clamp((ua + ub) / 2, 0.0, h);
    return (xb - xa) * (rampIntegral(ua, h) - rampIntegral(ub, h)) / (ua - ub);
}

// Adds the premultiplied colour at an 8-bit coverage as the raster engine's
// Plus composition of a solid span does: the saturated sum, mixed with the
// old pixel by the coverage.
inline void addPixel(uchar *pixel, const uchar *colour, int coverage)
{
    for (int k = 0; k < 4; ++k) {
        const int sum = std::min(255, pixel[k] + colour[k]);
        if (coverage == 255) {
            pixel[k] = uchar(sum);
        } else {
            const int v = sum * coverage + pixel[k] * (255 - coverage);
            pixel[k] = uchar((v + (v >> 8) + 0x80) >> 8);
        }
    }
}

} // namespace

void addHistogramArea(QImage &image, const QList<quint32> &counts, int channel, unsigned peak,
                      const QRectF &area, const QColor &colour)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || counts.size() < (channel + 1) * kBins ||
        area.width() <= 0 || area.height() <= 0)
        return;
    const double ratio = image.devicePixelRatio();
    const double scale = peak == 0 ? 1.0 : double(peak);
    const double bottomLogical = area.top() + area.height();
    // The polyline's corners in device pixels, as the path places them and
    // the rasterizer takes them: rounded to 64ths of a pixel.
    const auto device = [ratio](double logical) { return std::round(logical * ratio * 64) / 64; };
    std::array<double, kBins> xs, ys;
    for (int i = 0; i < kBins; ++i) {
        const double v = std::min(counts[channel * kBins + i] / scale, 1.0);
        xs[i] = device(area.left() + i * area.width() / 255);
        ys[i] = device(bottomLogical - v * area.height());
    }
    const double left = xs[0], right = device(area.left() + area.width());
    const double bottom = device(bottomLogical);
    const int width = image.width(), height = image.height();
    const int lastRow = std::min(height, int(std::ceil(bottom))) - 1; // the lowest row touched
    if (lastRow < 0)
        return;

    const QRgb premultiplied = qPremultiply(colour.rgba());
    uchar bytes[4];
    std::memcpy(bytes, &premultiplied, 4);
    const qsizetype stride = image.bytesPerLine();
    uchar *const pixels = image.bits();
    std::vector<double> partial(size_t(height) + 1, 0.0);

    // Rows above fullEnd lie wholly above the bottom. Each column's rows from
    // fullStart down to there are wholly covered: they are added row by row
    // after the columns, four pixels at a time.
    const int fullEnd = std::min(lastRow + 1, int(std::floor(bottom)));
    const int firstColumn = std::max(0, int(std::floor(left)));
    const int endColumn = std::min(width, int(std::ceil(right)));
    std::vector<qint32> fullStart(size_t(std::max(0, endColumn - firstColumn)), fullEnd);
    int piece = 0; // the polyline segment the column starts in
    for (int column = firstColumn; column < endColumn; ++column) {
        const double x0 = std::max(double(column), left), x1 = std::min(column + 1.0, right);
        if (x1 <= x0)
            continue;
        while (piece + 2 < kBins && xs[piece + 1] <= x0)
            ++piece;
        // The highest and lowest points of the polyline over the column.
        double top = bottom, low = 0;
        auto heightAt = [&](int k, double x) {
            const double span = xs[k + 1] - xs[k];
            return span > 0 ? ys[k] + (ys[k + 1] - ys[k]) * (x - xs[k]) / span : ys[k + 1];
        };
        for (int k = piece; k + 1 < kBins && xs[k] < x1; ++k) {
            const double xa = std::max(xs[k], x0), xb = std::min(xs[k + 1], x1);
            if (xb < xa)
                continue;
            const double ya = heightAt(k, xa), yb = heightAt(k, xb);
            top = std::min({top, ya, yb});
            low = std::max({low, ya, yb});
        }
        // Rows from firstPartial to fullFrom − 1 are crossed by the polyline;
        // below them the column is covered down to the bottom.
        const int firstPartial = std::max(0, int(std::floor(top)));
        const int fullFrom = std::min(lastRow + 1, std::max(firstPartial, int(std::ceil(low))));
        std::fill(partial.begin() + firstPartial, partial.begin() + fullFrom, 0.0);
        for (int k = piece; k + 1 < kBins && xs[k] < x1; ++k) {
            const double xa = std::max(xs[k], x0), xb = std::min(xs[k + 1], x1);
            if (xb <= xa)
                continue;
            const double ya = heightAt(k, xa), yb = heightAt(k, xb);
            const int from = std::max(firstPartial, int(std::floor(std::min(ya, yb))));
            for (int j = firstPartial; j < fullFrom; ++j) {
                const double band = std::min(1.0, bottom - j);
                partial[j] += j < from ? 0.0 : bandArea(j, band, xa, xb, ya, yb);
            }
        }
        const double columnWidth = x1 - x0;
        const bool wholeWidth = columnWidth >= 1;
        if (wholeWidth)
            fullStart[size_t(column - firstColumn)] = std::max(fullFrom, firstPartial);
        uchar *at = pixels + column * 4;
        for (int j = firstPartial; j <= lastRow; ++j) {
            if (wholeWidth && j >= fullFrom && j < fullEnd)
                continue; // added with its row below
            const double covered = j < fullFrom ? partial[j] : columnWidth * std::min(1.0, bottom - j);
            // Coverage in 256ths, as the antialiasing rasterizer counts it.
            const int coverage = std::min(255, int(covered * 256 + 0.5));
            if (coverage > 0)
                addPixel(at + j * stride, bytes, coverage);
        }
    }

    if (fullStart.empty())
        return;
    const int firstFull = std::max(0, *std::min_element(fullStart.begin(), fullStart.end()));
    const int count = endColumn - firstColumn;
    for (int j = firstFull; j < fullEnd; ++j) {
        auto *row = reinterpret_cast<quint32 *>(pixels + j * stride) + firstColumn;
        int c = 0;
#if defined(__SSE2__)
        const __m128i colourV = _mm_set1_epi32(int(premultiplied));
        const __m128i rowV = _mm_set1_epi32(j);
        for (; c + 4 <= count; c += 4) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(fullStart.data() + c));
            const __m128i add = _mm_andnot_si128(_mm_cmpgt_epi32(starts, rowV), colourV);
            auto *at = reinterpret_cast<__m128i *>(row + c);
            _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
        }
#endif
        for (; c < count; ++c)
            if (j >= fullStart[size_t(c)])
                addPixel(reinterpret_cast<uchar *>(row + c), bytes, 255);
    }
}
