/*
 * Paints the decoding card and the text pills and words the short status lines, keeping nothing
 * between calls. The card's animation depends only on the time passed in, so it moves only when
 * the caller repaints with a newer time. Both painting functions save the painter's state and
 * restore it, while the text functions work from their arguments alone.
 */
#include "ui/canvas/WaitingCards.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace waiting {

QPixmap loadLeaderPixmap(const QString &path)
{
    const QImage image(path);
    if (image.isNull())
        return {};
    const QSize logical(int(std::lround(image.width() * 0.3)), int(std::lround(image.height() * 0.3)));
    // Doubling the rounded logical size keeps exactly two pixels per logical unit: a width of 1001
    // gives 300 and 600, where scaling by 0.6 directly would give 601.
    const QSize pixels(int(std::lround(logical.width() * 2.0)), int(std::lround(logical.height() * 2.0)));
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QString statusPillText(const QString &status, const QString &idleSummary, bool decoding, bool quietRedecode,
                       bool rendering)
{
    QStringList parts;
    // The idle summary is left out, so the result is empty when nothing is going on.
    if (status != idleSummary)
        parts << status;
    // A quiet redecode falls through to the rendering test, so it can still show as rendering.
    if (decoding && !quietRedecode)
        parts << QStringLiteral("decoding…");
    else if (rendering)
        parts << QStringLiteral("rendering…");
    return parts.join(QStringLiteral("   "));
}

void drawTextPill(QPainter &p, QPointF pt, const QString &text, const QFont &font, const QColor &fill,
                  const QColor &textColour)
{
    p.save();
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double h = fm.height(), w = fm.horizontalAdvance(text);
    // `pt` is the middle of the pill's bottom edge. Text of 100 x 16 makes a pill of 124 x 26, and
    // a corner radius of half the height rounds its ends fully.
    const QRectF pill(pt.x() - (w + 24) / 2, pt.y() - (h + 10), w + 24, h + 10);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, (h + 10) / 2, (h + 10) / 2);
    p.setPen(textColour);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

int decodingCardSide(const QRectF &r)
{
    // A shorter side of 700 gives 350; below 480 the card stays at 240, above 840 at 420.
    return int(std::clamp(std::min(r.width(), r.height()) / 2, 240.0, 420.0));
}

void drawDecodingScreen(QPainter &p, const QRectF &R, const QString &message, qint64 msSinceEpoch)
{
    if (message.isEmpty())
        return;
    // Seconds, wrapping to 0 after 1000 of them.
    const double T = double(msSinceEpoch % 1000000) / 1000.0;
    const int c = decodingCardSide(R);
    // The height adds up the parts stacked below: header, square, gap and captions, so a change to
    // one of them belongs here too. `c` is an int, so c / 8 and c / 10 drop their fractions: 250
    // gives 31 + 25 + 4 + 210 + 10 + 4 = 284.
    const double g = c / 8 + c / 10 + 4 + 0.84 * c + 10 + 4;
    const QRectF card(R.center().x() - c / 2.0, R.center().y() - g / 2, c, g);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 22, 27, 238));
    p.drawRoundedRect(card, 6, 6);
    const QColor cyan(110, 205, 235), slate(60, 78, 92), violet(140, 120, 165);

    QFont header = p.font();
    header.setPointSizeF(std::max(8.0, c / 30.0));
    header.setWeight(QFont::Bold);
    header.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QRectF headerRect(card.x() + 0.08 * c, card.y() + 4, 0.84 * c, c / 10);
    p.setFont(header);
    p.setPen(cyan);
    p.drawText(headerRect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("RAW / DECODE"));
    QFont headerLight = header;
    headerLight.setWeight(QFont::Normal);
    p.setFont(headerLight);
    p.setPen(violet);
    p.drawText(headerRect, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("RGB :: 01"));

    const double side = 0.84 * c;
    const QRectF S(card.x() + 0.08 * c, card.y() + c / 10 + 4, side, side);
    p.setPen(QPen(slate, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(S.adjusted(-4, -4, 4, 4), 5, 5);
    const QRectF outer = S.adjusted(-9, -9, 9, 9);
    // Each corner gets two strokes of this length, running inwards along the edges.
    const double bracket = 0.05 * c;
    p.setPen(QPen(cyan, 1.6));
    p.drawLine(outer.topLeft(), outer.topLeft() + QPointF(bracket, 0));
    p.drawLine(outer.topLeft(), outer.topLeft() + QPointF(0, bracket));
    p.drawLine(outer.topRight(), outer.topRight() + QPointF(-bracket, 0));
    p.drawLine(outer.topRight(), outer.topRight() + QPointF(0, bracket));
    p.drawLine(outer.bottomLeft(), outer.bottomLeft() + QPointF(bracket, 0));
    p.drawLine(outer.bottomLeft(), outer.bottomLeft() + QPointF(0, -bracket));
    p.drawLine(outer.bottomRight(), outer.bottomRight() + QPointF(-bracket, 0));
    p.drawLine(outer.bottomRight(), outer.bottomRight() + QPointF(0, -bracket));

    p.setPen(Qt::NoPen);
    const double e = side / 34;
    // The row at the centre of a bright band, which sweeps from -6.8 to 40.8 in about 2.5 s. It
    // starts and ends outside rows 0..33, so the jump back is hardly seen.
    const double ys = 34 * std::fmod(0.55 * T, 1.4) - 6.8;
    for (int i = 0; i < 34; ++i) {
        for (int j = 0; j < 34; ++j) {
            // Each 2 x 2 block holds one red, two green and one blue dot, as in a Bayer mosaic.
            QColor base = (i % 2 == 0 && j % 2 == 0)   ? QColor(225, 45, 40)
                          : (i % 2 == 1 && j % 2 == 1) ? QColor(40, 70, 225)
                                                       : QColor(45, 205, 70);
            // Two moving waves around 0.5, each at most 0.25 strong, keep q within 0..1; the next
            // line cuts it into three flat brightness steps.
            const double q = std::cos(0.27 * i - 0.7 * T) * 0.25 * std::sin(0.31 * j + 0.9 * T) + 0.5 +
                             0.25 * std::sin(0.18 * (i + j) - 0.5 * T);
            const double level = q < 0.32 ? 0.32 : q < 0.45 ? 0.6 : 1.0;
            // The band adds 0.45 at its centre and about 0.02 three rows away. Full level there
            // would reach 1.45, so it is capped at 1.25; even then 225 becomes 281, hence the
            // limit of 255 per channel.
            const double k = std::min(1.25, 0.45 * std::exp(-(i - ys) * (i - ys) / 3) + level);
            p.setBrush(QColor(std::min(255, int(base.red() * k)), std::min(255, int(base.green() * k)),
                              std::min(255, int(base.blue() * k))));
            p.drawEllipse(QPointF(S.x() + (j + 0.5) * e, S.y() + (i + 0.5) * e), 0.36 * e, 0.36 * e);
        }
    }

    const double O = S.y() + side + 10;
    // The two caption lines share this height, half each; for c = 240 it is 20.
    const double P = c / 8 - 10;
    QFont label = headerLight;
    label.setPointSizeF(std::max(7.5, c / 34.0));
    p.setFont(label);
    p.setPen(QColor(200, 220, 230));
    p.drawText(QRectF(S.x(), O, 0.55 * side, P / 2), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("DECODING RAW"));
    QFont small = headerLight;
    small.setPointSizeF(std::max(7.0, c / 40.0));
    p.setFont(small);
    const QPen messagePen(QColor(120, 140, 150));
    p.setPen(messagePen);
    p.drawText(QRectF(S.x(), O + P / 2, side, P / 2), Qt::AlignLeft | Qt::AlignVCenter, message.toUpper());
    // The 24 cells take the right 42% of the side and the caption the left 55%, so they stay
    // apart.
    const double u = 0.42 * side / 24;
    // Fourteen steps a second over a cycle of 28, so two seconds. Values from 24 up light the
    // whole bar, which holds it full for a moment before it empties.
    const int lit = int(14 * T) % 28;
    for (int i = 0; i < 24; ++i) {
        p.setPen(messagePen);
        p.setBrush(i < lit ? cyan : QColor(45, 55, 64));
        p.drawRect(QRectF(S.x() + side - (24 - i) * u + 1, O + P / 4 - 0.35 * u, u - 2.5, 0.7 * u));
    }
    p.restore();
}

QString jobStatusLine(double progress, double seconds)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    // Rounding down keeps 100% for a job that is really complete.
    QString line = QStringLiteral("%1%").arg(int(std::floor(100 * p)));
    if (p > 0.04 && p < 0.99) {
        // Assumes a steady pace: 30 s spent at 0.25 leaves 30 * 0.75 / 0.25 = 90 s, shown as (90 +
        // 30) / 60 = 2 min. The range test above also keeps p away from zero here.
        const long r = std::lround(seconds * (1 - p) / p);
        if (r >= 60)
            line += QStringLiteral("  ·  about %1 min left").arg((r + 30) / 60);
        else
            line += QStringLiteral("  ·  about %1 s left").arg(std::max(1L, r));
    } else if (p >= 0.99) {
        line += QStringLiteral("  ·  writing the file");
    }
    return line;
}

QString zoomBadgeText(double p, bool detailPending, bool fullQualityZoom, bool detailCurrent)
{
    QString text = QStringLiteral("%1%").arg(100 * p, 0, 'f', 0);
    // Pending detail wins over the finished note, which needs a zoom above 105%.
    if (detailPending)
        text += QStringLiteral("  ·  full quality…");
    else if (fullQualityZoom && detailCurrent && p > 1.05)
        text += QStringLiteral("  ·  full quality");
    return text;
}

JobArt jobArtFor(const QString &name)
{
    // Matching is case-sensitive and the first hit wins, so a name with both words gets Bracket.
    if (name.contains(QLatin1String("HDR")))
        return JobArt::Bracket;
    if (name.contains(QLatin1String("Scal")))
        return JobArt::Lens;
    return JobArt::Noise;
}

} // namespace waiting
