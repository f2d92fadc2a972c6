#include "ui/CurvePixels.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace {

// SourceOver of the premultiplied colour at an 8-bit coverage.
inline void blendPixel(quint32 &pixel, quint32 colour, int coverage)
{
    quint32 src = colour;
    if (coverage < 255) {
        // Each byte times coverage / 255, rounded, two bytes at a time.
        quint32 rb = (colour & 0x00ff00ffu) * quint32(coverage);
        rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
        quint32 ag = ((colour >> 8) & 0x00ff00ffu) * quint32(coverage);
        ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
        src = rb | ag;
    }
    const quint32 keep = 255 - (src >> 24);
    quint32 rb = (pixel & 0x00ff00ffu) * keep;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    quint32 ag = ((pixel >> 8) & 0x00ff00ffu) * keep;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    pixel = src + (rb | ag);
}

inline int toCoverage(double covered)
{
    return covered <= 0 ? 0 : covered >= 1 ? 255 : int(covered * 255 + 0.5);
}

} // namespace

void strokePolylinePixels(QImage &image, const std::vector<QPointF> &points, double width,
                          const QColor &colour)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || points.empty() || !(width > 0))
        return;
    const double half = width / 2;
    const double reach = half + 0.5; // a pixel centre farther than this is not covered
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPointF &point : points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
            return;
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    const int x0 = std::max(0, int(std::floor(left - reach)));
    const int x1 = std::min(image.width() - 1, int(std::ceil(right + reach)));
    const int y0 = std::max(0, int(std::floor(top - reach)));
    const int y1 = std::min(image.height() - 1, int(std::ceil(bottom + reach)));
    if (x1 < x0 || y1 < y0)
        return;
    const int columns = x1 - x0 + 1;
    struct Segment {
        float ax, ay, dx, dy, inverseLengthSquared;
        int top, bottom, left, right; // the pixels it can reach
    };
    std::vector<Segment> segments;
    const size_t count = points.size() == 1 ? 1 : points.size() - 1;
    segments.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const QPointF a = points[k], b = points[std::min(k + 1, points.size() - 1)];
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const double lengthSquared = dx * dx + dy * dy;
        segments.push_back({float(a.x()), float(a.y()), float(dx), float(dy),
                            lengthSquared > 0 ? float(1 / lengthSquared) : 0.0f,
                            std::max(y0, int(std::floor(std::min(a.y(), b.y()) - reach))),
                            std::min(y1, int(std::ceil(std::max(a.y(), b.y()) + reach))),
                            std::max(x0, int(std::floor(std::min(a.x(), b.x()) - reach))),
                            std::min(x1, int(std::ceil(std::max(a.x(), b.x()) + reach)))});
    }
    // Row by row: the largest coverage any segment gives each pixel (their
    // union), then the row's reached pixels composed. The inner loop has no
    // branches, so that it runs several pixels at a time.
    std::vector<float> covered(size_t(columns), 0.0f);
    const quint32 premultiplied = qPremultiply(colour.rgba());
    const float reachF = float(reach);
    for (int y = y0; y <= y1; ++y) {
        int first = columns, last = -1;
        for (const Segment &segment : segments) {
            if (y < segment.top || y > segment.bottom)
                continue;
            const float py = float(y) + 0.5f - segment.ay;
            float *cells = covered.data() - x0;
#pragma omp simd
            for (int x = segment.left; x <= segment.right; ++x) {
                const float px = float(x) + 0.5f - segment.ax;
                const float t = std::clamp((px * segment.dx + py * segment.dy) * segment.inverseLengthSquared,
                                           0.0f, 1.0f);
                const float ex = px - t * segment.dx, ey = py - t * segment.dy;
                const float c = std::min(1.0f, reachF - std::sqrt(ex * ex + ey * ey));
                cells[x] = std::max(cells[x], c);
            }
            first = std::min(first, segment.left - x0);
            last = std::max(last, segment.right - x0);
        }
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y)) + x0;
        for (int c = first; c <= last; ++c) {
            if (const int coverage = toCoverage(covered[size_t(c)]))
                blendPixel(line[c], premultiplied, coverage);
            covered[size_t(c)] = 0.0f;
        }
    }
}

void drawDotPixels(QImage &image, QPointF centre, double radius, double penWidth, const QColor &fill,
                   const QColor &outline)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || !std::isfinite(centre.x()) ||
        !std::isfinite(centre.y()) || !(radius > 0))
        return;
    const double halfPen = std::max(0.0, penWidth / 2);
    const double reach = radius + halfPen + 0.5;
    const int x0 = std::max(0, int(std::floor(centre.x() - reach)));
    const int x1 = std::min(image.width() - 1, int(std::ceil(centre.x() + reach)));
    const int y0 = std::max(0, int(std::floor(centre.y() - reach)));
    const int y1 = std::min(image.height() - 1, int(std::ceil(centre.y() + reach)));
    const quint32 inside = qPremultiply(fill.rgba()), edge = qPremultiply(outline.rgba());
    for (int y = y0; y <= y1; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        const double dy = y + 0.5 - centre.y();
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - centre.x();
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (const int filled = toCoverage(radius + 0.5 - distance))
                blendPixel(line[x], inside, filled);
            if (halfPen > 0)
                if (const int ring = toCoverage(halfPen + 0.5 - std::abs(distance - radius)))
                    blendPixel(line[x], edge, ring);
        }
    }
}
