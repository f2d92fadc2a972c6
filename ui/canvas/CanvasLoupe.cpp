// The loupe: a 300 x 300 box showing the picture at full size around a point.

#include "document/Document.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// Tells the document how many device pixels the box holds, then draws the picture it has ready as
// a rounded box with a soft shadow, a waiting text, a light rim and a scale badge. The size is set
// before the picture is read, and save and restore keep the caller's painter state intact.
void Canvas::paintLoupe(QPainter &p)
{
    const qreal r = devicePixelRatioF();
    const int n = int(std::lround(300 * r));
    doc.setLoupeViewSize(QSize(n, n));
    const QRectF b = loupeBox();
    const double x = b.x(), y = b.y();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 18));
    // The four layers add up to a darker tone near the box, and each is centred 3 below its
    // centre, so the shadow falls downward.
    p.drawRoundedRect(QRectF(x - 4, y - 1, 308, 308), 12, 12);
    p.drawRoundedRect(QRectF(x - 3, y, 306, 306), 11, 11);
    p.drawRoundedRect(QRectF(x - 2, y + 1, 304, 304), 10, 10);
    p.drawRoundedRect(QRectF(x - 1, y + 2, 302, 302), 9, 9);
    QPainterPath body;
    body.addRoundedRect(b, 8, 8);
    p.fillPath(body, QColor(0, 0, 0, 153));
    p.setClipPath(body, Qt::ReplaceClip);
    if (!doc.loupePicture().isNull()) {
        QImage picture = doc.loupePicture();
        // At a ratio of 1.5 a 450 pixel image then fills exactly 300 units.
        picture.setDevicePixelRatio(r);
        p.drawImage(b.topLeft(), picture);
    }
    if (doc.fullSizeLoadingNow()) {
        p.setPen(Qt::white);
        p.setFont(theme::smallFont());
        p.drawText(b, Qt::AlignCenter, QStringLiteral("Reading the picture at full size…"));
    }
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 217), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Half of the 1.5 pen is 0.75, so the inset keeps the rim inside the box.
    p.drawRoundedRect(QRectF(x + 0.75, y + 0.75, 298.5, 298.5), 8, 8);

    const QFont font = theme::monoFont(10);
    p.setFont(font);
    const QString text = QStringLiteral("100%");
    const QSizeF size = QFontMetricsF(font).size(0, text) + QSizeF(10, 4);
    const QRectF badge(b.right() - (size.width() + 6), b.bottom() - (size.height() + 6), size.width(),
                       size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 128));
    p.drawRoundedRect(badge, size.height() / 2, size.height() / 2);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
    p.restore();
}
