/*
 * Prepares the slide pictures and paints them with their labels. The treatments return new images
 * and pass a null picture on as null, and the cover functions draw nothing for one, so a picture
 * that failed to load leaves a gap and not an error. drawCover and drawCoverTop share their
 * scaling and clipping and leave the painter as they found it. drawTag does not: its font, pen and
 * brush stay set on the painter.
 */
#include "ui/tours/ArtDrawing.h"

#include "platform/ScalarMaths.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace features::art {

double ease(double x)
{
    return maths::smoothstep(x);
}

QImage overviewImage(const char *name)
{
    return QImage(QStringLiteral(":/overview/") + QLatin1String(name));
}

QImage negativeOf(const QImage &raw)
{
    if (raw.isNull())
        return {};
    // The conversion guarantees 32-bit pixels, which the cast of each scan line to QRgb depends
    // on.
    QImage out = raw.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            // Inverts each channel, then scales it to its own ceiling. White becomes 0, 0, 0;
            // black becomes 240, 150, 95, the orange of the mask; a grey of 128 becomes 119, 74,
            // 47.
            line[x] = qRgba((255 - qRed(p)) * 240 / 255, (255 - qGreen(p)) * 150 / 255,
                            (255 - qBlue(p)) * 95 / 255, 255);
        }
    }
    return out;
}

QImage skyOverlayOf(const QImage &mask)
{
    if (mask.isNull())
        return {};
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *in = grey.constScanLine(y);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int a = in[x] * 150 / 255;
            // The channels are multiplied by the alpha because the format is premultiplied, where
            // no channel may exceed it. A full mask value of 255 gives alpha 150 and red 135; a
            // mask value of 0 is fully transparent.
            line[x] = qRgba(a * 230 / 255, a * 50 / 255, a * 50 / 255, a);
        }
    }
    return out;
}

QImage withNoise(const QImage &source)
{
    if (source.isNull())
        return {};
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    // The seed is fixed and each pixel takes two draws in the same order, so pictures of equal
    // size get the same pattern. Adding a draw or changing the loop order changes it.
    QRandomGenerator random(35);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The grey part runs from -45 to 44 and the tint from -15 to 14. With n = 10 and c =
            // 5, a grey of 100 becomes 115, 110, 105; the clamp stops sums outside 0 to 255 from
            // spilling into other channels.
            const int n = int(random.bounded(90u)) - 45;
            const int c = int(random.bounded(30u)) - 15;
            const QRgb p = line[x];
            line[x] = qRgba(std::clamp(qRed(p) + n + c, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                            std::clamp(qBlue(p) + n - c, 0, 255), 255);
        }
    }
    return out;
}

namespace {

// Takes the larger ratio, so both sides reach the box. An 800 × 400 picture in a 400 × 300 box
// gets 0.75 and is drawn 600 × 300. It divides by the picture's size, so callers must turn away
// null pictures first.
double coverScale(const QRectF &box, const QImage &picture)
{
    return std::max(box.width() / picture.width(), box.height() / picture.height());
}

void drawInto(QPainter &painter, const QRectF &box, const QRectF &target, const QImage &picture,
              double opacity)
{
    painter.save();
    // Intersecting keeps a clip the caller has already set; replacing it would let the picture
    // draw outside that.
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(target, picture);
    painter.restore();
}

} // namespace

void drawCover(QPainter &painter, const QRectF &box, const QImage &picture, double opacity)
{
    if (picture.isNull())
        return;
    const double scale = coverScale(box, picture);
    QRectF target(0, 0, picture.width() * scale, picture.height() * scale);
    target.moveCenter(box.center());
    drawInto(painter, box, target, picture, opacity);
}

QRectF drawCoverTop(QPainter &painter, const QRectF &box, const QImage &picture)
{
    if (picture.isNull())
        return box;
    const double scale = coverScale(box, picture);
    QRectF target(0, 0, picture.width() * scale, picture.height() * scale);
    target.moveCenter(box.center());
    // Centring has already set the horizontal place, and this changes only the vertical one. With
    // 200 of overflow, 24 are cut above and 176 below. The returned rectangle is uncut, so it can
    // reach outside the box.
    target.moveTop(box.top() - 0.12 * (target.height() - box.height()));
    drawInto(painter, box, target, picture, 1.0);
    return target;
}

QRectF drawTag(QPainter &painter, QPointF anchor, const QString &text, QColor fill, QColor ink,
               bool alignRight, int pixelSize)
{
    QFont font = theme::bodyFont();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text) + 22;
    const double height = metrics.height() + 10;
    // The width is known only after the text is measured, so a right-aligned pill is moved left by
    // it here and callers just pass the corner.
    const QRectF pill(alignRight ? anchor.x() - width : anchor.x(), anchor.y(), width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setPen(ink);
    painter.drawText(pill, Qt::AlignCenter, text);
    return pill;
}

void captionTag(QPainter &painter, const QRectF &box, const QString &text, bool alignRight)
{
    const QPointF anchor =
        alignRight ? QPointF(box.right() - 16, box.top() + 16) : box.topLeft() + QPointF(16, 16);
    drawTag(painter, anchor, text, QColor(0, 0, 0, 170), Qt::white, alignRight, 12);
}

void accentTag(QPainter &painter, const QRectF &box, const QString &text, bool alignRight)
{
    const QPointF anchor =
        alignRight ? QPointF(box.right() - 16, box.top() + 16) : box.topLeft() + QPointF(16, 16);
    drawTag(painter, anchor, text, theme::accentColor(), theme::darkColor(), alignRight, 12);
}

} // namespace features::art
