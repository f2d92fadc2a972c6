#include "ui/HistogramPixels.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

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

// The rows of each column that one channel covers wholly, left to add.
struct FullRows {
    int firstColumn = 0;
    int fullEnd = 0;
    std::vector<qint32> start; // per column from firstColumn; empty when nothing is left
    QRgb colour = 0;
};

// Adds the pixels one channel's area covers in part, column by column, and
// returns the rows it covers wholly.
FullRows addCrossedPixels(QImage &image, const QList<quint32> &counts, int channel, unsigned peak,
                          const QRectF &area, const QColor &colour)
{
    FullRows out;
    const double ratio = image.devicePixelRatio();
    const double scale = peak == 0 ? 1.0 : double(peak);
    const double bottomLogical = area.top() + area.height();
    // The polyline's corners in device pixels, as the path places them and
    // the rasterizer takes them: rounded to 64ths of a pixel.
    const auto device = [ratio](double logical) { return std::round(logical * ratio * 64) / 64; };
    std::array<double, kHistogramBins> xs, ys;
    for (int i = 0; i < kHistogramBins; ++i) {
        const double v = std::min(counts[channel * kHistogramBins + i] / scale, 1.0);
        xs[i] = device(area.left() + i * area.width() / 255);
        ys[i] = device(bottomLogical - v * area.height());
    }
    const double left = xs[0], right = device(area.left() + area.width());
    const double bottom = device(bottomLogical);
    const int width = image.width(), height = image.height();
    const int lastRow = std::min(height, int(std::ceil(bottom))) - 1; // the lowest row touched
    if (lastRow < 0)
        return out;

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
        while (piece + 2 < kHistogramBins && xs[piece + 1] <= x0)
            ++piece;
        // The highest and lowest points of the polyline over the column.
        double top = bottom, low = 0;
        auto heightAt = [&](int k, double x) {
            const double span = xs[k + 1] - xs[k];
            return span > 0 ? ys[k] + (ys[k + 1] - ys[k]) * (x - xs[k]) / span : ys[k + 1];
        };
        for (int k = piece; k + 1 < kHistogramBins && xs[k] < x1; ++k) {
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
        for (int k = piece; k + 1 < kHistogramBins && xs[k] < x1; ++k) {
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
        const int skipEnd = wholeWidth ? std::max(fullFrom, fullEnd) : fullFrom;
        for (int j = firstPartial; j <= lastRow; ++j) {
            if (j == fullFrom && skipEnd > fullFrom) {
                j = skipEnd - 1; // rows added with their row below
                continue;
            }
            const double covered = j < fullFrom ? partial[j] : columnWidth * std::min(1.0, bottom - j);
            // Coverage in 256ths, as the antialiasing rasterizer counts it.
            const int coverage = std::min(255, int(covered * 256 + 0.5));
            if (coverage > 0)
                addPixel(at + j * stride, bytes, coverage);
        }
    }

    out.firstColumn = firstColumn;
    out.fullEnd = fullEnd;
    out.start = std::move(fullStart);
    out.colour = premultiplied;
    return out;
}

} // namespace

namespace {

// Adds the wholly covered rows of the channels, in one pass over the pixels.
void addFullRows(QImage &image, const std::vector<FullRows> &channels)
{
    // Every channel has the same columns and bottom.
    const int firstColumn = channels.front().firstColumn, fullEnd = channels.front().fullEnd;
    const int count = int(channels.front().start.size());
    int firstFull = fullEnd;
    for (const FullRows &rows : channels)
        firstFull = std::min(firstFull, *std::min_element(rows.start.begin(), rows.start.end()));
    const qsizetype stride = image.bytesPerLine();
    uchar *const pixels = image.bits();
    for (int j = std::max(0, firstFull); j < fullEnd; ++j) {
        auto *row = reinterpret_cast<quint32 *>(pixels + j * stride) + firstColumn;
        for (int c = 0; c < count; ++c)
            for (const FullRows &rows : channels)
                if (j >= rows.start[size_t(c)])
                    addPixel(reinterpret_cast<uchar *>(row + c),
                             reinterpret_cast<const uchar *>(&rows.colour), 255);
    }
}

} // namespace

void drawHistogramAreas(QImage &image, const QList<quint32> &counts, int first, int last, unsigned peak,
                        const QRectF &area, const std::array<QColor, 3> &colours)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    image.fill(Qt::transparent);
    if (counts.size() != 3 * kHistogramBins || first < 0 || last > 2 || area.width() <= 0 ||
        area.height() <= 0)
        return;
    // Adding every channel's partly covered pixels before the wholly covered
    // rows of any changes nothing while no sum can saturate, as none can on
    // a clear image unless the colours together exceed full.
    int largest = 0;
    for (int k = 0; k < 4; ++k) {
        int sum = 0;
        for (int c = first; c <= last; ++c)
            sum += (qPremultiply(colours[size_t(c)].rgba()) >> (8 * k)) & 0xff;
        largest = std::max(largest, sum);
    }
    const bool together = largest <= 255;
    std::vector<FullRows> channels;
    for (int c = first; c <= last; ++c) {
        FullRows rows = addCrossedPixels(image, counts, c, peak, area, colours[size_t(c)]);
        if (rows.start.empty())
            continue;
        channels.push_back(std::move(rows));
        if (!together) {
            addFullRows(image, channels);
            channels.clear();
        }
    }
    if (!channels.empty())
        addFullRows(image, channels);
}
