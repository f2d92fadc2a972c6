/*
 * Draws a film strip behind a canister with a status text to their right, redrawn about 30 times a
 * second while the widget is shown. The timer just triggers repaints: the strip's place comes from
 * a clock started once, so late or missed ticks don't slow the motion.
 */
#include "ui/library/LoadingMark.h"

#include "ui/Theme.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <numbers>

QPixmap loadMarkPixmap(const QString &resource)
{
    const QImage image(resource);
    if (image.isNull())
        return {};
    // The pixmap holds twice the drawn size and is then marked as ratio 2: an image 400 wide
    // becomes 52 pixels, drawn 26 wide.
    const QSize once(qRound(image.width() * 0.065), qRound(image.height() * 0.065));
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(once * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

qreal leaderOffset(qint64 elapsedMs)
{
    // One slide out and back takes 1600 ms. At 0 ms the cosine is 1 and the offset about -14.9; at
    // 800 ms it is -1 and the offset about -39.2.
    const double phase = std::fmod(elapsedMs / 1600.0, 1.0);
    const double c = std::cos(2 * std::numbers::pi * phase);
    return (((0.5 - 0.5 * c) * 0.4 + 0.45) * -933 + 190) * 0.065;
}

LoadingMark::LoadingMark(QWidget *parent)
    : QWidget(parent), canisterPixmap(loadMarkPixmap(QStringLiteral(":/branding/leader-canister.png"))),
      stripPixmap(loadMarkPixmap(QStringLiteral(":/branding/leader-strip.png"))),
      repaintTimer(new QTimer(this))
{
    setFixedHeight(28);
    connect(repaintTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    phaseClock.start();
    hide();
}

void LoadingMark::setText(const QString &text)
{
    if (text == statusText && width() > 0)
        return;
    statusText = text;
    setFixedWidth(QFontMetrics(theme::smallFont()).horizontalAdvance(text) + 59);
    update();
}

void LoadingMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!canisterPixmap.isNull() && !stripPixmap.isNull()) {
        // The clip holds for the strip alone; the canister is painted afterwards, unclipped, over
        // it.
        painter.setClipRect(QRectF(14.3, 0, 31.2, 26));
        painter.drawPixmap(QPointF(leaderOffset(phaseClock.elapsed()), 6.72), stripPixmap);
        painter.setClipping(false);
        painter.drawPixmap(QPointF(2.275, 2.885), canisterPixmap);
    }
    painter.setFont(theme::smallFont());
    painter.setPen(QColor(200, 196, 186));
    painter.drawText(QRectF(53.5, 0, width() - 53.5, height()), Qt::AlignLeft | Qt::AlignVCenter, statusText);
}

void LoadingMark::showEvent(QShowEvent *)
{
    repaintTimer->start(33);
}

void LoadingMark::hideEvent(QHideEvent *)
{
    repaintTimer->stop();
}
